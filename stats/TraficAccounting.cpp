#include "TraficAccounting.h"

#include <algorithm>
#include <limits>

namespace kelvora {

TTraficAccounting::TTraficAccounting(TTraficStatisticManager &manager, const IClock &clock)
    : FManager(manager)
    , FClock(clock)
{
}

std::set<uint32_t> TTraficAccounting::CountedInterfaces() const
{
    std::set<uint32_t> counted = FEarlier;
    for (const auto &[ifIndex, counters] : FSeen)
        counted.insert(ifIndex);
    return counted;
}

void TTraficAccounting::BeginPoll()
{
    ++FPoll;
    FNow = FClock.TickCount();
}

TTraficAccounting::TPollRecord &TTraficAccounting::PollRecordOf(TTraficStatistic *stat)
{
    const auto [it, added] = FPollRecordIndex.try_emplace(stat, FPollRecords.size());
    if (added)
        FPollRecords.push_back({stat});
    return FPollRecords[it->second];
}

void TTraficAccounting::Step(const TLanMonConnectionInfo &info)
{
    TTraficStatistic *stat = FManager.TodayStatistic(info.Address);

    auto [seen, firstSight] = FSeen.try_emplace(info.IfIndex);
    const TInterfaceCounters before = seen->second;
    seen->second = {FNow, info.InOctets, info.OutOctets, FPoll};
    const bool countedEarlier = firstSight && FEarlier.contains(info.IfIndex);
    TInterfaceCounters base; // a fresh interface: everything since boot is new
    if (!firstSight)
        base = before;
    else if (countedEarlier)
        base = seen->second;

    // A counter lower than before (a reset interface) adds nothing and is the
    // base from now on.
    const int64_t receivedDelta = std::max<int64_t>(0, info.InOctets - base.InOctets);
    const int64_t sentDelta = std::max<int64_t>(0, info.OutOctets - base.OutOctets);
    stat->Received += receivedDelta;
    stat->Sent += sentDelta;
    stat->LastTick = FNow;
    stat->LastReceived = info.InOctets;
    stat->LastSent = info.OutOctets;

    TPollRecord &record = PollRecordOf(stat);
    uint32_t elapsedMs = 0;
    if (!firstSight && before.Poll + 1 == FPoll) {
        // Modulo 2^32, so a wrapped tick count still gives the true interval.
        elapsedMs = FNow - before.Tick;
        record.OnlineMs = std::max(record.OnlineMs, elapsedMs);
    } else if (firstSight && !countedEarlier && FPoll == 1) {
        elapsedMs = FNow; // the time since boot
    }
    if (elapsedMs == 0)
        return; // away before, or no time has passed: no speed to tell
    record.Rate += static_cast<double>(receivedDelta) / (elapsedMs / 1000.0);
    record.Sampled = true;
}

void TTraficAccounting::EndPoll()
{
    for (const TPollRecord &record : FPollRecords) {
        if (!record.Sampled)
            continue;
        TTraficStatistic *stat = record.Stat;
        // Speeds beyond the 32-bit range (over 2 GB/s) are held at its top.
        const int32_t speed = record.Rate >= double(std::numeric_limits<int32_t>::max())
            ? std::numeric_limits<int32_t>::max()
            : static_cast<int32_t>(record.Rate);
        stat->MaxSpeed = std::max(stat->MaxSpeed, speed);
        stat->MinSpeed = std::min(stat->MinSpeed, speed);
        stat->Samples.push_back(speed);
        stat->Duration += record.OnlineMs / 1000.0;
        if (stat->Samples.size() >= 100)
            stat->CompressSamples();
    }
    FPollRecords.clear();
    FPollRecordIndex.clear();
}

} // namespace kelvora
