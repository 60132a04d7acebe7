/*
 * One thread sends the rounds of probes and takes in their answers, while other threads read
 * copies of the latest results. Run drives FRounds without a lock, as no other thread touches it
 * once Run has begun; Publish copies its state into FSnapshot under FLock, where Snapshot reads
 * it. Start hands out a monitor whose thread is already started, and the destructor stops and
 * joins it.
 */
#include "PathMonitor.h"

namespace kelvora {

TResult<std::unique_ptr<TPathMonitor>> TPathMonitor::Start(IIcmpProbesFactory &probes, uint32_t target,
                                                           TPathOptions options)
{
    auto opened = probes.OpenProbes();
    if (!opened)
        return opened.Error();
    std::unique_ptr<TPathMonitor> monitor(new TPathMonitor(std::move(*opened), target, options));
    // Started last, on a fully built object. The raw pointer stays valid because the destructor
    // joins the thread before the members go.
    monitor->FThread = std::jthread([raw = monitor.get()](std::stop_token stop) { raw->Run(std::move(stop)); });
    return monitor;
}

TPathMonitor::TPathMonitor(std::unique_ptr<IIcmpProbes> probes, uint32_t target, TPathOptions options)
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

void TPathMonitor::Run(std::stop_token stop)
{
    using TClock = TPathRounds::TClock;
    const auto interval = std::chrono::milliseconds(FOptions.EffectiveIntervalMs());
    auto nextRound = TClock::now();
    for (;;) {
        if (stop.stop_requested())
            break;
        const bool roundsLeft = FOptions.Rounds <= 0 || FRounds.Rounds() < FOptions.Rounds;
        const auto now = TClock::now();
        // Expiry comes before the check below: after the last round the loop stays until each
        // probe is answered or given up.
        FRounds.Expire(now);
        if (!roundsLeft && FRounds.InFlight() == 0)
            break;
        if (roundsLeft && now >= nextRound) {
            // Holds this round's first failure only, whereas FSendError keeps the first of the
            // whole run.
            FRoundSendError.clear();
            for (const auto &probe : FRounds.StartRound()) {
                const auto sentAt = TClock::now();
                const auto sent = FProbes->Send(FTarget, uint8_t(probe.Ttl), probe.Sequence, size_t(FOptions.DataBytes()));
                if (sent) {
                    FRounds.Sent(probe, *sent, sentAt);
                    continue;
                }
                // Counted as lost: the user sees the hop fail rather than a
                // round that never was, and the log says why.
                FRounds.NotSent(probe);
                if (FRoundSendError.empty())
                    FRoundSendError = sent.Error().Text();
                std::lock_guard lock(FLock);
                if (FSendError.empty())
                    FSendError = FRoundSendError;
            }
            // A late start (a loaded machine) does not bunch the rounds up.
            nextRound = std::max(nextRound + interval, TClock::now());
            Publish(false);
        }
        auto wake = FRounds.NextExpiry().value_or(TClock::time_point::max());
        // With nothing in flight a round is still to come, or the loop would have ended above, so
        // wake does not stay at max() and Receive has a finite deadline.
        if (roundsLeft)
            wake = std::min(wake, nextRound);
        if (const auto answer = FProbes->Receive(wake, stop)) {
            if (FRounds.Take(*answer))
                Publish(false);
        }
    }
    Publish(true);
}

} // namespace kelvora
