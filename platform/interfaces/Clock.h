#pragma once
// The clock seam: the tick count, today's local date and the wall-clock
// time. Tests stand at any tick and any date; the program uses TSystemClock.

#include <cstdint>
#include <ctime>

namespace kelvora {

class IClock {
public:
    virtual ~IClock() = default;
    // Milliseconds, 32-bit, wrapping; differences are taken modulo 2^32.
    virtual uint32_t TickCount() const = 0;
    // Today's local date as a day number (DayNumber.h).
    virtual int32_t Today() const = 0;
    // The local date on which this boot of the machine began: the counters
    // of an interface that was up before today's midnight hold traffic of
    // earlier days. Clocks that do not say stand in a boot of today.
    virtual int32_t BootDay() const { return Today(); }
    // Milliseconds since the Unix epoch, as the system's clock says now; set
    // back when the clock is. Clocks that only stand at a day keep the real time.
    virtual int64_t WallTimeMs() const
    {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    }
};

} // namespace kelvora
