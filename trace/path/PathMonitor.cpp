#include "trace/path/PathMonitor.h"

#include <deque>

namespace kelvora {

TResult<std::unique_ptr<TPathMonitor>> TPathMonitor::Start(IIcmpProbesFactory &probes, TIpAddress target,
                                                           TPathOptions options)
{
    auto opened = probes.OpenProbes(target.Family());
    if (!opened)
        return opened.Error();
    std::unique_ptr<TPathMonitor> monitor(new TPathMonitor(std::move(*opened), target, options));
    monitor->FThread = std::jthread([raw = monitor.get()](std::stop_token stop) { raw->Run(std::move(stop)); });
    return monitor;
}

TPathMonitor::TPathMonitor(std::unique_ptr<IIcmpProbes> probes, TIpAddress target, TPathOptions options)
    : FProbes(std::move(probes))
    , FRounds(target, options)
    , FTarget(target)
    , FOptions(options)
{
    FSnapshot = FRounds.Snapshot();
}

TPathMonitor::~TPathMonitor()
{
    Stop();
    Wait();
}

void TPathMonitor::Stop()
{
    FThread.request_stop();
}

void TPathMonitor::Wait()
{
    if (FThread.joinable())
        FThread.join();
}

TPathSnapshot TPathMonitor::Snapshot() const
{
    std::lock_guard lock(FLock);
    return FSnapshot;
}

std::string TPathMonitor::SendError() const
{
    std::lock_guard lock(FLock);
    return FSendError;
}

void TPathMonitor::Publish(bool finished)
{
    TPathSnapshot snapshot = FRounds.Snapshot();
    snapshot.Finished = finished;
    snapshot.SendError = FRoundSendError;
    std::lock_guard lock(FLock);
    FSnapshot = std::move(snapshot);
}

void TPathMonitor::SendProbe(const TPathRounds::TProbe &probe)
{
    // Timed by the facility, as close to the request's leaving as it can:
    // a stall of this thread before the request goes is not the path's.
    const auto sent =
        FProbes->Send(FTarget, uint8_t(probe.Ttl), probe.Sequence, size_t(FOptions.DataBytes(FTarget.IsV6())));
    if (sent) {
        FRounds.Sent(probe, sent->Probe, sent->At);
        return;
    }
    // Counted as lost: the user sees the hop fail rather than a round that
    // never was, and the view and the log say why.
    FRounds.NotSent(probe);
    if (FRoundSendError.empty())
        FRoundSendError = sent.Error().Text();
    std::lock_guard lock(FLock);
    if (FSendError.empty())
        FSendError = FRoundSendError;
}

void TPathMonitor::Run(std::stop_token stop)
{
    using TClock = TPathRounds::TClock;
    const auto interval = std::chrono::milliseconds(FOptions.EffectiveIntervalMs());
    auto nextRound = TClock::now();
    // A round's probes go one by one, spread over its interval: sent in one
    // burst, the answers of the first hops would wait behind the sending of
    // the rest, and one stall of the machine would land on every hop at once.
    std::deque<TPathRounds::TProbe> unsent;
    auto nextSend = nextRound;
    TClock::duration spacing{};
    for (;;) {
        if (stop.stop_requested())
            break;
        const bool roundsLeft = FOptions.Rounds <= 0 || FRounds.Rounds() < FOptions.Rounds;
        auto now = TClock::now();
        FRounds.Expire(now);
        if (!roundsLeft && unsent.empty() && FRounds.InFlight() == 0)
            break;
        bool sentAny = false;
        if (roundsLeft && now >= nextRound) {
            // What a late machine left of the round before goes first.
            for (; !unsent.empty(); unsent.pop_front())
                SendProbe(unsent.front());
            FRoundSendError.clear();
            const auto probes = FRounds.StartRound();
            unsent.assign(probes.begin(), probes.end());
            spacing = probes.empty() ? TClock::duration{} : TClock::duration(interval) / int64_t(probes.size());
            nextSend = now;
            // A late start (a loaded machine) does not bunch the rounds up.
            nextRound = std::max(nextRound + interval, now);
        }
        while (!unsent.empty() && now >= nextSend) {
            SendProbe(unsent.front());
            unsent.pop_front();
            sentAny = true;
            // Behind time, the probes due go at once rather than drift later.
            nextSend += spacing;
            now = TClock::now();
        }
        if (sentAny)
            Publish(false);
        auto wake = FRounds.NextExpiry().value_or(TClock::time_point::max());
        if (roundsLeft)
            wake = std::min(wake, nextRound);
        if (!unsent.empty())
            wake = std::min(wake, nextSend);
        if (wake == TClock::time_point::max())
            continue; // nothing more to send or wait for: the loop ends above
        if (const auto answer = FProbes->Receive(wake, stop)) {
            if (FRounds.Take(*answer))
                Publish(false);
        }
    }
    Publish(true);
}

} // namespace kelvora
