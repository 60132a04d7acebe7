#include "platform/system/AtomicFile.h"

#include "platform/system/FileOperations.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvora {

namespace {

TOsError Failure(const std::string &what, const std::string &path, int error)
{
    return TOsError::FromErrno(error, what + " " + path);
}

std::string FolderOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// The file a path names once its symbolic links are followed; a dangling
// link gives the file it would name. Replacing the file there, and not the
// link, keeps a database the user has linked elsewhere where it is.
TResult<std::string> FollowLinks(std::string path)
{
    // As many as the system itself follows before ELOOP.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT)
                return path;
            return Failure("Cannot look at", path, errno);
        }
        if (!S_ISLNK(st.st_mode))
            return path;
        std::string target(st.st_size > 0 ? size_t(st.st_size) + 1 : 256, '\0');
        for (;;) {
            const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
            if (n < 0)
                return Failure("Cannot read the link", path, errno);
            if (size_t(n) < target.size()) {
                target.resize(size_t(n));
                break;
            }
            target.resize(target.size() * 2); // the link changed meanwhile
        }
        if (target.empty() || target.front() != '/') {
            std::string beside = FolderOf(path);
            beside += '/';
            beside += target;
            target = std::move(beside);
        }
        path = std::move(target);
    }
    return Failure("Cannot follow the links of", path, ELOOP);
}

} // namespace

TAtomicFileWriter::~TAtomicFileWriter()
{
    Abandon();
}

void TAtomicFileWriter::Abandon()
{
    if (FFd < 0)
        return;
    ::close(FFd);
    ::unlink(FTemp.c_str());
    FFd = -1;
}

TResult<> TAtomicFileWriter::Open()
{
    Abandon();
    auto target = FollowLinks(FPath);
    if (!target)
        return target.Error();
    FTarget = std::move(*target);
    struct stat old {};
    const bool hadOld = ::stat(FTarget.c_str(), &old) == 0;
    // The new file must live in the same folder so that the rename is one step
    // of the same file system.
    static unsigned serial = 0;
    for (int attempt = 0; attempt < 100 && FFd < 0; ++attempt) {
        FTemp = FTarget + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
        FFd = ::open(FTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, FPermissions.value_or(0666));
        if (FFd < 0 && errno != EEXIST)
            return Failure("Cannot create", FTemp, errno);
    }
    if (FFd < 0)
        return Failure("Cannot create", FTemp, EEXIST);
    // Set outright, so that the umask does not narrow the bits asked for.
    const std::optional<mode_t> permissions = FPermissions ? FPermissions
        : hadOld                                           ? std::optional<mode_t>(old.st_mode & 07777)
                                                           : std::nullopt;
    if (permissions && ::fchmod(FFd, *permissions) != 0) {
        const TOsError error = Failure("Cannot set the permissions of", FTemp, errno);
        Abandon();
        return error;
    }
    return {};
}

TResult<> TAtomicFileWriter::Write(const char *data, size_t size)
{
    if (FFd < 0)
        return Failure("Cannot write", FPath, EBADF);
    if (!WriteAll(FFd, data, size)) {
        const TOsError error = Failure("Cannot write", FTemp, errno);
        Abandon();
        return error;
    }
    return {};
}

TResult<> TAtomicFileWriter::Commit()
{
    if (FFd < 0)
        return Failure("Cannot write", FPath, EBADF);
    const int fd = FFd;
    FFd = -1;
    if (auto filled = FillNewFile(fd, FTemp, nullptr, 0, FFlush == TFlush::ToDisk); !filled)
        return filled;
    if (::rename(FTemp.c_str(), FTarget.c_str()) != 0) {
        const TOsError error = Failure("Cannot replace", FTarget, errno);
        ::unlink(FTemp.c_str());
        return error;
    }
    if (FFlush == TFlush::VisibleOnly)
        return {};
    // The rename itself reaches the disk only with the folder. The file is in
    // place either way, so a folder that cannot be flushed is no failure.
    const int dir = ::open(FolderOf(FTarget).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

TResult<int> TAtomicFileWriter::OpenForReading() const
{
    if (FFd < 0)
        return Failure("Cannot read", FPath, EBADF);
    const int fd = ::open(FTemp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Failure("Cannot read", FTemp, errno);
    return fd;
}

void RemoveAbandonedTemporaries(const std::string &linkOrPath)
{
    // The writer's new files lie beside the file its links lead to.
    const auto target = FollowLinks(linkOrPath);
    if (!target)
        return;
    const std::string &path = *target;
    const std::string folder = FolderOf(path);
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
        if (end == digits || *end != '-' || pid <= 0)
            continue;
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            ::unlinkat(::dirfd(dir), name.c_str(), 0);
    }
    ::closedir(dir);
}

TResult<> ReplaceFileAtomically(const std::string &path, const char *data, size_t size,
                                std::optional<mode_t> permissions, TFlush flush)
{
    TAtomicFileWriter writer(path, permissions, flush);
    if (auto opened = writer.Open(); !opened)
        return opened;
    if (auto written = writer.Write(data, size); !written)
        return written;
    return writer.Commit();
}

} // namespace kelvora
