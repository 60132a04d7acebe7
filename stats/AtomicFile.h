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

// Writes the bytes to a new file in the same folder, flushes it to disk and
// renames it over path, then flushes the folder. On any failure the old file
// is left as it was, the new one is removed and false comes back. An existing
// file's permission bits carry over to the new one.
bool ReplaceFileAtomically(const std::string &path, const char *data, size_t size, std::string &error);

// Writes the bytes to the first free name of path + suffix, path + suffix +
// ".1", ".2"... and returns that name in written; never overwrites a file.
bool WriteNewFile(const std::string &path, const std::string &suffix, const char *data, size_t size,
                  std::string &written, std::string &error);

} // namespace kelvora
