#include "platform/system/FileOperations.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvora {

namespace {

TOsError Failure(const std::string &what, const std::string &path, int error)
{
    return TOsError::FromErrno(error, what + " " + path);
}

} // namespace

bool WriteAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            // Interrupted before any byte was taken, so the same call is simply repeated.
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write may take only part: if 4 of 10 bytes went out, the next call offers the
        // remaining 6.
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

TResult<> FillNewFile(int fd, const std::string &name, const char *data, size_t size, bool flushToDisk)
{
    const char *step = "Cannot write";
    bool ok = WriteAll(fd, data, size);
    if (ok && flushToDisk) {
        step = "Cannot flush";
        ok = ::fsync(fd) == 0;
    }
    // Saved before close, which may overwrite errno; the value matters only if a step failed.
    int saved = errno;
    // A failed close is reported only when nothing failed earlier, so that the first cause is the
    // one named.
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
        step = "Cannot close";
    }
    if (!ok) {
        ::unlink(name.c_str());
        return Failure(step, name, saved);
    }
    return {};
}

namespace {

// Reads fd into data from size on, until the end of the file or until the
// buffer is full, whichever comes first; 0, or the errno of a failed read.
int ReadToEndOrFull(int fd, char *data, size_t capacity, size_t &size)
{
    while (size < capacity) {
        const ssize_t n = ::read(fd, data + size, capacity - size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        size += static_cast<size_t>(n);
    }
    return 0;
}

// One try; nullopt when the file grew while it was read.
std::optional<TResult<TFileBytes>> ReadRegularFileOnce(const std::string &path, size_t maxBytes)
{
    // O_NONBLOCK: opening a FIFO for reading would wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return Failure("Cannot open", path, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const TOsError error = Failure("Cannot stat", path, errno);
        ::close(fd);
        return error;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (S_ISDIR(st.st_mode))
            return Failure("Cannot read", path, EISDIR);
        return TOsError{0, "Cannot read " + path, "Not a regular file"};
    }
    if (static_cast<uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return Failure("Cannot read", path, EFBIG);
    }
    // Read to one byte past the limit: a file that grew meanwhile is refused too.
    const size_t capacity = static_cast<size_t>(st.st_size) + 1;
    auto data = std::make_unique_for_overwrite<char[]>(capacity);
    size_t size = 0;
    if (const int error = ReadToEndOrFull(fd, data.get(), capacity, size)) {
        ::close(fd);
        return Failure("Cannot read", path, error);
    }
    ::close(fd);
    if (size == capacity)
        return std::nullopt;
    TFileBytes bytes;
    bytes.Data = std::move(data);
    bytes.Size = size;
    return TResult<TFileBytes>(std::move(bytes));
}

} // namespace

TResult<TFileBytes> ReadRegularFile(const std::string &path, size_t maxBytes)
{
    // A file that grows while it is read is read again, a few times.
    for (int attempt = 0; attempt < 3; ++attempt)
        if (auto read = ReadRegularFileOnce(path, maxBytes))
            return std::move(*read);
    return Failure("Cannot read", path, EAGAIN);
}

TResult<TFileBytes> ReadWholeFile(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Failure("Cannot open", path, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const TOsError error = Failure("Cannot stat", path, errno);
        ::close(fd);
        return error;
    }
    // The size is a first guess: the file may still grow while it is read.
    size_t capacity = st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 4096;
    auto data = std::make_unique_for_overwrite<char[]>(capacity);
    size_t size = 0;
    for (;;) {
        if (size == capacity) {
            const size_t grown = capacity * 2;
            auto bigger = std::make_unique_for_overwrite<char[]>(grown);
            std::memcpy(bigger.get(), data.get(), size);
            data = std::move(bigger);
            capacity = grown;
        }
        if (const int error = ReadToEndOrFull(fd, data.get(), capacity, size)) {
            ::close(fd);
            return Failure("Cannot read", path, error);
        }
        if (size < capacity)
            break;
    }
    ::close(fd);
    TFileBytes bytes;
    bytes.Data = std::move(data);
    bytes.Size = size;
    return bytes;
}

TResult<std::string> WriteNewFile(const std::string &path, const std::string &suffix, const char *data, size_t size)
{
    std::string name;
    int fd = -1;
    for (int n = 0; n < 1000 && fd < 0; ++n) {
        name = n == 0 ? path + suffix : path + suffix + "." + std::to_string(n);
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return Failure("Cannot create", name, errno);
    }
    if (fd < 0)
        return Failure("Cannot create", name, EEXIST);
    if (auto filled = FillNewFile(fd, name, data, size, true); !filled)
        return filled.Error();
    return name;
}

TResult<> MakeFolders(const std::string &path, mode_t mode)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return {};
    // One level at a time, to learn which folder the system refused.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        // "/a/b" gives "/a", then "/a/b": the search starts at 1 to pass the leading slash, and
        // npos at the end takes the whole path.
        const std::string part = path.substr(0, slash);
        // A part ending in a slash, from "/a//b" or "/a/", names a folder the previous pass
        // already handled. EEXIST also covers a folder made by someone else meanwhile.
        if (!part.empty() && part.back() != '/' && ::mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
            return Failure("Cannot create", part, errno);
        if (slash == std::string::npos)
            break;
    }
    return {};
}

} // namespace kelvora
