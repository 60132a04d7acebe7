#pragma once
// Which links each address was counted on, day by day, and what those links
// are (an uplink, loopback, a tunnel, a local link): what a sum over
// "everything" takes, today and on any earlier day of a cap's cycle. The
// database's records do not say, and its format stays as it is, so this is
// a small text file of its own beside it, one line per address and day:
//   <day number> <dotted address> <role> <interface> [<interface>...]
// the role being "uplink", "loopback", "tunnel" or "local".

#include "platform/interfaces/IfTableSource.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace kelvora {

QString LinkRoleName(TLinkRole role);
std::optional<TLinkRole> LinkRoleNamed(const QString &name);

class TLinkRoles {
public:
    struct TEntry {
        // An uplink if the address was ever on one that day: its bytes of
        // the day cannot be told apart.
        TLinkRole Role = TLinkRole::Local;
        QStringList Interfaces;
    };

    // The address was counted on the link named, of that role, on the day.
    void Note(int32_t day, uint32_t address, TLinkRole role, const QString &interface);
    // Nothing for a day before roles were kept.
    const TEntry *Find(int32_t day, uint32_t address) const;
    // Whether the sum over the uplinks takes the address's bytes of the day:
    // when it was on an uplink; on a day not kept, unless it is a loopback
    // address.
    bool CountsAsUplink(int32_t day, uint32_t address) const;
    bool Empty() const { return FEntries.empty(); }

    // Lines of a file not readable as ours are passed over.
    void Load(const std::string &fileName);
    bool Save(const std::string &fileName, std::string &error) const;

private:
    std::map<std::pair<int32_t, uint32_t>, TEntry> FEntries;
};

// The side file's name for a database file: its ".db" replaced by ".links".
std::string LinkRolesFileNameOf(const std::string &databaseFileName);

} // namespace kelvora
