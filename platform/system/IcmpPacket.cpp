/*
 * Builds ICMP echo requests and picks the identifier and sequence out of what comes back: a bare
 * reply, the header of a request, or a whole IPv4 packet whose error report quotes the request.
 * The parsers check the length before they read a field and give nothing for input that is too
 * short or of another type. Numbers are put together byte by byte, high byte first, so the
 * machine's own byte order does not matter.
 */
#include "platform/system/IcmpPacket.h"

#include "platform/interfaces/Ipv4Address.h"

namespace kelvora {

namespace {

constexpr uint8_t EchoReplyType = 0;
constexpr uint8_t UnreachableType = 3;
constexpr uint8_t EchoRequestType = 8;
constexpr uint8_t TimeExceededType = 11;
constexpr uint8_t IcmpProtocol = 1;
constexpr size_t IcmpHeaderSize = 8;

uint16_t Read16(const uint8_t *p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

TEchoId ReadEchoId(const uint8_t *icmp)
{
    return {Read16(icmp + 4), Read16(icmp + 6)};
}

// Length of a well-formed IPv4 header at p, or 0.
size_t Ipv4HeaderSize(const uint8_t *p, size_t size)
{
    if (size < 20 || (p[0] >> 4) != 4)
        return 0;
    // The low four bits count 32-bit words: 0x45 gives 5 * 4 = 20 bytes, the least accepted.
    const size_t length = size_t(p[0] & 0x0F) * 4;
    return length >= 20 && length <= size ? length : 0;
}

} // namespace

uint16_t InternetChecksum(const uint8_t *data, size_t size)
{
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += Read16(data + i);
    // An odd last byte counts as the high half of a word whose low half is zero.
    if (size % 2)
        sum += uint32_t(data[size - 1]) << 8;
    // One fold can carry again: 0x1FFFF becomes 0x10000 and only then 0x0001.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum);
}

std::array<uint8_t, 8> BuildEchoRequest(TEchoId echo)
{
    std::array<uint8_t, 8> p{
        EchoRequestType,       0, 0, 0, uint8_t(echo.Id >> 8), uint8_t(echo.Id), uint8_t(echo.Sequence >> 8),
        uint8_t(echo.Sequence)};
    // The sum is taken while its own two bytes are still zero. For identifier 1 and sequence 1 the
    // words add up to 0x0802, which gives 0xF7FD.
    const uint16_t sum = InternetChecksum(p.data(), p.size());
    p[2] = uint8_t(sum >> 8);
    p[3] = uint8_t(sum);
    return p;
}

std::vector<uint8_t> BuildEchoRequest(TEchoId echo, size_t dataBytes)
{
    std::vector<uint8_t> p(IcmpHeaderSize + dataBytes, 0);
    p[0] = EchoRequestType;
    p[4] = uint8_t(echo.Id >> 8);
    p[5] = uint8_t(echo.Id);
    p[6] = uint8_t(echo.Sequence >> 8);
    p[7] = uint8_t(echo.Sequence);
    const uint16_t sum = InternetChecksum(p.data(), p.size());
    p[2] = uint8_t(sum >> 8);
    p[3] = uint8_t(sum);
    return p;
}

std::optional<TEchoId> ParseDatagramReply(const uint8_t *data, size_t size)
{
    if (size < IcmpHeaderSize || data[0] != EchoReplyType || data[1] != 0)
        return std::nullopt;
    return ReadEchoId(data);
}

std::optional<TEchoId> ParseErrorQueuePayload(const uint8_t *data, size_t size)
{
    if (size < IcmpHeaderSize || data[0] != EchoRequestType)
        return std::nullopt;
    return ReadEchoId(data);
}

std::optional<TIcmpAnswerKind> ReportKind(uint8_t icmpType)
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

std::optional<TIcmpAnswer> ParseRawPacket(const uint8_t *data, size_t size)
{
    const size_t outer = Ipv4HeaderSize(data, size);
    // The header length is at most the size, so the subtraction cannot wrap.
    if (outer == 0 || data[9] != IcmpProtocol || size - outer < IcmpHeaderSize)
        return std::nullopt;
    const uint8_t *icmp = data + outer;
    const size_t icmpSize = size - outer;
    TIcmpAnswer answer;
    answer.From = Ipv4FromOctets(data + 12);
    if (icmp[0] == EchoReplyType && icmp[1] == 0) {
        answer.Kind = TIcmpAnswerKind::EchoReply;
        answer.Echo = ReadEchoId(icmp);
        return answer;
    }
    const auto kind = ReportKind(icmp[0]);
    if (!kind)
        return std::nullopt;
    // The report quotes the IP header of our request and its first 8 bytes.
    const uint8_t *quoted = icmp + IcmpHeaderSize;
    const size_t quotedSize = icmpSize - IcmpHeaderSize;
    const size_t inner = Ipv4HeaderSize(quoted, quotedSize);
    // The quoted header may carry options, so its own length says where the request starts;
    // without options at least 20 + 8 = 28 quoted bytes are needed.
    if (inner == 0 || quoted[9] != IcmpProtocol || quotedSize - inner < IcmpHeaderSize)
        return std::nullopt;
    const uint8_t *request = quoted + inner;
    if (request[0] != EchoRequestType)
        return std::nullopt;
    answer.Kind = *kind;
    answer.Code = icmp[1];
    answer.Echo = ReadEchoId(request);
    // This is the address the request was sent to, while From is the host that reported on it.
    answer.Destination = Ipv4FromOctets(quoted + 16);
    return answer;
}

} // namespace kelvora
