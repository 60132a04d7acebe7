#include "trace/path/PathWatch.h"

#include <algorithm>

namespace kelvora {

namespace {

// The weight of a new round in the usual round trip: a few rounds' worth,
// so that one slow round moves it little.
constexpr double UsualWeight = 0.2;

void Blend(std::optional<double> &usual, double ms)
{
    usual = usual ? *usual + UsualWeight * (ms - *usual) : ms;
}

} // namespace

TPathWatch::TPathWatch(TPathWatchOptions options)
    : FOptions(options)
{
    FOptions.OutageRounds = std::max(FOptions.OutageRounds, 1);
    FOptions.SlowRounds = std::max(FOptions.SlowRounds, 1);
}

bool TPathWatch::Take(const std::vector<TPathRoundResult> &rounds)
{
    bool changed = false;
    for (const TPathRoundResult &round : rounds)
        if (round.Round > FLastRound)
            changed = TakeRound(round) || changed;
    return changed;
}

TPathEvent *TPathWatch::Open(TPathEventKind kind)
{
    const int64_t id = kind == TPathEventKind::Outage ? FOutageId : FSlowId;
    if (id == 0)
        return nullptr;
    for (TPathEvent &event : FEvents)
        if (event.Id == id)
            return &event;
    return nullptr;
}

TPathEvent &TPathWatch::Add(TPathEvent event)
{
    event.Id = FNextId++;
    FEvents.push_back(event);
    while (FEvents.size() > KeptEvents)
        FEvents.pop_front();
    return FEvents.back();
}

bool TPathWatch::TakeRound(const TPathRoundResult &round)
{
    // A round none of whose probes went out has no start of its own.
    const TPathEvent::TTime start = round.Start != TPathEvent::TTime{} ? round.Start : FLastStart;
    FLastRound = round.Round;
    FLastStart = start;
    bool changed = false;

    if (!round.TargetMs) {
        if (FLost++ == 0) {
            FLostStart = start;
            FLostRound = round.Round;
        }
        // A round whose probes did not go out says nothing of the hops.
        if (round.Start != TPathEvent::TTime{}) {
            FLostHop = 0;
            FLostFrom = {};
            for (size_t i = round.HopMs.size(); i-- > 0;)
                if (round.HopMs[i]) {
                    FLostHop = int(i) + 1;
                    FLostFrom = round.HopFrom[i];
                    break;
                }
        }
        TPathEvent *outage = Open(TPathEventKind::Outage);
        if (!outage && FOutageId == 0 && FLost >= FOptions.OutageRounds) {
            TPathEvent event;
            event.Kind = TPathEventKind::Outage;
            event.Start = FLostStart;
            event.FirstRound = FLostRound;
            outage = &Add(event);
            FOutageId = outage->Id;
            ++FOutages;
            changed = true;
        }
        if (outage && (outage->Hop != FLostHop || outage->HopAddress != FLostFrom)) {
            outage->Hop = FLostHop;
            outage->HopAddress = FLostFrom;
            changed = true;
        }
        // Lost rounds neither lengthen a spell of latency nor end it.
        return changed;
    }

    FLost = 0;
    if (FOutageId != 0) {
        if (TPathEvent *outage = Open(TPathEventKind::Outage)) {
            outage->End = start;
            changed = true;
        }
        FOutageId = 0;
    }

    const double ms = *round.TargetMs;
    if (ms > FOptions.SlowMs) {
        if (FSlow++ == 0) {
            FSlowStart = {};
            FSlowStart.Kind = TPathEventKind::Slow;
            FSlowStart.Start = start;
            FSlowStart.FirstRound = round.Round;
            // The nearest hop that rose by half the target's rise at least:
            // where the delay comes in. Without a usual time to rise from,
            // the nearest hop above the threshold.
            const double targetRise = FTargetUsual ? ms - *FTargetUsual : ms;
            for (size_t i = 0; i < round.HopMs.size(); ++i) {
                if (!round.HopMs[i])
                    continue;
                const std::optional<double> usual = i < FHopUsual.size() ? FHopUsual[i] : std::nullopt;
                const bool rose =
                    usual ? *round.HopMs[i] - *usual >= targetRise / 2 : *round.HopMs[i] > FOptions.SlowMs;
                if (rose) {
                    FSlowStart.Hop = int(i) + 1;
                    FSlowStart.HopAddress = round.HopFrom[i];
                    break;
                }
            }
        }
        FSlowStart.WorstMs = std::max(FSlowStart.WorstMs, ms);
        if (TPathEvent *spell = Open(TPathEventKind::Slow)) {
            if (spell->WorstMs < ms) {
                spell->WorstMs = ms;
                changed = true;
            }
        } else if (FSlowId == 0 && FSlow >= FOptions.SlowRounds) {
            FSlowId = Add(FSlowStart).Id;
            changed = true;
        }
        return changed;
    }

    FSlow = 0;
    if (FSlowId != 0) {
        if (TPathEvent *spell = Open(TPathEventKind::Slow)) {
            spell->End = start;
            changed = true;
        }
        FSlowId = 0;
    }
    if (FHopUsual.size() < round.HopMs.size())
        FHopUsual.resize(round.HopMs.size());
    for (size_t i = 0; i < round.HopMs.size(); ++i)
        if (round.HopMs[i])
            Blend(FHopUsual[i], *round.HopMs[i]);
    Blend(FTargetUsual, ms);
    return changed;
}

} // namespace kelvora
