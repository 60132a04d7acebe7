#pragma once
// Where the statistics database lives.

#include <string>

namespace kelvora {

// The executable's path with its extension replaced by ".db": everything from
// the last "." on is dropped when that "." comes after the last "/" (a dot in
// a folder name does not count), then ".db" is appended.
std::string DatabaseFileNameOf(const std::string &executablePath);

// Beside the executable when its folder is writable (a build folder, a
// portable copy); otherwise, as for a program installed in /usr/bin, under the
// same file name in the user's data folder: dataHome/Kelvora, where dataHome
// is xdgDataHome when it is an absolute path and home + "/.local/share"
// otherwise. That folder is created when missing; if that fails, the save
// reports it.
std::string DatabaseLocation(const std::string &executablePath, const std::string &xdgDataHome,
                             const std::string &home);
// The same place, for a reader: no folder is made.
std::string DatabaseLocationToRead(const std::string &executablePath, const std::string &xdgDataHome,
                                   const std::string &home);

} // namespace kelvora
