#pragma once
// The counters of every link as the last counter dump gave them, by
// interface index.
//
// A poll on a container host reads a thousand links' counters and lists
// the five that have an address. Keeping the others' must cost next to
// nothing: no allocation, no map node, no text per link and poll. So the
// table is one flat array, found into by the interface index itself (open
// addressing: indexes are near-consecutive numbers, so each mostly lands in
// a slot of its own), and a counter message is read straight into its
// entry. The array grows with the host's links and is not touched again
// until they outgrow it; links gone are dropped when it grows.
//
// A link is listed when the poll wants its row: the dump marks the listed
// links it meets, in the kernel's order, and the others stay a table entry.

#include "platform/system/NetlinkMessages.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kelvora {

class TLinkCounterTable {
public:
    // Starts the next dump: the counters stored before belong to the dumps
    // before it, and Find gives them no more.
    void BeginDump();
    // Stores the counters of one RTM_NEWSTATS message in the current dump.
    struct TStored {
        uint32_t Index = 0; // 0: the message gave no counters
        bool Listed = false;
    };
    TStored Store(const uint8_t *message, size_t size);
    // The link's counters in the current dump; nullptr when it gave none.
    const TLinkCounters *Find(uint32_t index) const;

    // The links to be listed from now on; every other link is not.
    void SetListed(std::span<const uint32_t> indexes);

    size_t Capacity() const { return FEntries.size(); }
    size_t Used() const { return FUsed; }

private:
    struct TEntry {
        uint32_t Index = 0; // 0: a free slot; the kernel numbers links from 1
        uint32_t Dump = 0;  // the dump that last gave its counters; 0: none yet
        bool Listed = false;
        TLinkCounters Counters;
    };

    TEntry *Lookup(uint32_t index);
    const TEntry *Lookup(uint32_t index) const;
    TEntry &Insert(uint32_t index);
    // Moves into an array with room for `room` more entries, keeping the
    // links listed or given by the current dump or the one before.
    void Regrow(size_t room);

    std::vector<TEntry> FEntries; // a power of two long, or empty
    size_t FUsed = 0;
    uint32_t FDump = 0;
    std::vector<uint32_t> FListed;
};

} // namespace kelvora
