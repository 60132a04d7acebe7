#pragma once
// What a path monitor knows of one time-to-live: its probes, their round-trip
// times and who answered them.

#include "platform/interfaces/IpAddress.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace kelvora {

// Why a router or the target said the target cannot be reached, from the
// code of its "destination unreachable" report.
enum class TUnreachableKind { Network, Host, Protocol, Port, Prohibited, Other };

TUnreachableKind UnreachableKindFromCode(uint8_t code);

// Round-trip times in milliseconds: the running mean and spread (Welford's
// method, which keeps them exact over weeks of samples), best, worst, last.
class TRttStatistics {
public:
    void Add(double ms)
    {
        ++FCount;
        const double delta = ms - FMean;
        FMean += delta / double(FCount);
        FSquares += delta * (ms - FMean);
        FLast = ms;
        if (FCount == 1 || ms < FBest)
            FBest = ms;
        if (FCount == 1 || ms > FWorst)
            FWorst = ms;
    }
    int64_t Count() const { return FCount; }
    double Last() const { return FLast; }
    double Best() const { return FBest; }
    double Worst() const { return FWorst; }
    double Average() const { return FMean; }
    // The sample standard deviation; 0 below two samples.
    double StdDev() const { return FCount > 1 ? std::sqrt(FSquares / double(FCount - 1)) : 0.0; }

private:
    int64_t FCount = 0;
    double FMean = 0;
    double FSquares = 0;
    double FLast = 0;
    double FBest = 0;
    double FWorst = 0;
};

struct TPathResponder {
    TIpAddress Address;
    int64_t Count = 0;
    bool operator==(const TPathResponder &) const = default;
};

struct TPathHop {
    int Ttl = 0;
    int64_t Sent = 0;
    int64_t Received = 0;
    int64_t InFlight = 0;
    TRttStatistics Rtt;
    TRttStatistics RecentRtt;               // of the answers to the probes of the last RecentRounds rounds
    std::vector<TPathResponder> Responders; // in the order they first answered
    // Who answered the latest round's probe: the hop as it is now, once the
    // path changed; the first responder may be long gone.
    TIpAddress Latest;
    int64_t LatestRound = 0;
    std::optional<TUnreachableKind> Unreachable; // the hop ends the path with this report, as of its latest answers
    TIpAddress UnreachableFrom;                  // who sent that report

    // The responder the hop is shown by: the latest, or the first when none is known.
    const TPathResponder *Shown() const
    {
        for (const TPathResponder &responder : Responders)
            if (responder.Address == Latest)
                return &responder;
        return Responders.empty() ? nullptr : &Responders.front();
    }

    // Probes that can no longer be answered and were not.
    int64_t Lost() const { return Sent - InFlight - Received; }
    // Of the probes no longer in flight; 0 while none is.
    double LossPercent() const
    {
        const int64_t settled = Sent - InFlight;
        return settled > 0 ? 100.0 * double(Lost()) / double(settled) : 0.0;
    }
};

} // namespace kelvora
