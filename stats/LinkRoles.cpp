/*
 * Keeps one entry per day and address in a sorted map, and carries that map to and from a text
 * file. Note merges sightings into an entry, Find and CountsAsUplink read it back. Load and Save
 * share the role words of LinkRoleName, so a word changed there no longer matches the lines of
 * files already written.
 */
#include "stats/LinkRoles.h"

#include "platform/system/AtomicFile.h"
#include "lanmon/DisplayText.h"
#include "platform/system/FileOperations.h"
#include "platform/interfaces/Ipv4Address.h"

#include <QByteArray>
#include <QList>

namespace kelvora {

namespace {

// Which of two roles a day's entry keeps: an uplink above all, since its
// bytes are the ones billed.
int Rank(TLinkRole role)
{
    // Only the order of the numbers matters: Note compares them, and they never reach the file.
    switch (role) {
    case TLinkRole::Uplink:
        return 3;
    case TLinkRole::Tunnel:
        return 2;
    case TLinkRole::Local:
        return 1;
    case TLinkRole::Loopback:
        break;
    }
    return 0;
}

// Splitting keeps empty parts, so "10.0.0." has four parts and fails on the empty last one, while
// "10.0.0" fails on the count.
std::optional<uint32_t> AddressFrom(const QByteArray &dotted)
{
    const QList<QByteArray> parts = dotted.split('.');
    if (parts.size() != 4)
        return std::nullopt;
    uint8_t octets[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const uint value = parts[i].toUInt(&ok);
        if (!ok || value > 255)
            return std::nullopt;
        octets[i] = static_cast<uint8_t>(value);
    }
    return Ipv4FromOctets(octets);
}

} // namespace

QString LinkRoleName(TLinkRole role)
{
    switch (role) {
    case TLinkRole::Uplink:
        return QStringLiteral("uplink");
    case TLinkRole::Loopback:
        return QStringLiteral("loopback");
    case TLinkRole::Tunnel:
        return QStringLiteral("tunnel");
    case TLinkRole::Local:
        break;
    }
    return QStringLiteral("local");
}

std::optional<TLinkRole> LinkRoleNamed(const QString &name)
{
    // The words come from LinkRoleName itself. A new role must join this list too, or Load would
    // pass over its lines.
    for (const TLinkRole role : {TLinkRole::Uplink, TLinkRole::Loopback, TLinkRole::Tunnel, TLinkRole::Local})
        if (LinkRoleName(role) == name)
            return role;
    return std::nullopt;
}

void TLinkRoles::Note(int32_t day, uint32_t address, TLinkRole role, const QString &interface)
{
    const auto [it, added] = FEntries.try_emplace({day, address});
    TEntry &entry = it->second;
    // A new entry starts as Local, rank 1, so without the test of added a loopback, rank 0, could
    // never be stored. After that the role only rises: Tunnel then Uplink gives Uplink, and a
    // later Local changes nothing.
    if (added || Rank(role) > Rank(entry.Role))
        entry.Role = role;
    if (!interface.isEmpty() && !entry.Interfaces.contains(interface))
        entry.Interfaces.append(interface);
}

const TLinkRoles::TEntry *TLinkRoles::Find(int32_t day, uint32_t address) const
{
    const auto it = FEntries.find({day, address});
    // Map entries do not move when others are added, so the pointer holds until Load clears the
    // map.
    return it == FEntries.end() ? nullptr : &it->second;
}

bool TLinkRoles::CountsAsUplink(int32_t day, uint32_t address) const
{
    if (const TEntry *entry = Find(day, address))
        return entry->Role == TLinkRole::Uplink;
    uint8_t octets[4];
    Ipv4ToOctets(address, octets);
    return octets[0] != 127;
}

void TLinkRoles::Load(const std::string &fileName)
{
    // Cleared before the read, so a missing or unreadable file leaves no entries.
    FEntries.clear();
    const auto bytes = ReadWholeFile(fileName);
    if (!bytes)
        return;
    const QByteArray text(bytes->Data.get(), static_cast<qsizetype>(bytes->Size));
    for (const QByteArray &line : text.split('\n')) {
        // An empty line becomes one empty word and fails the count. Three words are enough, as
        // Save writes no interface for an entry noted without a name.
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() < 3)
            continue;
        bool dayOk = false;
        const int32_t day = words[0].toInt(&dayOk);
        const auto address = AddressFrom(words[1]);
        const auto role = LinkRoleNamed(QString::fromLatin1(words[2]));
        if (!dayOk || !address || !role)
            continue;
        TEntry &entry = FEntries[{day, *address}];
        entry.Role = *role;
        for (qsizetype i = 3; i < words.size(); ++i)
            entry.Interfaces.append(QString::fromLocal8Bit(words[i]));
    }
}

bool TLinkRoles::Save(const std::string &fileName, std::string &error) const
{
    QByteArray text;
    for (const auto &[key, entry] : FEntries) {
        text += QByteArray::number(key.first) + ' ' + IpToStr(key.second).toLatin1() + ' '
            + LinkRoleName(entry.Role).toLatin1();
        for (const QString &name : entry.Interfaces)
            text += ' ' + name.toLocal8Bit();
        text += '\n';
    }
    if (auto written = ReplaceFileAtomically(fileName, text.constData(), static_cast<size_t>(text.size())); !written) {
        error = written.Error().Text();
        return false;
    }
    return true;
}

std::string LinkRolesFileNameOf(const std::string &databaseFileName)
{
    const std::string ext = ".db";
    // The length test comes first because the subtraction would wrap for a name shorter than the
    // extension. "a.db" gives "a.links", and "a" also gives "a.links".
    if (databaseFileName.size() >= ext.size()
        && databaseFileName.compare(databaseFileName.size() - ext.size(), ext.size(), ext) == 0)
        return databaseFileName.substr(0, databaseFileName.size() - ext.size()) + ".links";
    return databaseFileName + ".links";
}

} // namespace kelvora
