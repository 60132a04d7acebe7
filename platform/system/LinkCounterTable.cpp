#include "platform/system/LinkCounterTable.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace kelvora {

namespace {

// At most half the slots in use: a lookup then seldom probes more than one
// slot past its own.
constexpr size_t MinCapacity = 64;

} // namespace

void TLinkCounterTable::BeginDump()
{
    // 2^32 dumps are 68 years of polls; 0 stays "no dump yet".
    if (++FDump == 0)
        FDump = 1;
}

const TLinkCounterTable::TEntry *TLinkCounterTable::Lookup(uint32_t index) const
{
    if (FEntries.empty() || index == 0)
        return nullptr;
    const size_t mask = FEntries.size() - 1;
    for (size_t slot = index & mask;; slot = (slot + 1) & mask) {
        const TEntry &entry = FEntries[slot];
        if (entry.Index == index)
            return &entry;
        if (entry.Index == 0)
            return nullptr;
    }
}

TLinkCounterTable::TEntry *TLinkCounterTable::Lookup(uint32_t index)
{
    return const_cast<TEntry *>(std::as_const(*this).Lookup(index));
}

TLinkCounterTable::TEntry &TLinkCounterTable::Insert(uint32_t index)
{
    if (TEntry *entry = Lookup(index))
        return *entry;
    if (2 * (FUsed + 1) > FEntries.size())
        Regrow(1);
    const size_t mask = FEntries.size() - 1;
    size_t slot = index & mask;
    while (FEntries[slot].Index != 0)
        slot = (slot + 1) & mask;
    ++FUsed;
    TEntry &entry = FEntries[slot];
    entry = TEntry{};
    entry.Index = index;
    return entry;
}

void TLinkCounterTable::Regrow(size_t room)
{
    // A link the last whole dump gave may yet come in the current one; one
    // that neither gave is gone, or its index was taken by another link
    // that starts from the counters of its own.
    std::vector<TEntry> kept;
    kept.reserve(FUsed);
    for (const TEntry &entry : FEntries)
        if (entry.Index != 0 && (entry.Listed || entry.Dump + 1 >= FDump))
            kept.push_back(entry);
    // Twice what the links need and more: growing once more takes as many
    // new links as there are now.
    const size_t capacity = std::max(MinCapacity, std::bit_ceil(4 * (kept.size() + room)));
    FEntries.assign(capacity, TEntry{});
    FUsed = 0;
    const size_t mask = capacity - 1;
    for (const TEntry &entry : kept) {
        size_t slot = entry.Index & mask;
        while (FEntries[slot].Index != 0)
            slot = (slot + 1) & mask;
        FEntries[slot] = entry;
        ++FUsed;
    }
}

TLinkCounterTable::TStored TLinkCounterTable::Store(const uint8_t *message, size_t size)
{
    TStatsMessage stats;
    if (!ParseStatsMessage(message, size, stats) || stats.Index == 0)
        return {};
    TEntry &entry = Insert(stats.Index);
    entry.Counters = stats.Counters;
    entry.Dump = FDump;
    return {entry.Index, entry.Listed};
}

const TLinkCounters *TLinkCounterTable::Find(uint32_t index) const
{
    const TEntry *entry = Lookup(index);
    return entry && entry->Dump == FDump && FDump != 0 ? &entry->Counters : nullptr;
}

void TLinkCounterTable::SetListed(std::span<const uint32_t> indexes)
{
    for (const uint32_t index : FListed)
        if (TEntry *entry = Lookup(index))
            entry->Listed = false;
    FListed.assign(indexes.begin(), indexes.end());
    for (const uint32_t index : FListed)
        if (index != 0)
            Insert(index).Listed = true;
}

} // namespace kelvora
