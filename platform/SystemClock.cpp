/*
 * Supplies a millisecond tick count from the monotonic clock and the local calendar date as a day
 * number, each read afresh on every call.
 */
#include "SystemClock.h"

#include <ctime>

namespace kelvora {

uint32_t TSystemClock::TickCount() const
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
    // Keeps the low 32 bits, so the count wraps to 0 after about 49.7 days.
    return static_cast<uint32_t>(ms);
}

int32_t TSystemClock::Today() const
{
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    // Days from 30 December 1899 by the proleptic Gregorian calendar.
    const int y = local.tm_year + 1900 - (local.tm_mon < 2 ? 1 : 0);
    // Years start in March, so a leap day comes last: 1 January 1970 is m = 10 of 1969.
    const int m = (local.tm_mon + 9) % 12; // March = 0
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * m + 2) / 5 + local.tm_mday - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long daysFrom1970 = era * 146097 + doe - 719468;
    return static_cast<int32_t>(daysFrom1970 + 25569);
}

} // namespace kelvora
