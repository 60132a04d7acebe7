#include "stats/TraficAccounting.h"

#include <algorithm>
#include <limits>

namespace kelvora {

namespace {

// Bytes a counter grew by; 0 when it went backwards (a reset interface), which
// makes the new count the base from then on. The counters are the kernel's
// unsigned ones and are compared as such, so no difference overflows.
int64_t Growth(int64_t before, int64_t now)
{
    const uint64_t from = static_cast<uint64_t>(before);
    const uint64_t to = static_cast<uint64_t>(now);
    if (to <= from)
        return 0;
    return static_cast<int64_t>(std::min<uint64_t>(to - from, std::numeric_limits<int64_t>::max()));
}

// Totals loaded from a file may stand anywhere, right up to the top of the
// range; they stop there instead of overflowing. Growth is never negative.
int64_t SaturatingAdd(int64_t total, int64_t growth)
{
    int64_t sum = 0;
    return __builtin_add_overflow(total, growth, &sum) ? std::numeric_limits<int64_t>::max() : sum;
}

} // namespace

TTraficAccounting::TTraficAccounting(TTraficStatisticManager &manager, const IClock &clock)
    : FManager(manager)
    , FClock(clock)
{}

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
    if (FHistory)
        FWallTimeMs = FClock.WallTimeMs();
    if (FPoll == 1)
        FBootBeforeToday = FClock.BootDay() < FClock.Today();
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
    // Up before the run began, in a boot of an earlier day: its counters
    // hold that day's traffic too, which no record can tell apart.
    const bool upSinceEarlierDay = firstSight && !countedEarlier && FPoll == 1 && FBootBeforeToday;
    TInterfaceCounters base; // a fresh interface: everything since boot is new
    if (!firstSight)
        base = before;
    else if (countedEarlier || upSinceEarlierDay)
        base = seen->second;

    const int64_t receivedDelta = Growth(base.InOctets, info.InOctets);
    const int64_t sentDelta = Growth(base.OutOctets, info.OutOctets);
    stat->Received = SaturatingAdd(stat->Received, receivedDelta);
    stat->Sent = SaturatingAdd(stat->Sent, sentDelta);
    stat->LastTick = FNow;
    stat->LastReceived = info.InOctets;
    stat->LastSent = info.OutOctets;
    FManager.LinkRoles().Note(stat->Date, info.Address, info.Role, info.Description);

    TPollRecord &record = PollRecordOf(stat);
    record.Received = SaturatingAdd(record.Received, receivedDelta);
    record.Sent = SaturatingAdd(record.Sent, sentDelta);
    uint32_t elapsedMs = 0;
    if (!firstSight && before.Poll + 1 == FPoll) {
        // Modulo 2^32, so a wrapped tick count still gives the true interval.
        elapsedMs = FNow - before.Tick;
        record.OnlineMs = std::max(record.OnlineMs, elapsedMs);
    } else if (firstSight && !countedEarlier && !upSinceEarlierDay && FPoll == 1) {
        elapsedMs = FNow; // the time since boot
    }
    if (elapsedMs == 0)
        return; // away before, or no time has passed: no speed to tell
    record.Rate += static_cast<double>(receivedDelta) / (elapsedMs / 1000.0);
    record.SendRate += static_cast<double>(sentDelta) / (elapsedMs / 1000.0);
    record.Sampled = true;
}

void TTraficAccounting::EndPoll()
{
    // Speeds beyond the 32-bit range (over 2 GB/s) are held at its top.
    const auto speedOf = [](double rate) {
        return rate >= double(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                   : static_cast<int32_t>(rate);
    };
    for (const TPollRecord &record : FPollRecords) {
        TTraficStatistic *stat = record.Stat;
        if (FHistory)
            FHistory->Add(stat->IP, stat->Date, FWallTimeMs, record.Received, record.Sent,
                          record.Sampled ? record.OnlineMs : 0, record.Sampled ? speedOf(record.Rate) : 0,
                          record.Sampled ? speedOf(record.SendRate) : 0);
        if (!record.Sampled)
            continue;
        const int32_t speed = speedOf(record.Rate);
        stat->MaxSpeed = std::max(stat->MaxSpeed, speed);
        stat->MinSpeed = std::min(stat->MinSpeed, speed);
        stat->Samples.push_back(speed);
        FRecent.Add(stat->IP, speed, FPoll, speedOf(record.SendRate));
        stat->Duration += record.OnlineMs / 1000.0;
        if (stat->Samples.size() >= 100)
            stat->CompressSamples();
    }
    // Now and then, not every poll: the addresses gone for the whole window.
    if (FPoll % FRecent.Capacity() == 0)
        FRecent.ForgetOlderThan(FPoll);
    FPollRecords.clear();
    FPollRecordIndex.clear();
}

} // namespace kelvora
