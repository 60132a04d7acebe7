#include "app/lists/LiveArchiveRange.h"

#include "platform/interfaces/Clock.h"

namespace kelvora {

TLiveArchiveRange::TLiveArchiveRange(const IClock &clock)
    : FClock(clock)
{}

bool TLiveArchiveRange::Counting() const
{
    const int32_t today = FClock.Today();
    return FFromDay <= today && today <= FToDay;
}

void TLiveArchiveRange::Filled(double fromDay, double toDay)
{
    FShown = true;
    FFromDay = fromDay;
    FToDay = toDay;
    FCounting = Counting();
    FReadTick = FClock.TickCount();
}

bool TLiveArchiveRange::Due()
{
    // A list of past days costs nothing but this test on each tick.
    if (!FShown || !FCounting)
        return false;
    const uint32_t now = FClock.TickCount();
    if (now - FReadTick < IntervalMs)
        return false;
    // Past midnight the days no longer take in today: this read is their
    // last.
    FCounting = Counting();
    FReadTick = now;
    return true;
}

} // namespace kelvora
