#pragma once
// ICMPv6 echo packets: building a request and reading what comes back.
// Unlike IPv4, both socket kinds read the ICMPv6 message without the IP
// header, the sender coming with the socket address. Pure functions over
// bytes, so that any input (a fuzzer's included) is safe.

#include "platform/interfaces/IcmpEcho.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kelvora {

using TIpv6Octets = std::array<uint8_t, 16>;

struct TIcmp6Answer {
    TIcmpAnswerKind Kind = TIcmpAnswerKind::EchoReply;
    uint8_t Code = 0;          // the ICMPv6 code: for an unreachable report, its kind
    TEchoId Echo;              // of the request the answer belongs to
    TIpv6Octets Destination{}; // the request's destination (reports only)
};

// An echo request with this many bytes of zeros after its header. The
// checksum covers the IPv6 addresses and is the kernel's to fill in, on
// both socket kinds.
std::vector<uint8_t> BuildEcho6Request(TEchoId echo, size_t dataBytes);

// Echo replies only: what a datagram socket reads.
std::optional<TEchoId> ParseDatagram6Reply(const uint8_t *data, size_t size);

// What the error queue of a datagram socket returns with a router's report:
// the ICMPv6 header of our own request.
std::optional<TEchoId> ParseErrorQueue6Payload(const uint8_t *data, size_t size);

// Time exceeded or destination unreachable, whatever the code; nothing for
// any other type (packet too big, parameter problem, neighbour discovery).
std::optional<TIcmpAnswerKind> Report6Kind(uint8_t icmpType);

// What a raw ICMPv6 socket reads: echo replies, and the reports of
// Report6Kind that quote an echo request, behind any extension headers of
// the quoted packet.
std::optional<TIcmp6Answer> ParseRaw6Packet(const uint8_t *data, size_t size);

// The IPv6 counterpart of the unreachable codes: what kind of refusal a
// "destination unreachable" code of ICMPv6 is, in ICMP's own codes, so that
// both families are shown alike (0 network, 1 host, 3 port, 13 prohibited).
uint8_t Unreachable6CodeAsIpv4(uint8_t code);

} // namespace kelvora
