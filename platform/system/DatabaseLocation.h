#pragma once
// Where the statistics database lives.

#include <string>

namespace kelvora {

// The executable's path with its extension replaced by ".db": everything from
// the last "." on is dropped when that "." comes after the last "/" (a dot in
// a folder name does not count), then ".db" is appended.
std::string DatabaseFileNameOf(const std::string &executablePath);

// Beside the executable for a build folder or a portable copy whose folder is
// writable; under the same file name in the user's data folder for an
// installed program (its folder under /usr or /opt, or a build made for
// installing) and wherever the executable's folder is not writable:
// dataHome/Kelvora, where dataHome is xdgDataHome when it is an absolute path
// and home + "/.local/share" otherwise. A database already beside the
// executable is used wherever it is, so that no history is left behind. The
// data folder is created when missing; if that fails, the save reports it.
std::string DatabaseLocation(const std::string &executablePath, const std::string &xdgDataHome,
                             const std::string &home);
// The same place, for a reader: no folder is made.
std::string DatabaseLocationToRead(const std::string &executablePath, const std::string &xdgDataHome,
                                   const std::string &home);

// True for a folder of the system's own programs: /usr and /opt and what lies
// under them.
bool IsSystemFolder(const std::string &folder);

} // namespace kelvora
