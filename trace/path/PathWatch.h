#pragma once
// A watch over the connection to a monitored target, round by round: a log
// of the outages (the target answered none of its probes for OutageRounds
// rounds in a row or more) and of the spells of latency (the target's round
// trip above SlowMs for SlowRounds answered rounds in a row). It reads the
// settled rounds of a path monitor's snapshots and keeps no clock of its
// own: its times are the rounds' own, so it runs on a test's clock as on the
// monitor's.
//
// Three rounds: one or two lost replies are loss, which the hops' figures
// show, not an outage; a target that flaps between them is lossy, not down.

#include "trace/path/PathRounds.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace kelvora {

struct TPathWatchOptions {
    int OutageRounds = 3;
    double SlowMs = 200;
    int SlowRounds = 3;
};

enum class TPathEventKind { Outage, Slow };

struct TPathEvent {
    using TTime = std::chrono::steady_clock::time_point;
    TPathEventKind Kind = TPathEventKind::Outage;
    int64_t Id = 0;           // from 1, in the order the events began
    TTime Start;              // the first lost (or slow) round's start
    std::optional<TTime> End; // the first round after it; nothing while it lasts
    int64_t FirstRound = 0;
    // An outage: the farthest hop that still answered, as of its latest
    // round (the route may change during it); 0: none did.
    // A spell: the nearest hop whose round trip rose with the target's.
    int Hop = 0;
    TIpAddress HopAddress;
    double WorstMs = 0; // a spell: the target's worst round trip in it

    std::optional<std::chrono::milliseconds> Duration() const
    {
        if (!End)
            return std::nullopt;
        return std::chrono::duration_cast<std::chrono::milliseconds>(*End - Start);
    }
};

class TPathWatch {
public:
    // The events kept: the latest, the oldest going first.
    static constexpr size_t KeptEvents = 100;

    explicit TPathWatch(TPathWatchOptions options = {});

    // Takes the rounds after the last one taken; a snapshot's rounds may be
    // handed in again and again. True when the log changed.
    bool Take(const std::vector<TPathRoundResult> &rounds);

    const std::deque<TPathEvent> &Events() const { return FEvents; }
    // Outages begun since the watch started, those dropped from the log too.
    int64_t Outages() const { return FOutages; }
    const TPathWatchOptions &Options() const { return FOptions; }

private:
    bool TakeRound(const TPathRoundResult &round);
    TPathEvent *Open(TPathEventKind kind);
    TPathEvent &Add(TPathEvent event);

    TPathWatchOptions FOptions;
    std::deque<TPathEvent> FEvents;
    int64_t FNextId = 1;
    int64_t FOutages = 0;
    int64_t FLastRound = 0;
    TPathEvent::TTime FLastStart;

    // The lost rounds in a row so far, and when the first of them began.
    int FLost = 0;
    TPathEvent::TTime FLostStart;
    int64_t FLostRound = 0;
    int FLostHop = 0; // the farthest hop that answered in the latest of them
    TIpAddress FLostFrom;
    int64_t FOutageId = 0; // the open outage; 0: none

    // The slow answered rounds in a row so far, and what the first said.
    int FSlow = 0;
    TPathEvent FSlowStart;
    int64_t FSlowId = 0; // the open spell; 0: none
    // The usual round trips outside spells, per time-to-live from 1 and the
    // target's: what a rise is measured against.
    std::vector<std::optional<double>> FHopUsual;
    std::optional<double> FTargetUsual;
};

} // namespace kelvora
