#pragma once
// Crash-safe replacement of a file. Failures name the step, the file and the
// system's reason.

#include "platform/interfaces/OsError.h"

#include <cstddef>
#include <optional>
#include <string>
#include <sys/types.h>

namespace kelvora {

// Whether a replacement waits for the disk. A file that is made again from
// memory within seconds need only never be seen half written; waiting for
// the disk would stall the caller on a busy one, for nothing.
enum class TFlush { ToDisk, VisibleOnly };

// Replaces a file as one step: the new content goes to a new file in the same
// folder, which is flushed to disk and renamed over the old one, and then the
// folder is flushed. Until Commit succeeds the old file is untouched; a writer
// that fails or is dropped before Commit removes its new file. The new file
// gets `permissions` when given, else an existing file's permission bits, else
// those a new file gets. A path that is a symbolic link (absolute, relative,
// a chain, or dangling) stays a link: the file it leads to is replaced, or
// created, as an editor saves through a link. With TFlush::VisibleOnly
// nothing is flushed: readers see the old file or the new, and after a crash
// of the machine either may be there, or the new one empty.
class TAtomicFileWriter {
public:
    explicit TAtomicFileWriter(std::string path, std::optional<mode_t> permissions = std::nullopt,
                               TFlush flush = TFlush::ToDisk)
        : FPath(std::move(path))
        , FPermissions(permissions)
        , FFlush(flush)
    {}
    ~TAtomicFileWriter();
    TAtomicFileWriter(const TAtomicFileWriter &) = delete;
    TAtomicFileWriter &operator=(const TAtomicFileWriter &) = delete;

    TResult<> Open();
    TResult<> Write(const char *data, size_t size);
    TResult<> Commit();
    // A handle that reads the new file, also once Commit has put it in place
    // (before Commit only); the caller closes it.
    TResult<int> OpenForReading() const;

private:
    void Abandon();

    std::string FPath;
    std::optional<mode_t> FPermissions;
    TFlush FFlush;
    std::string FTarget; // FPath with its links followed
    std::string FTemp;
    int FFd = -1;
};

// Removes the new files a TAtomicFileWriter for path left behind when its
// process was killed before it could commit or clean up; those of processes
// still running are theirs and stay.
void RemoveAbandonedTemporaries(const std::string &path);

// The whole content at once through a TAtomicFileWriter.
TResult<> ReplaceFileAtomically(const std::string &path, const char *data, size_t size,
                                std::optional<mode_t> permissions = std::nullopt, TFlush flush = TFlush::ToDisk);

} // namespace kelvora
