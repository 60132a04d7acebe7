#pragma once
// Whole-file reads and crash-safe replacement of a file. Errors come back as
// text with the system's reason, for the user or a test to see.

#include <cstddef>
#include <memory>
#include <string>

namespace kelvora {

struct TFileBytes {
    std::unique_ptr<char[]> Data;
    size_t Size = 0;
};

enum class TReadStatus { Read, Missing, Failed };

// Reads the whole file; Missing when there is no such file.
TReadStatus ReadWholeFile(const std::string &path, TFileBytes &bytes, std::string &error);

// Replaces a file as one step: the new content goes to a new file in the same
// folder, which is flushed to disk and renamed over the old one, and then the
// folder is flushed. Until Commit succeeds the old file is untouched; a writer
// that fails or is dropped before Commit removes its new file. An existing
// file's permission bits carry over to the new one.
class TAtomicFileWriter {
public:
    explicit TAtomicFileWriter(std::string path) : FPath(std::move(path)) {}
    ~TAtomicFileWriter();
    TAtomicFileWriter(const TAtomicFileWriter &) = delete;
    TAtomicFileWriter &operator=(const TAtomicFileWriter &) = delete;

    bool Open(std::string &error);
    bool Write(const char *data, size_t size, std::string &error);
    bool Commit(std::string &error);

private:
    void Abandon();

    std::string FPath;
    std::string FTemp;
    int FFd = -1;
};

// Removes the new files a TAtomicFileWriter for path left behind when its
// process was killed before it could commit or clean up; those of processes
// still running are theirs and stay.
void RemoveAbandonedTemporaries(const std::string &path);

// The whole content at once through a TAtomicFileWriter.
bool ReplaceFileAtomically(const std::string &path, const char *data, size_t size, std::string &error);

// Writes the bytes to the first free name of path + suffix, path + suffix +
// ".1", ".2"... and returns that name in written; never overwrites a file.
bool WriteNewFile(const std::string &path, const std::string &suffix, const char *data, size_t size,
                  std::string &written, std::string &error);

} // namespace kelvora
