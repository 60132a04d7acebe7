#include "platform/system/Icmp6Packet.h"

namespace kelvora {

namespace {

constexpr uint8_t UnreachableType = 1;
constexpr uint8_t TimeExceededType = 3;
constexpr uint8_t EchoRequestType = 128;
constexpr uint8_t EchoReplyType = 129;
constexpr uint8_t Icmp6Protocol = 58;
constexpr size_t IcmpHeaderSize = 8;
constexpr size_t Ipv6HeaderSize = 40;

uint16_t Read16(const uint8_t *p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

TEchoId ReadEchoId(const uint8_t *icmp)
{
    return {Read16(icmp + 4), Read16(icmp + 6)};
}

// Where the ICMPv6 header of a quoted IPv6 packet starts, past its extension
// headers; nothing when it carries no ICMPv6 header in the bytes given.
std::optional<size_t> QuotedIcmpOffset(const uint8_t *packet, size_t size)
{
    if (size < Ipv6HeaderSize || (packet[0] >> 4) != 6)
        return std::nullopt;
    uint8_t next = packet[6];
    size_t at = Ipv6HeaderSize;
    // A packet of ours carries few of them; the bound keeps a forged chain short.
    for (int i = 0; i < 8; ++i) {
        switch (next) {
        case Icmp6Protocol:
            if (size - at < IcmpHeaderSize)
                return std::nullopt;
            return at;
        case 0:  // hop-by-hop options
        case 43: // routing
        case 60: // destination options
            if (size - at < 8)
                return std::nullopt;
            next = packet[at];
            if (size_t(packet[at + 1] + 1) * 8 > size - at)
                return std::nullopt;
            at += size_t(packet[at + 1] + 1) * 8;
            break;
        case 44: // fragment: only the first one carries the ICMPv6 header
            if (size - at < 8 || (Read16(packet + at + 2) & 0xFFF8) != 0)
                return std::nullopt;
            next = packet[at];
            at += 8;
            break;
        default:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace

std::vector<uint8_t> BuildEcho6Request(TEchoId echo, size_t dataBytes)
{
    std::vector<uint8_t> p(IcmpHeaderSize + dataBytes, 0);
    p[0] = EchoRequestType;
    p[4] = uint8_t(echo.Id >> 8);
    p[5] = uint8_t(echo.Id);
    p[6] = uint8_t(echo.Sequence >> 8);
    p[7] = uint8_t(echo.Sequence);
    return p;
}

std::optional<TEchoId> ParseDatagram6Reply(const uint8_t *data, size_t size)
{
    if (size < IcmpHeaderSize || data[0] != EchoReplyType || data[1] != 0)
        return std::nullopt;
    return ReadEchoId(data);
}

std::optional<TEchoId> ParseErrorQueue6Payload(const uint8_t *data, size_t size)
{
    if (size < IcmpHeaderSize || data[0] != EchoRequestType)
        return std::nullopt;
    return ReadEchoId(data);
}

std::optional<TIcmpAnswerKind> Report6Kind(uint8_t icmpType)
{
    switch (icmpType) {
    case TimeExceededType:
        return TIcmpAnswerKind::TimeExceeded;
    case UnreachableType:
        return TIcmpAnswerKind::Unreachable;
    default:
        return std::nullopt;
    }
}

std::optional<TIcmp6Answer> ParseRaw6Packet(const uint8_t *data, size_t size)
{
    if (size < IcmpHeaderSize)
        return std::nullopt;
    TIcmp6Answer answer;
    if (data[0] == EchoReplyType && data[1] == 0) {
        answer.Echo = ReadEchoId(data);
        return answer;
    }
    const auto kind = Report6Kind(data[0]);
    if (!kind)
        return std::nullopt;
    // The report quotes as much of our request as fits, IPv6 header first.
    const uint8_t *quoted = data + IcmpHeaderSize;
    const size_t quotedSize = size - IcmpHeaderSize;
    const auto request = QuotedIcmpOffset(quoted, quotedSize);
    if (!request || quoted[*request] != EchoRequestType)
        return std::nullopt;
    answer.Kind = *kind;
    answer.Code = data[1];
    answer.Echo = ReadEchoId(quoted + *request);
    std::copy(quoted + 24, quoted + 40, answer.Destination.begin());
    return answer;
}

uint8_t Unreachable6CodeAsIpv4(uint8_t code)
{
    switch (code) {
    case 0: // no route to destination
    case 5: // source address failed ingress/egress policy
    case 7: // error in source routing header
        return 0;
    case 1: // communication administratively prohibited
    case 6: // reject route to destination
        return 13;
    case 3: // address unreachable
        return 1;
    case 4: // port unreachable
        return 3;
    default: // beyond the scope of the source address, and codes to come
        return 255;
    }
}

} // namespace kelvora
