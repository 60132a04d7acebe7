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
//
// Paths change while they are watched, so the end of the path is what the
// latest rounds say, never a mark that stays: a time-to-live ends the path
// while its latest answer is the target's reply or an "unreachable" report.
// It stops ending it when a router there says "time exceeded" (the path grew),
// or when its probes go unanswered rounds on end while a longer time-to-live
// answers (the router stopped refusing and is silent, or a silent hop came in
// before the target). The lowest such time-to-live is the end, so a path that
// got shorter ends where the target now answers. Each round probes one past
// the end, so that a path that grew is seen the round it does.

#include "platform/interfaces/IcmpProbes.h"
#include "trace/path/PathHop.h"
#include "trace/path/PathOptions.h"

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelvora {

struct TPathSnapshot {
    TIpAddress Target;
    int64_t Rounds = 0;          // rounds started
    std::vector<TPathHop> Hops;  // time-to-live 1 up to the end, or one past the last that answered
    bool TargetAnswered = false; // the target's echo reply ends the path now
    bool Finished = false;       // every round sent and settled, or stopped
    std::string SendError;       // why the latest round's probes did not all go; empty when they did
};

class TPathRounds {
public:
    using TClock = std::chrono::steady_clock;
    // The rounds that TPathHop::RecentRtt covers.
    static constexpr int64_t RecentRounds = 100;
    // Unanswered probes in a row after which an end gives way to a longer
    // time-to-live that answers: more than a lossy target drops in a row.
    static constexpr int EndLostProbes = 3;
    // Without an end, the hops shown reach one past the last that answered
    // in these last rounds (or ever, when none did).
    static constexpr int64_t ShownRounds = 10;

    struct TProbe {
        int Ttl = 0;
        uint16_t Sequence = 0;
    };

    TPathRounds(TIpAddress target, TPathOptions options);

    // The probes of the next round, one per time-to-live up to one past the
    // end (or the last one allowed while the end is not known), each with a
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

    // What the answers to one time-to-live say about the end of the path;
    // rounds are those of the probes answered.
    struct TEndState {
        int64_t EndRound = 0;                    // the latest that ended the path there; 0: none
        int64_t OtherRound = 0;                  // the latest that was a router's "time exceeded"
        int64_t AnswerRound = 0;                 // the latest answered at all
        int LostSinceEnd = 0;                    // probes of later rounds than EndRound given up
        std::optional<TUnreachableKind> EndKind; // of the latest end: nothing for the target's reply
        TIpAddress EndFrom;
    };

    int ProbedHops() const;
    int ComputeEnd() const;

    TIpAddress FTarget;
    TPathOptions FOptions;
    std::vector<TPathHop> FHops; // index: time-to-live - 1
    struct TRecentAnswer {
        int64_t Round = 0;
        double Ms = 0;
    };
    std::vector<std::deque<TRecentAnswer>> FRecent; // as FHops, in the order of arrival
    std::map<uint16_t, TFlight> FFlights;           // by sequence number
    uint16_t FNextSequence = 1;
    int64_t FRounds = 0;
    std::vector<TEndState> FEnds; // as FHops
};

} // namespace kelvora
