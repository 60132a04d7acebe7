// ICMPv6 echo requests as they go out, and what the sockets read back: the
// replies, the reports that quote our request behind extension headers, and
// everything else refused.

#include "platform/system/Icmp6Packet.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kelvora;

namespace {

using TBytes = std::vector<uint8_t>;

// fd00:0:0:1::2, the source address written into each quoted request.
const TIpv6Octets Me = {0xfd, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2};
// fd00:0:0:9::7. It differs from Me so that a parser which took the quoted source for the
// destination would fail the Destination check.
const TIpv6Octets Target = {0xfd, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 7};

// The checksum bytes stay zero, so a packet built here is read only if the parser does not insist
// on a valid checksum. Id and sequence go in high byte first: 0x1234 becomes 0x12, 0x34.
TBytes Icmp(uint8_t type, uint8_t code, uint16_t id, uint16_t seq, const TBytes &rest = {})
{
    TBytes p{type, code, 0, 0, uint8_t(id >> 8), uint8_t(id), uint8_t(seq >> 8), uint8_t(seq)};
    p.insert(p.end(), rest.begin(), rest.end());
    return p;
}

// Our request (id 0x1234, seq 5) as a router quotes it, behind the
// extension headers given as (next header, bytes) pairs.
TBytes Quoted(const std::vector<std::pair<uint8_t, TBytes>> &extensions = {},
              const TBytes &request = Icmp(128, 0, 0x1234, 5))
{
    // The payload length in bytes 4 and 5 stays zero, so an expected answer must not depend on it.
    TBytes p(40, 0);
    p[0] = 0x60;
    // 58 is ICMPv6. With extensions, the fixed header names the first of them instead, and the
    // last of them names 58.
    p[6] = extensions.empty() ? 58 : extensions.front().first;
    p[7] = 1;
    std::copy(Me.begin(), Me.end(), p.begin() + 8);
    std::copy(Target.begin(), Target.end(), p.begin() + 24);
    for (size_t i = 0; i < extensions.size(); ++i) {
        TBytes header = extensions[i].second;
        // Each header's first byte tells the type of the one after it, so it can be filled in only
        // here, where the order is known. For {43, 60} the chain reads 43 in the fixed header, 60
        // in the first extension, 58 in the second. An extension must have at least one byte.
        header[0] = i + 1 < extensions.size() ? extensions[i + 1].first : uint8_t(58);
        p.insert(p.end(), header.begin(), header.end());
    }
    p.insert(p.end(), request.begin(), request.end());
    return p;
}

// The zero id and sequence serve as the four bytes between checksum and quote in an error message,
// so the quoted packet starts at offset 8.
TBytes Report(uint8_t type, uint8_t code, const TBytes &quoted = Quoted())
{
    return Icmp(type, code, 0, 0, quoted);
}

// The length byte counts units of 8 bytes beyond the first: 3 words make 24 bytes and a length of
// 2. At least one word is needed.
TBytes Options(size_t words) // a hop-by-hop, routing or destination options header of 8 × words bytes
{
    TBytes h(8 * words, 0);
    h[1] = uint8_t(words - 1);
    return h;
}

// The offset goes in as the raw 16-bit field, whose low three bits are flags. 0x0100 is therefore
// 32 units of 8, a fragment starting 256 bytes in.
TBytes Fragment(uint16_t offset)
{
    return {0, 0, uint8_t(offset >> 8), uint8_t(offset), 0, 0, 0, 1};
}

} // namespace

TEST(Icmp6Packet, AnEchoRequestCarriesItsIdsAndLeavesTheChecksumToTheKernel)
{
    const auto p = BuildEcho6Request({0xBEEF, 0x0102}, 4);
    // Comparing the whole packet also pins its length, 8 bytes of header and 4 of data, and the
    // zero checksum.
    EXPECT_EQ(p, (TBytes{128, 0, 0, 0, 0xBE, 0xEF, 0x01, 0x02, 0, 0, 0, 0}));
}

TEST(Icmp6Packet, DatagramRepliesAndTheErrorQueuesCopyOfTheRequest)
{
    const TBytes reply = Icmp(129, 0, 7, 9);
    ASSERT_TRUE(ParseDatagram6Reply(reply.data(), reply.size()));
    EXPECT_EQ(*ParseDatagram6Reply(reply.data(), reply.size()), (TEchoId{7, 9}));
    // Each of these differs from the good reply in one respect: a request's type, a code other
    // than 0, IPv4's reply type, one byte too few.
    for (const TBytes &other :
         {Icmp(128, 0, 7, 9), Icmp(129, 1, 7, 9), Icmp(0, 0, 7, 9), TBytes(reply.begin(), reply.end() - 1)})
        EXPECT_FALSE(ParseDatagram6Reply(other.data(), other.size()));
    // The error queue gives back what was sent, so here the request's type is taken and the
    // reply's refused, the reverse of the above.
    const TBytes request = Icmp(128, 0, 7, 9);
    EXPECT_EQ(ParseErrorQueue6Payload(request.data(), request.size()), (TEchoId{7, 9}));
    EXPECT_FALSE(ParseErrorQueue6Payload(reply.data(), reply.size()));
}

TEST(Icmp6Packet, OnlyTimeExceededAndUnreachableAreAnswers)
{
    const struct {
        uint8_t Type;
        std::optional<TIcmpAnswerKind> Kind;
    } cases[] = {
        {3, TIcmpAnswerKind::TimeExceeded},
        {1, TIcmpAnswerKind::Unreachable},
        {2, std::nullopt},   // packet too big
        {4, std::nullopt},   // parameter problem
        {137, std::nullopt}, // redirect
        {134, std::nullopt}, // router advertisement
        {11, std::nullopt},  // IPv4's time exceeded means nothing here
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Report6Kind(c.Type), c.Kind) << int(c.Type);
        const TBytes report = Report(c.Type, 0);
        const auto answer = ParseRaw6Packet(report.data(), report.size());
        EXPECT_EQ(answer.has_value(), c.Kind.has_value()) << int(c.Type);
        if (answer && c.Kind) {
            EXPECT_EQ(answer->Kind, *c.Kind);
        }
    }
}

TEST(Icmp6Packet, RawReportsAreReadBehindTheQuotedExtensionHeaders)
{
    const struct {
        const char *Name;
        TBytes Packet;
        bool Answer;
    } cases[] = {
        {"plain", Report(3, 0), true},
        {"hop-by-hop", Report(3, 0, Quoted({{0, Options(1)}})), true},
        {"routing and destination options", Report(1, 4, Quoted({{43, Options(3)}, {60, Options(1)}})), true},
        {"first fragment", Report(3, 1, Quoted({{44, Fragment(0)}})), true},
        {"later fragment", Report(3, 1, Quoted({{44, Fragment(0x0100)}})), false},
        {"a UDP packet quoted",
         [] {
             auto q = Quoted();
             // Only the protocol number changes. The bytes behind it still look like our echo
             // request, so it is the number that must be checked.
             q[6] = 17;
             return Report(3, 0, q);
         }(),
         false},
        {"an echo reply quoted", Report(3, 0, Quoted({}, Icmp(129, 0, 0x1234, 5))), false},
        {"IPv4 quoted",
         [] {
             auto q = Quoted();
             q[0] = 0x45;
             return Report(3, 0, q);
         }(),
         false},
        {"an options header longer than the packet",
         Report(3, 0,
                Quoted({{0,
                         [] {
                             auto h = Options(1);
                             // Claims (200 + 1) × 8 = 1608 bytes in a quoted packet of 56, so the
                             // walk along the headers must stop at the packet's end.
                             h[1] = 200;
                             return h;
                         }()}})),
         false},
    };
    for (const auto &c : cases) {
        const auto answer = ParseRaw6Packet(c.Packet.data(), c.Packet.size());
        ASSERT_EQ(answer.has_value(), c.Answer) << c.Name;
        if (!answer)
            continue;
        EXPECT_EQ(answer->Echo, (TEchoId{0x1234, 5})) << c.Name;
        EXPECT_EQ(answer->Destination, Target) << c.Name;
        EXPECT_EQ(answer->Code, c.Packet[1]) << c.Name;
    }
    // An echo reply quotes nothing: its ids come from its own header.
    const TBytes reply = Icmp(129, 0, 3, 4);
    const auto echo = ParseRaw6Packet(reply.data(), reply.size());
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->Kind, TIcmpAnswerKind::EchoReply);
    EXPECT_EQ(echo->Echo, (TEchoId{3, 4}));
}

TEST(Icmp6Packet, EveryTruncationOfAReportIsRefused)
{
    // 8 bytes of report, 40 of IPv6 header, 16 of options, 8 of fragment header and 8 of request:
    // 80 in all, and the last one is needed too. Only the size passed shrinks, so a parser that
    // ignored it would still find a whole report and fail.
    const TBytes report = Report(3, 0, Quoted({{0, Options(2)}, {44, Fragment(0)}}));
    ASSERT_TRUE(ParseRaw6Packet(report.data(), report.size()));
    for (size_t size = 0; size < report.size(); ++size)
        EXPECT_FALSE(ParseRaw6Packet(report.data(), size)) << size;
}

TEST(Icmp6Packet, UnreachableCodesReadAsTheirIpv4Kinds)
{
    // Two IPv6 codes, 1 and 6, fall together on 13, administratively prohibited. Codes 2 and 200
    // give 255, which is no IPv4 unreachable code.
    const std::pair<uint8_t, uint8_t> cases[] = {{0, 0}, {1, 13}, {3, 1}, {4, 3}, {6, 13}, {2, 255}, {200, 255}};
    for (const auto &[v6, v4] : cases)
        EXPECT_EQ(Unreachable6CodeAsIpv4(v6), v4) << int(v6);
}
