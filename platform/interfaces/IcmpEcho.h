#pragma once
// ICMP echo requests with a chosen time-to-live, the stand-in for the system
// "ICMP echo facility" a route trace uses: open one per trace, send, close.
// The system's own is TSocketIcmpEchoFactory.

#include "platform/interfaces/OsError.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>

namespace kelvora {

// The only answers a trace takes: any other ICMP message about a request
// (a redirect, a source quench, a parameter problem) says nothing about
// the route and is not an answer.
enum class TIcmpAnswerKind {
    EchoReply,    // the target answered
    TimeExceeded, // a router on the way dropped the request
    Unreachable,  // a router or the target says the target cannot be reached
};

// Identifier and sequence number of an echo request, in host order.
struct TEchoId {
    uint16_t Id = 0;
    uint16_t Sequence = 0;
    bool operator==(const TEchoId &) const = default;
};

struct TEchoAnswer {
    uint32_t From = 0; // who answered
    TIcmpAnswerKind Kind = TIcmpAnswerKind::EchoReply;
    bool operator==(const TEchoAnswer &) const = default;
};

// One open echo facility, used by one thread at a time.
class IIcmpEcho {
public:
    virtual ~IIcmpEcho() = default;
    // Sends one echo request without data to `address` and waits up to
    // `timeoutMs` for the answer to this very request: the target's echo
    // reply, or a time-exceeded or unreachable report. Gives who answered and
    // how; nothing when no answer came in time, the request could not go out
    // (a time-to-live of 0 cannot), or `stop` was requested.
    virtual std::optional<TEchoAnswer> SendEcho(uint32_t address, uint8_t ttl, int timeoutMs, std::stop_token stop) = 0;
};

class IIcmpEchoFactory {
public:
    virtual ~IIcmpEchoFactory() = default;
    // A fresh facility, or why there is none; the error's text is a line
    // for the user.
    virtual TResult<std::unique_ptr<IIcmpEcho>> Open() = 0;
};

} // namespace kelvora
