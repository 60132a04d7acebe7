/*
 * Reads a file through one descriptor the object owns: opening replaces it, and the other methods
 * go through it, giving EBADF while there is none.
 */
#include "platform/system/FileReader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvora {

TFileReader::~TFileReader()
{
    if (FFd >= 0)
        ::close(FFd);
}

TResult<> TFileReader::Open(const std::string &path)
{
    if (FFd >= 0)
        ::close(FFd);
    FPath = path;
    // A failed open leaves -1 here with the earlier file already closed, so the destructor does
    // not close that one twice.
    FFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (FFd < 0)
        return TOsError::FromErrno(errno, "Cannot open " + path);
    return {};
}

TResult<size_t> TFileReader::Size() const
{
    struct stat st {};
    if (FFd < 0 || ::fstat(FFd, &st) != 0)
        return TOsError::FromErrno(FFd < 0 ? EBADF : errno, "Cannot stat " + FPath);
    return static_cast<size_t>(st.st_size);
}

TResult<size_t> TFileReader::Read(char *to, size_t room)
{
    if (FFd < 0)
        return TOsError::FromErrno(EBADF, "Cannot read " + FPath);
    ssize_t got;
    do
        got = ::read(FFd, to, room);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        return TOsError::FromErrno(errno, "Cannot read " + FPath);
    return static_cast<size_t>(got);
}

TResult<int> TFileReader::DuplicateHandle() const
{
    // The duplicate shares one file offset with FFd, so a plain read() through it would move this
    // reader as well.
    const int fd = FFd < 0 ? -1 : ::fcntl(FFd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return TOsError::FromErrno(FFd < 0 ? EBADF : errno, "Cannot open " + FPath + " again");
    return fd;
}

} // namespace kelvora
