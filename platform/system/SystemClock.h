#pragma once

#include "Clock.h"

namespace kelvora {

// The tick count is CLOCK_MONOTONIC in milliseconds, cut to 32 bits. Unlike
// CLOCK_BOOTTIME it stands still while the machine sleeps, so a record's
// online time does not grow over a suspend.
class TSystemClock final : public IClock {
public:
    uint32_t TickCount() const override;
    int32_t Today() const override;
};

} // namespace kelvora
