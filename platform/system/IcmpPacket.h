#pragma once
// ICMP echo packets: building a request and reading what comes back. Pure
// functions over bytes, so that any input (a fuzzer's included) is safe.

#include "platform/interfaces/IcmpEcho.h"
#include "platform/interfaces/IpAddress.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kelvora {

struct TIcmpAnswer {
    TIcmpAnswerKind Kind = TIcmpAnswerKind::EchoReply;
    uint8_t Code = 0;       // the ICMP code: for an unreachable report, its kind
    TEchoId Echo;           // of the request the answer belongs to
    TIpAddress From;        // who sent the answer (raw packets and error-queue reports)
    TIpAddress Destination; // the request's destination (reports only)
};

// An 8-byte echo request without data, checksum filled in.
std::array<uint8_t, 8> BuildEchoRequest(TEchoId echo);
// An echo request with this many bytes of zeros after its header.
std::vector<uint8_t> BuildEchoRequest(TEchoId echo, size_t dataBytes);

uint16_t InternetChecksum(const uint8_t *data, size_t size);

// What an unprivileged ICMP datagram socket reads: an ICMP message without
// IP header. Only echo replies count.
std::optional<TEchoId> ParseDatagramReply(const uint8_t *data, size_t size);

// What the error queue of a datagram socket returns with a router's report:
// the ICMP header of our own request.
std::optional<TEchoId> ParseErrorQueuePayload(const uint8_t *data, size_t size);

// The answer that an ICMP error message of this type is: time exceeded or
// destination unreachable, whatever the code; nothing for any other type.
// Both socket kinds go by it, the datagram socket with the type the kernel
// reports beside its error queue's payload.
std::optional<TIcmpAnswerKind> ReportKind(uint8_t icmpType);

// What a raw ICMP socket reads: a whole IPv4 packet. Echo replies, and the
// reports of ReportKind that quote an echo request.
std::optional<TIcmpAnswer> ParseRawPacket(const uint8_t *data, size_t size);

} // namespace kelvora
