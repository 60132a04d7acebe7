#pragma once

#include "platform/interfaces/Clock.h"

#include <ctime>
#include <mutex>

namespace kelvora {

// The tick count is CLOCK_MONOTONIC in milliseconds, cut to 32 bits. Unlike
// CLOCK_BOOTTIME it stands still while the machine sleeps, so a record's
// online time does not grow over a suspend.
class TSystemClock final : public IClock {
public:
    uint32_t TickCount() const override;
    int32_t Today() const override;
    // From the boot time in /proc/stat, in the local time zone of the moment;
    // when the kernel does not tell it, a day long past, so that no counters
    // of unknown age are booked as today's.
    int32_t BootDay() const override;

private:
    // Working out the local date reads the time-zone file's state each time
    // (a stat of /etc/localtime), and a poll asks once per connection: the
    // answer is kept for the rest of the wall-clock second. Shared with the
    // trace threads, hence the lock.
    mutable std::mutex FDayLock;
    mutable time_t FDaySecond = -1;
    mutable int32_t FDay = 0;
};

} // namespace kelvora
