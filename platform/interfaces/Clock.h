#pragma once
// The clock seam: the tick count and today's local date. Tests stand at any
// tick and any date; the program uses TSystemClock.

#include <cstdint>

namespace kelvora {

class IClock {
public:
    virtual ~IClock() = default;
    // Milliseconds, 32-bit, wrapping; differences are taken modulo 2^32.
    virtual uint32_t TickCount() const = 0;
    // Today's local date as a day number (DayNumber.h).
    virtual int32_t Today() const = 0;
};

} // namespace kelvora
