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

void TTraficAccounting::UpdateStatistic(const TLanMonConnectionInfo &info)
{
    TTraficStatistic *stat = FManager.TodayStatistic(info.Address);
    const uint32_t now = FClock.TickCount();

    auto [seen, firstSight] = FSeen.try_emplace(info.IfIndex);
    const TInterfaceCounters before = seen->second;
    TInterfaceCounters base; // a fresh interface: everything since boot is new
    bool baseOnly = false;
    if (!firstSight) {
        base = before;
    } else if (FEarlier.contains(info.IfIndex)) {
        base = {now, info.InOctets, info.OutOctets};
        baseOnly = true;
    }
    seen->second = {now, info.InOctets, info.OutOctets};

    // A counter lower than before (a reset interface) adds nothing and is the
    // base from now on.
    const int64_t receivedDelta = std::max<int64_t>(0, info.InOctets - base.InOctets);
    const int64_t sentDelta = std::max<int64_t>(0, info.OutOctets - base.OutOctets);
    stat->Received += receivedDelta;
    stat->Sent += sentDelta;
    stat->LastReceived = info.InOctets;
    stat->LastSent = info.OutOctets;

    uint32_t lastTick = stat->LastTick;
    if (lastTick == 0 && !firstSight)
        lastTick = before.Tick; // continues from the interface's last step
    if (lastTick == 0 && baseOnly) {
        stat->LastTick = now;
        return;
    }
    // Modulo 2^32, so a wrapped tick count still gives the true difference.
    const uint32_t elapsedMs = now - lastTick;
    if (elapsedMs == 0)
        return; // no time has passed: no sample, no online time
    const double elapsed = elapsedMs / 1000.0;

    // Speeds beyond the 32-bit range (over 2 GB/s) are held at its top.
    const double rate = static_cast<double>(receivedDelta) / elapsed;
    const int32_t speed = rate >= double(std::numeric_limits<int32_t>::max())
        ? std::numeric_limits<int32_t>::max()
        : static_cast<int32_t>(rate);
    stat->MaxSpeed = std::max(stat->MaxSpeed, speed);
    stat->MinSpeed = std::min(stat->MinSpeed, speed);
    stat->Samples.push_back(speed);
    if (lastTick != 0)
        stat->Duration += elapsed;
    if (stat->Samples.size() >= 100)
        stat->CompressSamples();
    stat->LastTick = now;
}

} // namespace kelvora
