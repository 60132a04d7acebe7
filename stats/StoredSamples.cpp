/*
 * Serves sample lists that were left in an open database file, by offset and count. The
 * constructor records the file's identity, size and modification time, and the reads compare the
 * file with that record before they touch it. ReadSamples fills one list's memory directly, while
 * AppendStored goes through a read-ahead buffer that suits a save walking the file forwards. The
 * first error is kept in FError and refuses later file reads.
 */
#include "stats/StoredSamples.h"

#include "platform/interfaces/OsError.h"
#include "stats/StatisticStream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kelvora {

namespace {

constexpr size_t ReadAheadBytes = size_t(256) << 10;

} // namespace

TStoredSamples::TStoredSamples(int fd, std::string path)
    : FFd(fd)
    , FPath(std::move(path))
{
    struct stat now {};
    if (::fstat(FFd, &now) != 0) {
        FError = TOsError::FromErrno(errno, "Cannot read " + FPath).Text();
        return;
    }
    FDevice = now.st_dev;
    FInode = now.st_ino;
    FSize = now.st_size;
    FModifiedSeconds = now.st_mtim.tv_sec;
    FModifiedNanoseconds = now.st_mtim.tv_nsec;
}

TStoredSamples::~TStoredSamples()
{
    if (FFd >= 0)
        ::close(FFd);
}

bool TStoredSamples::Unchanged() const
{
    if (!FError.empty())
        return false;
    struct stat now {};
    if (::fstat(FFd, &now) != 0) {
        FError = TOsError::FromErrno(errno, "Cannot read " + FPath).Text();
        return false;
    }
    // Every write moves the modification time. The change time moves also
    // when the file is only renamed away or removed, which leaves its bytes.
    if (now.st_dev != FDevice || now.st_ino != FInode || now.st_size != FSize || now.st_mtim.tv_sec != FModifiedSeconds
        || now.st_mtim.tv_nsec != FModifiedNanoseconds) {
        FError = FPath + " was changed by another program while past days' speed samples were still kept in it";
        return false;
    }
    return true;
}

bool TStoredSamples::ReadAt(uint64_t offset, size_t size, char *to) const
{
    // Compared by subtraction, since offset + size could wrap round for a huge offset.
    if (offset > uint64_t(FSize) || size > uint64_t(FSize) - offset) {
        FError = FPath + " is shorter than the samples it was loaded with";
        return false;
    }
    while (size > 0) {
        // pread may give fewer bytes than asked, so the loop carries on from where it stopped; 0
        // means the file ended early.
        const ssize_t got = ::pread(FFd, to, size, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            FError = got < 0 ? TOsError::FromErrno(errno, "Cannot read " + FPath).Text()
                             : FPath + " ended before the samples it was loaded with";
            return false;
        }
        to += got;
        offset += uint64_t(got);
        size -= size_t(got);
    }
    return true;
}

bool TStoredSamples::ReadSamples(uint64_t offset, size_t count, int32_t *to) const
{
    if (!Unchanged() || !ReadAt(offset, count * 4, reinterpret_cast<char *>(to)))
        return false;
    if constexpr (std::endian::native != std::endian::little)
        for (size_t i = 0; i < count; ++i)
            to[i] = detail::FromLittleEndian(to[i]);
    return true;
}

bool TStoredSamples::AppendStored(uint64_t offset, size_t count, std::string &out) const
{
    const size_t size = count * 4;
    if (offset < FReadAheadAt || offset + size > FReadAheadAt + FReadAheadSize) {
        if (!Unchanged())
            return false;
        const uint64_t left = offset < uint64_t(FSize) ? uint64_t(FSize) - offset : 0;
        // With 400 bytes wanted at offset 1000 of a 5000-byte file, left is 4000 and so is piece;
        // the next 400 at offset 1400 then come from index 400 of the buffer.
        const size_t piece = std::max<size_t>(size, size_t(std::min<uint64_t>(ReadAheadBytes, left)));
        FReadAhead.resize(piece);
        // Emptied before the read overwrites the buffer, so that a failed read leaves no old range
        // that would match the wrong bytes.
        FReadAheadSize = 0;
        if (!ReadAt(offset, piece, FReadAhead.data()))
            return false;
        FReadAheadAt = offset;
        FReadAheadSize = piece;
    }
    out.append(FReadAhead.data() + (offset - FReadAheadAt), size);
    return true;
}

void TStoredSamples::DropReadAhead() const
{
    FReadAhead = {};
    FReadAheadAt = 0;
    // With an empty range, the next samples to append are read from the file again.
    FReadAheadSize = 0;
}

} // namespace kelvora
