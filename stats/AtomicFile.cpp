/*
 * Reads whole files into memory and replaces files so that a reader finds either the old content
 * or all of the new. A TAtomicFileWriter is used in the order Open, Write, Commit: Open creates a
 * temporary beside the target, Write appends to it, and Commit flushes, closes and renames it. FFd
 * tells whether the writer owns an open temporary; at -1 Write and Commit refuse with an error.
 * RemoveAbandonedTemporaries parses the names that Open builds, so the two must change together.
 */
#include "AtomicFile.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvora {

namespace {

std::string Reason(const std::string &what, const std::string &path, int error)
{
    return what + " " + path + ": " + std::strerror(error);
}

// A single write may take fewer bytes than asked: of 10 bytes it may take 4, and the next turn
// offers the other 6. On false, errno is still that of the failed write, for the caller's message.
// Size 0 succeeds without touching data, which lets Commit pass nullptr.
bool WriteAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::string FolderOf(const std::string &path)
{
    // "data.db" gives ".", "/data.db" gives "/" and "/var/lib/data.db" gives "/var/lib".
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// Writes, flushes and closes; on failure removes the file and keeps errno.
bool FillNewFile(int fd, const std::string &name, const char *data, size_t size, std::string &error)
{
    const char *step = "Cannot write";
    bool ok = WriteAll(fd, data, size);
    if (ok) {
        step = "Cannot flush";
        ok = ::fsync(fd) == 0;
    }
    // The close and unlink below may change errno, so the reason of the failed step is kept first.
    int saved = errno;
    // The descriptor is closed in every case, but a close error is reported only when no earlier
    // step failed.
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
        step = "Cannot close";
    }
    if (!ok) {
        ::unlink(name.c_str());
        error = Reason(step, name, saved);
    }
    return ok;
}

} // namespace

TReadStatus ReadWholeFile(const std::string &path, TFileBytes &bytes, std::string &error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file is told by the status alone; error and bytes stay as they were.
        if (errno == ENOENT) {
            return TReadStatus::Missing;
        }
        error = Reason("Cannot open", path, errno);
        return TReadStatus::Failed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = Reason("Cannot stat", path, errno);
        ::close(fd);
        return TReadStatus::Failed;
    }
    // The size is a first guess: the file may still grow while it is read.
    size_t capacity = st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 4096;
    auto data = std::make_unique_for_overwrite<char[]>(capacity);
    size_t size = 0;
    for (;;) {
        // A full buffer must grow before the next read, since asking for 0 bytes would return 0
        // and look like the end of the file. The extra byte of the first guess avoids this for a
        // file that kept its size: 100 bytes get a capacity of 101, leaving room for the read that
        // finds the end.
        if (size == capacity) {
            const size_t grown = capacity * 2;
            auto bigger = std::make_unique_for_overwrite<char[]>(grown);
            std::memcpy(bigger.get(), data.get(), size);
            data = std::move(bigger);
            capacity = grown;
        }
        const ssize_t n = ::read(fd, data.get() + size, capacity - size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = Reason("Cannot read", path, errno);
            ::close(fd);
            return TReadStatus::Failed;
        }
        if (n == 0)
            break;
        size += static_cast<size_t>(n);
    }
    ::close(fd);
    // The caller's bytes change only here, after the end was reached, so a failed read leaves them
    // alone.
    bytes.Data = std::move(data);
    bytes.Size = size;
    return TReadStatus::Read;
}

TAtomicFileWriter::~TAtomicFileWriter()
{
    Abandon();
}

void TAtomicFileWriter::Abandon()
{
    // After a Commit, successful or not, FFd is -1, so the destructor has nothing to remove.
    if (FFd < 0)
        return;
    ::close(FFd);
    ::unlink(FTemp.c_str());
    FFd = -1;
}

bool TAtomicFileWriter::Open(std::string &error)
{
    // Opening again drops an unfinished temporary, whose descriptor and file would otherwise be
    // left behind.
    Abandon();
    struct stat old {};
    const bool hadOld = ::stat(FPath.c_str(), &old) == 0;
    // The new file must live in the same folder so that the rename is one step
    // of the same file system.
    static unsigned serial = 0;
    for (int attempt = 0; attempt < 100 && FFd < 0; ++attempt) {
        FTemp = FPath + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
        // O_EXCL makes an existing name fail instead of being overwritten; only that failure leads
        // to a try with the next serial.
        FFd = ::open(FTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (FFd < 0 && errno != EEXIST) {
            error = Reason("Cannot create", FTemp, errno);
            return false;
        }
    }
    if (FFd < 0) {
        error = Reason("Cannot create", FTemp, EEXIST);
        return false;
    }
    // The umask limits the mode given to open, so the old file's bits are set explicitly.
    if (hadOld && ::fchmod(FFd, old.st_mode & 07777) != 0) {
        error = Reason("Cannot set the permissions of", FTemp, errno);
        Abandon();
        return false;
    }
    return true;
}

bool TAtomicFileWriter::Write(const char *data, size_t size, std::string &error)
{
    if (FFd < 0) {
        error = Reason("Cannot write", FPath, EBADF);
        return false;
    }
    if (!WriteAll(FFd, data, size)) {
        error = Reason("Cannot write", FTemp, errno);
        Abandon();
        return false;
    }
    return true;
}

bool TAtomicFileWriter::Commit(std::string &error)
{
    if (FFd < 0) {
        error = Reason("Cannot write", FPath, EBADF);
        return false;
    }
    const int fd = FFd;
    // FillNewFile closes the descriptor whatever happens, so the writer gives it up first and
    // cannot close it a second time.
    FFd = -1;
    if (!FillNewFile(fd, FTemp, nullptr, 0, error))
        return false;
    // The content was flushed before this step; renaming first could leave the target incomplete
    // after a power loss.
    if (::rename(FTemp.c_str(), FPath.c_str()) != 0) {
        error = Reason("Cannot replace", FPath, errno);
        ::unlink(FTemp.c_str());
        return false;
    }
    // The rename itself reaches the disk only with the folder. The file is in
    // place either way, so a folder that cannot be flushed is no failure.
    const int dir = ::open(FolderOf(FPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void RemoveAbandonedTemporaries(const std::string &path)
{
    const std::string folder = FolderOf(path);
    // Without a slash, npos + 1 wraps to 0 and the whole path is the file name.
    const std::string prefix = path.substr(path.rfind('/') + 1) + ".tmp-";
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        // The name goes on with the writer's process id: "<pid>-<serial>".
        const char *digits = name.c_str() + prefix.size();
        char *end = nullptr;
        const long pid = std::strtol(digits, &end, 10);
        // To kill, 0 and negative numbers mean process groups, so they must not reach the check
        // below.
        if (end == digits || *end != '-' || pid <= 0)
            continue;
        // Signal 0 only asks whether the process exists. EPERM means it runs as another user, so
        // only ESRCH allows the removal.
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            ::unlinkat(::dirfd(dir), name.c_str(), 0);
    }
    ::closedir(dir);
}

bool ReplaceFileAtomically(const std::string &path, const char *data, size_t size, std::string &error)
{
    TAtomicFileWriter writer(path);
    // The first step that fails ends the chain and leaves its reason in error.
    return writer.Open(error) && writer.Write(data, size, error) && writer.Commit(error);
}

bool WriteNewFile(const std::string &path, const std::string &suffix, const char *data, size_t size,
                  std::string &written, std::string &error)
{
    std::string name = path + suffix;
    int fd = -1;
    for (int n = 1; n <= 1000; ++n) {
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            break;
        if (errno != EEXIST) {
            error = Reason("Cannot create", name, errno);
            return false;
        }
        name = path + suffix + "." + std::to_string(n);
    }
    if (fd < 0) {
        error = Reason("Cannot create", name, EEXIST);
        return false;
    }
    if (!FillNewFile(fd, name, data, size, error))
        return false;
    written = name;
    return true;
}

} // namespace kelvora
