#include "SystemClock.h"

#include "DayNumber.h"

#include <QDate>

#include <ctime>

namespace kelvora {

uint32_t TSystemClock::TickCount() const
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

int32_t TSystemClock::Today() const
{
    // The local calendar date, so that a change of clock or time zone moves
    // which record is today's. Dates change only on a whole second.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::lock_guard lock(FDayLock);
    if (now.tv_sec != FDaySecond) {
        FDay = DayNumberOf(QDate::currentDate());
        FDaySecond = now.tv_sec;
    }
    return FDay;
}

} // namespace kelvora
