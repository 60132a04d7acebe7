#pragma once
// ICMP echo requests sent without waiting, and the answers read as they come,
// for a monitor that keeps many requests in flight at once. Unlike IIcmpEcho,
// the facility matches nothing: it gives every answer with what identifies
// the request it is about, and its user decides whether that is a request of
// its own.

#include "platform/interfaces/IcmpEcho.h"
#include "platform/interfaces/IpAddress.h"
#include "platform/interfaces/OsError.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>

namespace kelvora {

// Identifier and sequence number of one request.
using TProbeId = TEchoId;

struct TProbeAnswer {
    TIcmpAnswerKind Kind = TIcmpAnswerKind::EchoReply;
    uint8_t Code = 0;       // the ICMP code: for an unreachable report, its kind
    TIpAddress From;        // who answered
    TProbeId Probe;         // of the request the answer is about
    TIpAddress Destination; // where that request went: the sender of a reply, the quoted one of a report
    std::chrono::steady_clock::time_point Received;
};

// A request that went: what it went out with (a datagram socket's
// identifier is the kernel's), and when it left, by the kernel's stamp where
// there is one.
struct TSentProbe {
    TProbeId Probe;
    std::chrono::steady_clock::time_point At;
};

class IIcmpProbes {
public:
    virtual ~IIcmpProbes() = default;
    // Sends one echo request with the given sequence number and `dataBytes`
    // of data after its header; the request as it went, or why it did not go.
    virtual TResult<TSentProbe> Send(const TIpAddress &address, uint8_t ttl, uint16_t sequence, size_t dataBytes) = 0;
    // The next answer that arrives before `deadline`; nothing at the
    // deadline or once `stop` is requested.
    virtual std::optional<TProbeAnswer> Receive(std::chrono::steady_clock::time_point deadline,
                                                std::stop_token stop) = 0;
};

class IIcmpProbesFactory {
public:
    virtual ~IIcmpProbesFactory() = default;
    // Probes to addresses of the family (V4 or V6). The error's text is a
    // line for the user that says how to allow ICMP.
    virtual TResult<std::unique_ptr<IIcmpProbes>> OpenProbes(TAddressFamily family) = 0;
};

} // namespace kelvora
