#pragma once
// A path monitor: rounds of ICMP echo probes to every hop of the path to one
// target, on a thread of its own, with the statistics per hop for anyone to
// read at any time. The rounds keep their interval whatever the readers do:
// the thread never waits for them. A round's probes are spread over its
// interval, one after the other.

#include "platform/interfaces/IcmpProbes.h"
#include "trace/path/PathRounds.h"

#include <memory>
#include <mutex>
#include <thread>

namespace kelvora {

class TPathMonitor {
public:
    // Opens the ICMP facility and starts the rounds; the facility's reason
    // (which says how to allow ICMP) when it will not open.
    static TResult<std::unique_ptr<TPathMonitor>> Start(IIcmpProbesFactory &probes, TIpAddress target,
                                                        TPathOptions options);
    // Stops the rounds and waits for the thread, which a stop wakes at once.
    ~TPathMonitor();
    TPathMonitor(const TPathMonitor &) = delete;
    TPathMonitor &operator=(const TPathMonitor &) = delete;

    TPathSnapshot Snapshot() const;
    // Waits until every round has been sent and settled (or the monitor stopped).
    void Wait();
    void Stop();
    // The first reason a probe could not be sent, for the log; empty when
    // none. The snapshot's is the latest round's.
    std::string SendError() const;

private:
    TPathMonitor(std::unique_ptr<IIcmpProbes> probes, TIpAddress target, TPathOptions options);
    void Run(std::stop_token stop);
    void Publish(bool finished);
    void SendProbe(const TPathRounds::TProbe &probe);

    std::unique_ptr<IIcmpProbes> FProbes; // the thread's only
    TPathRounds FRounds;                  // the thread's only
    TIpAddress FTarget;
    TPathOptions FOptions;

    mutable std::mutex FLock;
    TPathSnapshot FSnapshot;     // guarded by FLock
    std::string FSendError;      // guarded by FLock
    std::string FRoundSendError; // the thread's only

    std::jthread FThread; // last: stopped and joined before the rest goes
};

} // namespace kelvora
