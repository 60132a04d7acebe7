#pragma once
// The window's path monitor: the typed host looked up, the monitor started
// for its address, and the hops' names looked up as they appear, all on a
// thread of the session's own, so that neither a slow name server nor the
// rounds ever hold up the window, nor the names the rounds.
//
// Destroying the session stops the monitor at once. A name look-up cannot be
// interrupted: the thread then ends by itself, holding everything it uses.
//
// A session may look a name that does not resolve up again, at growing
// intervals: a background monitor that starts before the network does must
// not give up on its target for good.

#include "platform/interfaces/IcmpProbes.h"
#include "trace/path/PathRounds.h"
#include "platform/interfaces/Resolver.h"

#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

namespace kelvora {

class TPathSession {
public:
    // The waits between look-ups of a name that did not resolve: the first,
    // doubled after each failure up to the longest.
    struct TLookUpRetry {
        std::chrono::milliseconds First{5000};
        std::chrono::milliseconds Longest{300000};
    };

    struct TView {
        QString Error;                         // the host did not resolve or ICMP is not allowed
        bool LookingUpAgain = false;           // the error is the name's, and it is looked up again
        std::optional<TPathSnapshot> Snapshot; // once the monitor runs
        std::map<TIpAddress, QString> Names;   // the hops' names found so far; empty text: none
    };

    TPathSession(std::shared_ptr<IResolver> resolver, std::shared_ptr<IIcmpProbesFactory> probes, QString host,
                 TPathOptions options, std::optional<TLookUpRetry> retry = std::nullopt);
    ~TPathSession();
    TPathSession(const TPathSession &) = delete;
    TPathSession &operator=(const TPathSession &) = delete;

    // What there is to show now; asks for the names of new responders.
    TView View();

private:
    struct TState;
    std::shared_ptr<TState> FState;
};

} // namespace kelvora
