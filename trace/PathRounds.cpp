/*
 * Keeps the books of a path: hands out sequence numbers, matches answers to the probes in flight
 * and adds up the results per hop. A caller passes each probe from StartRound to Sent or NotSent
 * before the next round, then feeds answers to Take and the time to Expire. Whichever of these two
 * comes first removes the probe from the flights, so a probe settles once. The end of the path,
 * once found, limits both the next rounds and the snapshot.
 */
#include "PathRounds.h"

#include <algorithm>

namespace kelvora {

TPathRounds::TPathRounds(uint32_t target, TPathOptions options)
    : FTarget(target)
    , FOptions(options)
    , FHops(size_t(options.EffectiveMaxHops()))
    , FRecent(FHops.size())
{
    for (size_t i = 0; i < FHops.size(); ++i)
        FHops[i].Ttl = int(i) + 1;
}

std::optional<int> TPathRounds::EndTtl() const
{
    if (FEndTtl == 0)
        return std::nullopt;
    return FEndTtl;
}

int TPathRounds::ProbedHops() const
{
    return FEndTtl != 0 ? FEndTtl : int(FHops.size());
}

std::vector<TPathRounds::TProbe> TPathRounds::StartRound()
{
    ++FRounds;
    // In round 101 the answers of round 1 go (1 <= 101 - 100), which leaves rounds 2 to 101.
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
    // The flight gets the current round number, so this must run before the next StartRound.
    FFlights[probe.Sequence] = {probe.Ttl, FRounds, id, at, at + std::chrono::milliseconds(FOptions.EffectiveTimeoutMs())};
}

void TPathRounds::NotSent(const TProbe &probe)
{
    // Sent grows but InFlight does not: with no flight there is nothing to answer or expire.
    ++FHops[size_t(probe.Ttl - 1)].Sent;
}

bool TPathRounds::Take(const TProbeAnswer &answer)
{
    const auto it = FFlights.find(answer.Probe.Sequence);
    // The sequence number only finds the candidate; the whole id must match too, since numbers
    // come round again after 65535.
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

    bool ends = false;
    if (answer.Kind == TIcmpAnswerKind::EchoReply && answer.From == FTarget) {
        FTargetAnswered = true;
        ends = true;
    } else if (answer.Kind == TIcmpAnswerKind::Unreachable) {
        hop.Unreachable = UnreachableKindFromCode(answer.Code);
        ends = true;
    }
    // The end only moves closer: after an answer at 9 sets it, one at 7 lowers it to 7, and a
    // later one at 9 changes nothing.
    if (ends && (FEndTtl == 0 || flight.Ttl < FEndTtl))
        FEndTtl = flight.Ttl;
    return true;
}

void TPathRounds::Expire(TClock::time_point now)
{
    for (auto it = FFlights.begin(); it != FFlights.end();) {
        if (it->second.Deadline <= now) {
            // Sent keeps the probe and Received never gets it, which leaves it as a loss.
            --FHops[size_t(it->second.Ttl - 1)].InFlight;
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
    snapshot.TargetAnswered = FTargetAnswered;
    int shown = FEndTtl;
    if (shown == 0) {
        // Without an end, the hops up to the last that answered and one
        // silent one after it, which is where the path is lost.
        for (const TPathHop &hop : FHops)
            if (hop.Received > 0)
                shown = hop.Ttl;
        // With answers from hops 1, 2 and 4 the list runs to 5; with none at all it holds hop 1
        // alone.
        shown = std::min(shown + 1, int(FHops.size()));
    }
    snapshot.Hops.assign(FHops.begin(), FHops.begin() + shown);
    // The recent times go into the copies alone, so the hops in FHops do not gather them again
    // with each snapshot.
    for (TPathHop &hop : snapshot.Hops)
        for (const TRecentAnswer &answer : FRecent[size_t(hop.Ttl - 1)])
            hop.RecentRtt.Add(answer.Ms);
    return snapshot;
}

} // namespace kelvora
