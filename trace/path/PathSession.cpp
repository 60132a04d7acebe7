#include "trace/path/PathSession.h"

#include "trace/path/PathMonitor.h"
#include "trace/PrintableText.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

namespace kelvora {

struct TPathSession::TState {
    std::shared_ptr<IResolver> Resolver;
    std::shared_ptr<IIcmpProbesFactory> Probes;

    std::mutex Lock;
    std::condition_variable Changed;
    bool Stopped = false;                  // guarded by Lock
    QString Error;                         // guarded by Lock
    bool LookingUpAgain = false;           // guarded by Lock
    std::unique_ptr<TPathMonitor> Monitor; // guarded by Lock
    std::map<TIpAddress, QString> Names;   // guarded by Lock
    std::set<TIpAddress> Asked;            // guarded by Lock
    std::deque<TIpAddress> ToLookUp;       // guarded by Lock

    void Run(QString host, TPathOptions options, std::optional<TLookUpRetry> retry)
    {
        auto wait = retry ? retry->First : std::chrono::milliseconds(0);
        auto resolved = Resolver->ResolveAddress(host, options.Family);
        while (!resolved) {
            std::unique_lock lock(Lock);
            Error = QString::fromStdString(resolved.Error().Text());
            LookingUpAgain = retry.has_value();
            if (!retry || Changed.wait_for(lock, wait, [&] { return Stopped; }))
                return;
            lock.unlock();
            wait = std::min(wait * 2, retry->Longest);
            resolved = Resolver->ResolveAddress(host, options.Family);
        }
        {
            std::lock_guard lock(Lock);
            Error.clear();
            LookingUpAgain = false;
            if (Stopped)
                return;
        }
        auto monitor = TPathMonitor::Start(*Probes, resolved->Ip, options);
        std::unique_lock lock(Lock);
        if (!monitor) {
            Error = QString::fromStdString(monitor.Error().Text());
            return;
        }
        if (Stopped) {
            lock.unlock(); // the monitor stops as it goes
            return;
        }
        Monitor = std::move(*monitor);
        for (;;) {
            Changed.wait(lock, [&] { return Stopped || !ToLookUp.empty(); });
            if (Stopped)
                return;
            const TIpAddress address = ToLookUp.front();
            ToLookUp.pop_front();
            lock.unlock();
            const QString name = PrintableText(Resolver->ReverseLookupAddress(address));
            lock.lock();
            Names[address] = name;
        }
    }
};

TPathSession::TPathSession(std::shared_ptr<IResolver> resolver, std::shared_ptr<IIcmpProbesFactory> probes,
                           QString host, TPathOptions options, std::optional<TLookUpRetry> retry)
    : FState(std::make_shared<TState>())
{
    FState->Resolver = std::move(resolver);
    FState->Probes = std::move(probes);
    std::thread([state = FState, host = std::move(host), options, retry] {
        state->Run(host, options, retry);
    }).detach();
}

TPathSession::~TPathSession()
{
    std::unique_ptr<TPathMonitor> monitor;
    {
        std::lock_guard lock(FState->Lock);
        FState->Stopped = true;
        monitor = std::move(FState->Monitor);
        FState->Changed.notify_all();
    }
    // Stopped and joined here, outside the lock: a stop wakes its thread at once.
    monitor.reset();
    // The session's thread may free the state, and with it the probe
    // facility, after this: the lock hands the joined monitor's last sends
    // over to it explicitly. The reference count orders them as well, but
    // the thread sanitizer, which does not take it for an order here, read
    // the facility's end as racing with those sends.
    std::lock_guard lock(FState->Lock);
}

TPathSession::TView TPathSession::View()
{
    TView view;
    std::lock_guard lock(FState->Lock);
    view.Error = FState->Error;
    view.LookingUpAgain = FState->LookingUpAgain;
    if (FState->Monitor) {
        view.Snapshot = FState->Monitor->Snapshot();
        bool asked = false;
        for (const TPathHop &hop : view.Snapshot->Hops) {
            for (const TPathResponder &responder : hop.Responders) {
                if (FState->Asked.insert(responder.Address).second) {
                    FState->ToLookUp.push_back(responder.Address);
                    asked = true;
                }
            }
        }
        if (asked)
            FState->Changed.notify_all();
    }
    view.Names = FState->Names;
    return view;
}

} // namespace kelvora
