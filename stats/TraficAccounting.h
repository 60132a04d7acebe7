#pragma once
// The per-tick accounting: each poll adds every listed connection's bytes,
// online time and one receive-speed sample to today's record of its address.
//
// Bytes are measured per interface, against the counters this run last saw on
// that same interface. So a record that starts in the middle of a run (after
// local midnight, or for a new address on an interface already counted)
// continues from where the interface stood, and the interface's traffic since
// boot is taken only once: by the first run of a boot that sees the interface.
// A later run of the same boot takes such an interface's counters as its base.
// So does a first run in a boot that began before today's local midnight, for
// the interfaces up when it starts: their counters since boot hold earlier
// days' traffic, which is no part of today's. An interface that comes up while
// the run goes on brings its bytes, all of this run's time.
//
// Time and speed are measured only between two polls in a row that both list
// the interface. An interface that was away (its address removed, unplugged)
// brings its bytes of the absence back with it, but the absence is no online
// time and those bytes, of unknown pace, make no speed sample. The run's first
// poll is the one exception for the speed: having no poll before it, it takes
// an interface's traffic since boot over the time since boot.
//
// An address on several interfaces gets one sample a poll: the sum of the
// receive rates of its interfaces.

#include "platform/interfaces/Clock.h"
#include "stats/history/HistoryBuckets.h"
#include "lanmon/LanMonBase.h"
#include "stats/RecentSpeeds.h"
#include "stats/TraficStatisticManager.h"

#include <cstdint>
#include <ranges>
#include <set>
#include <span>
#include <unordered_map>
#include <vector>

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

    // One poll: every connection it lists, each interface once. An interface
    // left out was not there on this poll.
    template <std::ranges::input_range Listed>
    requires std::convertible_to < std::ranges::range_reference_t<Listed>,
    const TLanMonConnectionInfo & > void UpdateStatistics(Listed &&listed)
    {
        BeginPoll();
        for (const TLanMonConnectionInfo &info : listed)
            Step(info);
        EndPoll();
    }
    // A poll that lists this one connection only.
    void UpdateStatistic(const TLanMonConnectionInfo &info) { UpdateStatistics(std::span(&info, 1)); }
    // Where each poll's steps go as well, by 5-minute slot: the same bytes
    // and time as the day's record, so that the slots add up to the day.
    void SetHistory(THistoryBuckets *history) { FHistory = history; }
    // Each address's samples of the last minutes, unhalved.
    const TRecentSpeeds &RecentSpeeds() const { return FRecent; }

private:
    struct TInterfaceCounters {
        uint32_t Tick = 0;
        int64_t InOctets = 0;
        int64_t OutOctets = 0;
        uint64_t Poll = 0; // the last poll that listed the interface
    };
    // What one poll gathers for a record before its sample is taken.
    struct TPollRecord {
        TTraficStatistic *Stat = nullptr;
        double Rate = 0; // bytes per second, over its interfaces
        double SendRate = 0;
        int64_t Received = 0; // bytes of this poll
        int64_t Sent = 0;
        uint32_t OnlineMs = 0; // since the poll before
        bool Sampled = false;
    };

    void BeginPoll();
    void Step(const TLanMonConnectionInfo &info);
    void EndPoll();
    TPollRecord &PollRecordOf(TTraficStatistic *stat);

    TTraficStatisticManager &FManager;
    const IClock &FClock;
    std::unordered_map<uint32_t, TInterfaceCounters> FSeen; // by interface index
    std::set<uint32_t> FEarlier;
    uint64_t FPoll = 0;            // polls so far, this one included
    bool FBootBeforeToday = false; // as the run's first poll found it
    uint32_t FNow = 0;             // tick count of this poll
    std::vector<TPollRecord> FPollRecords;
    std::unordered_map<const TTraficStatistic *, size_t> FPollRecordIndex;
    TRecentSpeeds FRecent;
    THistoryBuckets *FHistory = nullptr;
    int64_t FWallTimeMs = 0; // of this poll, for the history
};

} // namespace kelvora
