#pragma once
// Plain file work beside the crash-safe replacement: a whole file read at
// once, a new file that never overwrites another, folders made level by
// level, and the writing steps the replacement shares. Failures name the
// step, the file and the system's reason.

#include "platform/interfaces/OsError.h"

#include <cstddef>
#include <memory>
#include <string>
#include <sys/types.h>

namespace kelvora {

struct TFileBytes {
    std::unique_ptr<char[]> Data;
    size_t Size = 0;
};

// Reads the whole file. A missing file is the error ENOENT.
TResult<TFileBytes> ReadWholeFile(const std::string &path);

// Reads the whole of a regular file of at most maxBytes, for files people
// write by hand: opened without blocking, so a FIFO or a device put in the
// file's place is an error at once (EISDIR for a folder, "Not a regular
// file" for the rest) and never waits for a writer; a larger file is EFBIG.
// A missing file is ENOENT.
TResult<TFileBytes> ReadRegularFile(const std::string &path, size_t maxBytes);

// Writes the bytes to the first free name of path + suffix, path + suffix +
// ".1", ".2"... ".999" and gives that name; never overwrites a file. With
// every name taken the error is EEXIST on the last one.
TResult<std::string> WriteNewFile(const std::string &path, const std::string &suffix, const char *data, size_t size);

// Creates the folder and the missing folders above it, each with `mode`;
// folders already there are fine.
TResult<> MakeFolders(const std::string &path, mode_t mode);

// Writes every byte, going on after interruptions; false with errno set
// when the system refuses.
bool WriteAll(int fd, const char *data, size_t size);

// Writes the bytes to a file just made under name, flushes it to disk when
// asked and closes it; on failure the file is removed. fd is closed either way.
TResult<> FillNewFile(int fd, const std::string &name, const char *data, size_t size, bool flushToDisk);

} // namespace kelvora
