#pragma once
// How patient a route trace is. The program uses the defaults; tests shorten
// the wait so that silent hops do not cost seconds each.

namespace kelvora {

struct TTraceOptions {
    int AttemptTimeoutMs = 1000; // wait for the answer to one echo request
    int AttemptsPerProbe = 3;    // requests per time-to-live before giving up on it
    int Budget = 10;             // unanswered probes a whole trace may spend
};

} // namespace kelvora
