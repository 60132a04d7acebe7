#pragma once
// "At most once a second" by the wrapping millisecond tick (IClock): due at
// the first call, then once a second has passed since the last time it was
// due. Differences are taken modulo 2^32, so the tick's wrap after 49 days
// changes nothing; a tick that goes back makes it due at once rather than
// for the next 49 days.

#include <cstdint>

namespace kelvora {

class TOncePerSecond {
public:
    static constexpr uint32_t IntervalMs = 1000;

    bool Due(uint32_t now)
    {
        const uint32_t since = now - FLast;
        if (FStarted && since < IntervalMs)
            return false;
        Restart(now);
        return true;
    }
    // Counts the second from now, as if it had been due now.
    void Restart(uint32_t now)
    {
        FStarted = true;
        FLast = now;
    }

private:
    bool FStarted = false;
    uint32_t FLast = 0;
};

} // namespace kelvora
