#include "platform/system/SystemClock.h"

#include "platform/interfaces/DayNumber.h"

#include <QDate>
#include <QDateTime>

#include <ctime>
#include <fstream>
#include <limits>
#include <string>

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

int32_t TSystemClock::BootDay() const
{
    // The kernel keeps the boot time in wall-clock seconds; asked once per
    // interface first seen, so the file is read each time.
    std::ifstream stat("/proc/stat");
    std::string key;
    while (stat >> key) {
        if (key == "btime") {
            long long seconds = 0;
            if (stat >> seconds && seconds > 0)
                return DayNumberOf(QDateTime::fromSecsSinceEpoch(seconds).date());
            break;
        }
        stat.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return std::numeric_limits<int32_t>::min();
}

} // namespace kelvora
