#pragma once
// The small file kept beside the database that tells a later run of the same
// boot which interfaces' traffic since boot is already in the database. It is
// written after every successful save of the database, so the two agree.
//
// Text, one item a line, a pair of lines for each network namespace of the
// boot that the database was used from:
//   boot <identity of the boot> <identity of the network namespace>
//   interfaces <index> <index> ...

#include <cstdint>
#include <set>
#include <string>

namespace kelvora {

struct TCountedInterfaces {
    std::string Boot;
    std::set<uint32_t> IfIndexes;
};

// The side file's name for a database file: its ".db" replaced by ".boot".
std::string CountedInterfacesFileNameOf(const std::string &databaseFileName);

// The interfaces counted by earlier runs of the boot given; none when the
// file is missing, unreadable, of another boot, or the boot is unknown.
std::set<uint32_t> LoadCountedInterfaces(const std::string &fileName, const std::string &boot);
// Replaces the section of counted.Boot, keeps those of the boot's other
// network namespaces and drops those of other boots.
bool SaveCountedInterfaces(const std::string &fileName, const TCountedInterfaces &counted, std::string &error);

} // namespace kelvora
