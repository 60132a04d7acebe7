#pragma once
// The bookkeeping of a path monitor, without threads or sockets: which
// probes a round sends, which answer belongs to which probe, and the
// statistics per time-to-live. Every call says what time it is, so that it
// can be driven by a test's clock as well as the monitor's.
//
// An answer counts only for the probe it is about: the identifier and
// sequence number it quotes must be those of a probe still in flight, and
// the destination must be the target. An answer that comes after its probe
// was given up, one about another target, and a second answer to the same
// probe are dropped.

#include "IcmpProbes.h"
#include "PathHop.h"
#include "PathOptions.h"

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <vector>

namespace kelvora {

struct TPathSnapshot {
    uint32_t Target = 0;
    int64_t Rounds = 0;           // rounds started
    std::vector<TPathHop> Hops;   // time-to-live 1 up to the end, or one past the last that answered
    bool TargetAnswered = false;  // the target's echo reply ends the path
    bool Finished = false;        // every round sent and settled, or stopped
};

class TPathRounds {
public:
    using TClock = std::chrono::steady_clock;
    // The rounds that TPathHop::RecentRtt covers.
    static constexpr int64_t RecentRounds = 100;

    struct TProbe {
        int Ttl = 0;
        uint16_t Sequence = 0;
    };

    TPathRounds(uint32_t target, TPathOptions options);

    // The probes of the next round, one per time-to-live up to the end (or
    // the last one allowed while the end is not known), each with a
    // sequence number of its own.
    std::vector<TProbe> StartRound();
    // The probe went out at `at` as `id`.
    void Sent(const TProbe &probe, TProbeId id, TClock::time_point at);
    // The probe could not go out: it counts as sent and lost.
    void NotSent(const TProbe &probe);
    // Takes an answer; false when it belongs to no probe in flight.
    bool Take(const TProbeAnswer &answer);
    // Gives up the probes whose time has run out by `now`.
    void Expire(TClock::time_point now);
    // When the next probe in flight runs out of time; nothing when none is.
    std::optional<TClock::time_point> NextExpiry() const;
    int64_t InFlight() const { return int64_t(FFlights.size()); }
    int64_t Rounds() const { return FRounds; }

    // The time-to-live that ends the path; nothing while none is known.
    std::optional<int> EndTtl() const;
    TPathSnapshot Snapshot() const;

private:
    struct TFlight {
        int Ttl = 0;
        int64_t Round = 0;
        TProbeId Id;
        TClock::time_point SentAt;
        TClock::time_point Deadline;
    };

    int ProbedHops() const;

    uint32_t FTarget;
    TPathOptions FOptions;
    std::vector<TPathHop> FHops; // index: time-to-live - 1
    struct TRecentAnswer {
        int64_t Round = 0;
        double Ms = 0;
    };
    std::vector<std::deque<TRecentAnswer>> FRecent; // as FHops, in the order of arrival
    std::map<uint16_t, TFlight> FFlights; // by sequence number
    uint16_t FNextSequence = 1;
    int64_t FRounds = 0;
    int FEndTtl = 0;      // 0: not known
    bool FTargetAnswered = false;
};

} // namespace kelvora
