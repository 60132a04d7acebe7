#include "trace/path/PathRounds.h"

#include <algorithm>

namespace kelvora {

TPathRounds::TPathRounds(TIpAddress target, TPathOptions options)
    : FTarget(target)
    , FOptions(options)
    , FHops(size_t(options.EffectiveMaxHops()))
    , FRecent(FHops.size())
    , FEnds(FHops.size())
{
    for (size_t i = 0; i < FHops.size(); ++i)
        FHops[i].Ttl = int(i) + 1;
}

int TPathRounds::ComputeEnd() const
{
    // The latest round answered at any longer time-to-live, from the far end in.
    std::vector<int64_t> beyond(FEnds.size() + 1, 0);
    for (size_t i = FEnds.size(); i-- > 0;)
        beyond[i] = std::max(beyond[i + 1], FEnds[i].AnswerRound);
    for (size_t i = 0; i < FEnds.size(); ++i) {
        const TEndState &end = FEnds[i];
        if (end.EndRound == 0 || end.EndRound <= end.OtherRound)
            continue;
        if (end.LostSinceEnd >= EndLostProbes && beyond[i + 1] > end.EndRound)
            continue;
        return int(i) + 1;
    }
    return 0;
}

std::optional<int> TPathRounds::EndTtl() const
{
    const int end = ComputeEnd();
    if (end == 0)
        return std::nullopt;
    return end;
}

int TPathRounds::ProbedHops() const
{
    const int end = ComputeEnd();
    return end != 0 ? std::min(end + 1, int(FHops.size())) : int(FHops.size());
}

std::vector<TPathRounds::TProbe> TPathRounds::StartRound()
{
    ++FRounds;
    for (auto &recent : FRecent)
        while (!recent.empty() && recent.front().Round <= FRounds - RecentRounds)
            recent.pop_front();
    std::vector<TProbe> probes;
    const int last = ProbedHops();
    probes.reserve(size_t(last));
    for (int ttl = 1; ttl <= last; ++ttl) {
        // A sequence number still in flight (after 65536 probes, a probe of
        // a very slow hop) is skipped rather than shared.
        while (FFlights.count(FNextSequence) != 0)
            ++FNextSequence;
        probes.push_back({ttl, FNextSequence++});
    }
    return probes;
}

void TPathRounds::Sent(const TProbe &probe, TProbeId id, TClock::time_point at)
{
    TPathHop &hop = FHops[size_t(probe.Ttl - 1)];
    ++hop.Sent;
    ++hop.InFlight;
    FFlights[probe.Sequence] = {probe.Ttl, FRounds, id, at,
                                at + std::chrono::milliseconds(FOptions.EffectiveTimeoutMs())};
}

void TPathRounds::NotSent(const TProbe &probe)
{
    ++FHops[size_t(probe.Ttl - 1)].Sent;
}

bool TPathRounds::Take(const TProbeAnswer &answer)
{
    const auto it = FFlights.find(answer.Probe.Sequence);
    if (it == FFlights.end() || it->second.Id != answer.Probe)
        return false;
    // A router's report about a request to another host that happens to
    // carry our numbers, or a reply from another host, is no answer.
    if (answer.Destination != FTarget)
        return false;
    const TFlight flight = it->second;
    FFlights.erase(it);

    TPathHop &hop = FHops[size_t(flight.Ttl - 1)];
    --hop.InFlight;
    ++hop.Received;
    const double ms = std::chrono::duration<double, std::milli>(answer.Received - flight.SentAt).count();
    hop.Rtt.Add(ms);
    FRecent[size_t(flight.Ttl - 1)].push_back({flight.Round, ms});
    const auto responder = std::find_if(hop.Responders.begin(), hop.Responders.end(),
                                        [&](const TPathResponder &r) { return r.Address == answer.From; });
    if (responder != hop.Responders.end())
        ++responder->Count;
    else
        hop.Responders.push_back({answer.From, 1});
    if (flight.Round >= hop.LatestRound) {
        hop.Latest = answer.From;
        hop.LatestRound = flight.Round;
    }

    TEndState &end = FEnds[size_t(flight.Ttl - 1)];
    end.AnswerRound = std::max(end.AnswerRound, flight.Round);
    const bool targetReply = answer.Kind == TIcmpAnswerKind::EchoReply && answer.From == FTarget;
    if (targetReply || answer.Kind == TIcmpAnswerKind::Unreachable) {
        // A late answer of an older round says nothing the newer one did not.
        if (flight.Round >= end.EndRound) {
            end.EndRound = flight.Round;
            end.LostSinceEnd = 0;
            end.EndKind = targetReply ? std::nullopt : std::optional(UnreachableKindFromCode(answer.Code));
            end.EndFrom = answer.From;
        }
    } else {
        end.OtherRound = std::max(end.OtherRound, flight.Round);
    }
    return true;
}

void TPathRounds::Expire(TClock::time_point now)
{
    for (auto it = FFlights.begin(); it != FFlights.end();) {
        if (it->second.Deadline <= now) {
            --FHops[size_t(it->second.Ttl - 1)].InFlight;
            TEndState &end = FEnds[size_t(it->second.Ttl - 1)];
            if (it->second.Round > end.EndRound)
                ++end.LostSinceEnd;
            it = FFlights.erase(it);
        } else {
            ++it;
        }
    }
}

std::optional<TPathRounds::TClock::time_point> TPathRounds::NextExpiry() const
{
    std::optional<TClock::time_point> next;
    for (const auto &[sequence, flight] : FFlights)
        if (!next || flight.Deadline < *next)
            next = flight.Deadline;
    return next;
}

TPathSnapshot TPathRounds::Snapshot() const
{
    TPathSnapshot snapshot;
    snapshot.Target = FTarget;
    snapshot.Rounds = FRounds;
    const int end = ComputeEnd();
    int shown = end;
    if (end != 0) {
        const TEndState &state = FEnds[size_t(end - 1)];
        // The target answered lately: a target that went silent is not
        // reached, though nothing said otherwise yet.
        snapshot.TargetAnswered = !state.EndKind && state.LostSinceEnd < EndLostProbes;
    } else {
        // Without an end, the hops up to the last that answered lately (or
        // ever, when none did) and one silent one after it, which is where
        // the path is lost; hops beyond that answered long ago are gone.
        int ever = 0;
        for (size_t i = 0; i < FEnds.size(); ++i) {
            if (FEnds[i].AnswerRound == 0)
                continue;
            ever = int(i) + 1;
            if (FEnds[i].AnswerRound > FRounds - ShownRounds)
                shown = int(i) + 1;
        }
        if (shown == 0)
            shown = ever;
        shown = std::min(shown + 1, int(FHops.size()));
    }
    snapshot.Hops.assign(FHops.begin(), FHops.begin() + shown);
    for (TPathHop &hop : snapshot.Hops) {
        for (const TRecentAnswer &answer : FRecent[size_t(hop.Ttl - 1)])
            hop.RecentRtt.Add(answer.Ms);
        // Only the end says why the target is not reached, and only while
        // its latest word is that.
        hop.Unreachable = hop.Ttl == end ? FEnds[size_t(end - 1)].EndKind : std::nullopt;
        hop.UnreachableFrom = hop.Unreachable ? FEnds[size_t(end - 1)].EndFrom : 0;
    }
    return snapshot;
}

} // namespace kelvora
