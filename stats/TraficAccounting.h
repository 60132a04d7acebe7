#pragma once
// The per-tick accounting step: adds a listed connection's bytes, online time
// and one receive-speed sample to today's record of its address.
//
// Bytes are measured per interface, against the counters this run last saw on
// that same interface. So a record that starts in the middle of a run (after
// local midnight, or for a new address on an interface already counted)
// continues from where the interface stood, and the interface's traffic since
// boot is taken only once: by the first run of a boot that sees the interface.
// A later run of the same boot takes such an interface's counters as its base.

#include "Clock.h"
#include "LanMonBase.h"
#include "TraficStatisticManager.h"

#include <cstdint>
#include <set>
#include <unordered_map>

namespace kelvora {

class TTraficAccounting {
public:
    TTraficAccounting(TTraficStatisticManager &manager, const IClock &clock);

    // Interfaces whose traffic since boot an earlier run of this same boot has
    // already counted.
    void SetCountedByEarlierRun(std::set<uint32_t> ifIndexes) { FEarlier = std::move(ifIndexes); }
    // Interfaces counted by this run or an earlier run of this boot: what a
    // later run of the same boot must not count again.
    std::set<uint32_t> CountedInterfaces() const;

    void UpdateStatistic(const TLanMonConnectionInfo &info);

private:
    struct TInterfaceCounters {
        uint32_t Tick = 0;
        int64_t InOctets = 0;
        int64_t OutOctets = 0;
    };

    TTraficStatisticManager &FManager;
    const IClock &FClock;
    std::unordered_map<uint32_t, TInterfaceCounters> FSeen; // by interface index
    std::set<uint32_t> FEarlier;
};

} // namespace kelvora
