#include "lanmon/LanMonBase.h"

#include "lanmon/DisplayText.h"

#include <algorithm>
#include <cstring>

namespace kelvora {

TLanMonitor::TLanMonitor(IIfTableSource &source)
    : FSource(source)
{}

bool ReadIfTable(IIfTableSource &source, TIfTables &tables)
{
    // Cleared before the read, so a failure leaves GetCount() at 0 whatever Rows still holds.
    tables.Count = 0;
    // Only the rows that can become connections: on a container host the
    // others are most links, and no poll lists them.
    if (!source.ReadListableIfTable(tables.Rows))
        return false;
    tables.Count = static_cast<uint32_t>(tables.Rows.size());
    return true;
}

bool ReadIpAddrTable(IIfTableSource &source, TMibIPAddrArray &table)
{
    auto rows = source.ReadIpAddrTable();
    if (!rows)
        return false;
    table = std::move(*rows);
    return true;
}

bool TLanMonitor::Refresh()
{
    // Both tables are read before the results are combined, so a failed interface read does not
    // keep the addresses from being updated.
    const bool readIfTable = ReadIfTable(FSource, FIfTables);
    TMibIPAddrArray addrs;
    const bool readAddresses = ReadIpAddrTable(FSource, addrs);
    // Addresses rarely change between polls: the lookup is made again only
    // when they did.
    const auto same = [](const TIpAddrRow &a, const TIpAddrRow &b) { return a.Addr == b.Addr && a.Index == b.Index; };
    // A failed address read leaves addrs empty, which drops the previous addresses, and no row
    // then resolves.
    if (!std::equal(addrs.begin(), addrs.end(), FAddresses.begin(), FAddresses.end(), same)) {
        FAddresses = std::move(addrs);
        FAddressOf.clear();
        FAddressOf.reserve(FAddresses.size());
        for (const TIpAddrRow &row : FAddresses)
            FAddressOf.emplace(row.Index, row.Addr); // keeps the first in sorted order
    }
    // Containers come and go for weeks: forget the texts of links long gone.
    if (FTexts.size() > 2 * FIfTables.Rows.size() + 16) {
        // With 10 rows the sweep waits for a 37th cached entry, so it does not run at every poll.
        std::unordered_map<uint32_t, TRowTexts> kept;
        for (const TIfRow &row : FIfTables.Rows)
            if (const auto it = FTexts.find(row.Index); it != FTexts.end())
                kept.insert(*it);
        FTexts.swap(kept);
    }
    return readIfTable && readAddresses;
}

bool TLanMonitor::FindInterfaceAddress(uint32_t ifIndex, uint32_t &address) const
{
    const auto it = FAddressOf.find(ifIndex);
    if (it == FAddressOf.end())
        return false;
    address = it->second;
    return true;
}

// Writes the mutable cache although const, so concurrent calls on one monitor need a lock. The
// reference holds until a Refresh sweeps the cache.
const TLanMonitor::TRowTexts &TLanMonitor::TextsOf(const TIfRow &row) const
{
    // A new entry is all zeros and could match a row of type 0 or speed 0, so added forces every
    // text to be made.
    const auto [it, added] = FTexts.try_emplace(row.Index);
    TRowTexts &texts = it->second;
    if (added || texts.Descr != row.Descr) {
        texts.Descr = row.Descr;
        texts.Description = QString::fromLocal8Bit(row.Descr.c_str());
    }
    if (added || texts.Type != row.Type) {
        texts.Type = row.Type;
        texts.TypeName = IfTypeToStr(row.Type);
    }
    if (added || texts.Speed != row.Speed) {
        texts.Speed = row.Speed;
        texts.SpeedText = SpeedToStr(row.Speed);
    }
    if (added || texts.PhysAddrLen != row.PhysAddrLen
        || std::memcmp(texts.PhysAddr, row.PhysAddr, sizeof texts.PhysAddr) != 0) {
        texts.PhysAddrLen = row.PhysAddrLen;
        std::memcpy(texts.PhysAddr, row.PhysAddr, sizeof texts.PhysAddr);
        texts.MacText = MacToStr(row.PhysAddr, row.PhysAddrLen);
    }
    return texts;
}

bool TLanMonitor::GetConnectionInfo(int index, TLanMonConnectionInfo &info) const
{
    if (index < 0 || index >= GetCount())
        return false;
    const TIfRow &row = FIfTables.Rows[static_cast<size_t>(index)];
    uint32_t address = 0;
    if (!FindInterfaceAddress(row.Index, address))
        return false;
    const TRowTexts &texts = TextsOf(row);
    info.TypeName = texts.TypeName;
    info.Description = texts.Description;
    info.SpeedText = texts.SpeedText;
    info.InErrors = static_cast<uint32_t>(row.InErrors);
    info.Address = address;
    info.MacText = texts.MacText;
    info.Mtu = row.Mtu;
    info.OutErrors = static_cast<uint32_t>(row.OutErrors);
    info.OutPackets = static_cast<uint32_t>(row.OutUcastPkts + row.OutNUcastPkts);
    info.InPackets = static_cast<uint32_t>(row.InUcastPkts + row.InNUcastPkts);
    info.InOctets = static_cast<int64_t>(row.InOctets);
    info.OutOctets = static_cast<int64_t>(row.OutOctets);
    info.IfIndex = row.Index;
    info.Role = row.Role;
    return true;
}

} // namespace kelvora
