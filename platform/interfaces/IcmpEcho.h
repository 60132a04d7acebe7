#pragma once
// ICMP echo requests with a chosen time-to-live, the stand-in for the system
// "ICMP echo facility" a route trace uses: open one per trace, send, close.
// The system's own is TSocketIcmpEchoFactory.

#include "OsError.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>

namespace kelvora {

// One open echo facility, used by one thread at a time.
class IIcmpEcho {
public:
    virtual ~IIcmpEcho() = default;
    // Sends one echo request without data to `address` and waits up to
    // `timeoutMs` for the answer to this very request: the target's echo
    // reply, or a router's time-exceeded or unreachable report. Gives the
    // answering address; nothing when no answer came in time, the request
    // could not go out (a time-to-live of 0 cannot), or `stop` was requested.
    virtual std::optional<uint32_t> SendEcho(uint32_t address, uint8_t ttl, int timeoutMs,
                                             std::stop_token stop) = 0;
};

class IIcmpEchoFactory {
public:
    virtual ~IIcmpEchoFactory() = default;
    // A fresh facility, or why there is none; the error's text is a line
    // for the user.
    virtual TResult<std::unique_ptr<IIcmpEcho>> Open() = 0;
};

} // namespace kelvora
