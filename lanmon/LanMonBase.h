#pragma once
// The program's only view of the network: snapshots of the interface table,
// the IPv4 address of an interface, one interface row made ready for display.
// The texts of numbers are DisplayText's.

#include "platform/interfaces/IfTableSource.h"

#include <QString>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace kelvora {

struct TIfTables {
    uint32_t Count = 0; // valid rows; 0 when the last read failed
    std::vector<TIfRow> Rows;
};

using TMibIPAddrArray = std::vector<TIpAddrRow>;

struct TLanMonConnectionInfo {
    QString TypeName;
    QString Description;
    QString SpeedText;
    uint32_t InErrors = 0;
    uint32_t Address = 0; // first octet in the lowest byte
    QString MacText;
    uint32_t Mtu = 0;
    uint32_t OutErrors = 0;
    uint32_t OutPackets = 0;
    uint32_t InPackets = 0;
    int64_t InOctets = 0; // the kernel's 64-bit counters, not 32-bit ones
    int64_t OutOctets = 0;
    uint32_t IfIndex = 0; // which interface the counters belong to
    TLinkRole Role = TLinkRole::Uplink;
};

class TLanMonitor {
public:
    explicit TLanMonitor(IIfTableSource &source);

    // False when a table could not be read; such a poll lists no connections.
    bool Refresh();
    int GetCount() const { return static_cast<int>(FIfTables.Count); }
    bool GetConnectionInfo(int index, TLanMonConnectionInfo &info) const;
    // The interface's first IPv4 address in the sorted table, from the copy
    // taken by the last Refresh.
    bool FindInterfaceAddress(uint32_t ifIndex, uint32_t &address) const;

private:
    // The texts of one interface, made again only when what they show
    // changes: making them every poll was most of the poll's own work.
    struct TRowTexts {
        uint32_t Type = 0;
        uint64_t Speed = 0;
        uint32_t PhysAddrLen = 0;
        uint8_t PhysAddr[8] = {};
        std::string Descr;
        QString TypeName;
        QString Description;
        QString SpeedText;
        QString MacText;
    };
    const TRowTexts &TextsOf(const TIfRow &row) const;

    IIfTableSource &FSource;
    TIfTables FIfTables;
    // The address table is read once per Refresh together with the interface
    // table; reading it again for every row costs a million address rows a
    // poll with a thousand container interfaces.
    TMibIPAddrArray FAddresses;
    std::unordered_map<uint32_t, uint32_t> FAddressOf;
    mutable std::unordered_map<uint32_t, TRowTexts> FTexts; // by interface index
};

// The rows a poll can list (IIfTableSource::ReadListableIfTable): a source
// may leave out the interfaces without an address.
bool ReadIfTable(IIfTableSource &source, TIfTables &tables);
bool ReadIpAddrTable(IIfTableSource &source, TMibIPAddrArray &table);

} // namespace kelvora
