#pragma once
// How a path monitor probes: the round interval, how long a probe may stay
// unanswered, how far it looks and how many rounds it runs.

#include <algorithm>

namespace kelvora {

struct TPathOptions {
    static constexpr int MinIntervalMs = 100;
    static constexpr int LastTtl = 255; // the time-to-live is one byte

    int IntervalMs = 1000; // from the start of one round to the next
    int TimeoutMs = 0;     // a probe unanswered this long is lost; 0: the longer of a second and the interval
    int MaxHops = 30;      // the last time-to-live probed while the end is not known
    int Rounds = 0;        // 0: until stopped

    int EffectiveIntervalMs() const { return std::max(IntervalMs, MinIntervalMs); }
    int EffectiveTimeoutMs() const { return TimeoutMs > 0 ? TimeoutMs : std::max(1000, EffectiveIntervalMs()); }
    int EffectiveMaxHops() const { return std::clamp(MaxHops, 1, LastTtl); }
};

} // namespace kelvora
