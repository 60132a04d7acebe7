#pragma once
// A file read from start to end in pieces, for files too large to hold twice.

#include "platform/interfaces/OsError.h"

#include <cstddef>
#include <string>

namespace kelvora {

class TFileReader {
public:
    TFileReader() = default;
    ~TFileReader();
    TFileReader(const TFileReader &) = delete;
    TFileReader &operator=(const TFileReader &) = delete;

    // A missing file is the error ENOENT.
    TResult<> Open(const std::string &path);
    // The file's size now; it may still change while it is read.
    TResult<size_t> Size() const;
    // Up to `room` bytes; 0 at the end of the file.
    TResult<size_t> Read(char *to, size_t room);
    // A second handle of the open file, the caller's to close; reads through
    // it at given offsets do not move this reader's.
    TResult<int> DuplicateHandle() const;

private:
    std::string FPath;
    int FFd = -1;
};

} // namespace kelvora
