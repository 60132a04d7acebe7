// Echo requests as they go out, and what the sockets read back.

#include "platform/system/IcmpPacket.h"
#include "platform/system/IcmpSocket.h"

#include <chrono>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include <vector>

using namespace kelvora;

namespace {

using TBytes = std::vector<uint8_t>;

// Only the fields set below and the addresses are filled in: total length and header checksum stay
// zero, so a test that expects an answer relies on the parser going by the size it is given. Two
// option words, for example, give a first byte of 0x47 and a 28-byte header, with the options left
// as zero bytes.
TBytes Ipv4(uint8_t protocol, const uint8_t (&from)[4], const uint8_t (&to)[4], const TBytes &payload,
            size_t optionWords = 0)
{
    TBytes p(20 + 4 * optionWords, 0);
    p[0] = uint8_t(0x40 | (5 + optionWords));
    p[8] = 64;
    p[9] = protocol;
    std::copy(std::begin(from), std::end(from), p.begin() + 12);
    std::copy(std::begin(to), std::end(to), p.begin() + 16);
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

// Id and sequence go out high byte first. The checksum stays zero, which is wrong for most of
// these messages, so the parsers have to accept them without verifying it. In an error message the
// id and sequence fill the four bytes before the quoted packet and are passed as 0.
TBytes Icmp(uint8_t type, uint8_t code, uint16_t id, uint16_t seq, const TBytes &rest = {})
{
    TBytes p{type, code, 0, 0, uint8_t(id >> 8), uint8_t(id), uint8_t(seq >> 8), uint8_t(seq)};
    p.insert(p.end(), rest.begin(), rest.end());
    return p;
}

const uint8_t Me[4] = {10, 0, 0, 2};
const uint8_t Router[4] = {10, 0, 0, 1};
const uint8_t Target[4] = {192, 0, 2, 7};
const uint32_t RouterValue = 0x0100000A;
const uint32_t TargetValue = 0x070200C0;

// A router's ICMP error message quoting our request (id 0x1234, seq 5).
TBytes Report(uint8_t type, uint8_t code, size_t innerOptionWords = 0)
{
    // Without options the report is 20 + 8 + 20 + 8 = 56 bytes. The inner option words lengthen
    // only the quoted IP header, which moves the quoted id and sequence further back.
    const TBytes request = Icmp(8, 0, 0x1234, 5);
    return Ipv4(1, Router, Me, Icmp(type, code, 0, 0, Ipv4(1, Me, Target, request, innerOptionWords)));
}

TBytes TimeExceeded(size_t innerOptionWords = 0)
{
    return Report(11, 0, innerOptionWords);
}

} // namespace

TEST(IcmpPacket, AnEchoRequestCarriesItsIdsAndAValidChecksum)
{
    const auto p = BuildEchoRequest({0xBEEF, 0x0102});
    EXPECT_EQ(p[0], 8);
    EXPECT_EQ(p[4], 0xBE);
    EXPECT_EQ(p[5], 0xEF);
    EXPECT_EQ(p[6], 0x01);
    EXPECT_EQ(p[7], 0x02);
    // Summing a packet together with its own correct checksum yields 0, so this holds without the
    // test computing the expected value.
    EXPECT_EQ(InternetChecksum(p.data(), p.size()), 0);
}

TEST(IcmpPacket, AnEchoRequestWithDataHasItsLengthAndAValidChecksum)
{
    for (const size_t data : {size_t(0), size_t(1), size_t(36), size_t(1472)}) {
        SCOPED_TRACE(data);
        const auto p = BuildEchoRequest({0xBEEF, 0x0102}, data);
        ASSERT_EQ(p.size(), 8 + data);
        EXPECT_EQ(p[0], 8);
        EXPECT_EQ(p[5], 0xEF);
        EXPECT_EQ(p[7], 0x02);
        EXPECT_EQ(InternetChecksum(p.data(), p.size()), 0);
    }
}

TEST(IcmpPacket, ReadsDatagramRepliesAndTheErrorQueuesCopyOfTheRequest)
{
    const TBytes reply = Icmp(0, 0, 7, 9);
    EXPECT_EQ(ParseDatagramReply(reply.data(), reply.size()), (TEchoId{7, 9}));
    const TBytes request = Icmp(8, 0, 7, 9);
    EXPECT_EQ(ParseErrorQueuePayload(request.data(), request.size()), (TEchoId{7, 9}));

    // The same bytes are a valid error queue payload above: only the type, 8 against 0, decides
    // which of the two readers takes them.
    const TBytes other = Icmp(8, 0, 7, 9); // not a reply
    EXPECT_FALSE(ParseDatagramReply(other.data(), other.size()));
    EXPECT_FALSE(ParseErrorQueuePayload(reply.data(), reply.size()));
    // Seven bytes end one short of the ICMP header and cut off the low byte of the sequence.
    EXPECT_FALSE(ParseDatagramReply(reply.data(), 7));
    EXPECT_FALSE(ParseErrorQueuePayload(request.data(), 7));
}

TEST(IcmpPacket, ReadsRawEchoRepliesAndReportsAboutOurRequest)
{
    const TBytes reply = Ipv4(1, Target, Me, Icmp(0, 0, 0x1234, 5));
    const auto a = ParseRawPacket(reply.data(), reply.size());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Kind, TIcmpAnswerKind::EchoReply);
    EXPECT_EQ(a->Echo, (TEchoId{0x1234, 5}));
    EXPECT_EQ(a->From, TargetValue);

    // With two option words the quoted header takes 28 bytes, so a reader that assumed 20 would
    // take the id from the wrong place.
    for (size_t options : {0, 2}) {
        const TBytes report = TimeExceeded(options);
        const auto r = ParseRawPacket(report.data(), report.size());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->Kind, TIcmpAnswerKind::TimeExceeded);
        EXPECT_EQ(r->Echo, (TEchoId{0x1234, 5}));
        EXPECT_EQ(r->From, RouterValue);
        // The sender comes from the outer header and the destination from the quoted one, so the
        // two differ for a router's report.
        EXPECT_EQ(r->Destination, TargetValue);
    }
}

// The datagram socket reads the type beside its error queue's payload, the
// raw socket inside the packet: both take the same messages as answers.
TEST(IcmpPacket, OnlyTimeExceededAndUnreachableAreAnswersOnBothSocketKinds)
{
    struct {
        uint8_t type, code;
        std::optional<TIcmpAnswerKind> kind;
    } const cases[] = {
        {11, 0, TIcmpAnswerKind::TimeExceeded},
        {11, 1, TIcmpAnswerKind::TimeExceeded}, // reassembly time exceeded
        {3, 0, TIcmpAnswerKind::Unreachable},   // network
        {3, 1, TIcmpAnswerKind::Unreachable},   // host
        {3, 3, TIcmpAnswerKind::Unreachable},   // port: from the target itself
        {3, 13, TIcmpAnswerKind::Unreachable},  // administratively prohibited
        {5, 1, std::nullopt},                   // redirect for the host
        {4, 0, std::nullopt},                   // source quench
        {12, 0, std::nullopt},                  // parameter problem
        {8, 0, std::nullopt},                   // an echo request is no report
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ReportKind(c.type), c.kind) << int(c.type);
        const TBytes report = Report(c.type, c.code);
        const auto raw = ParseRawPacket(report.data(), report.size());
        // Comparing optionals checks both directions at once: a refused type must give no answer,
        // and an accepted one must give the right kind.
        EXPECT_EQ(raw ? std::optional(raw->Kind) : std::nullopt, c.kind) << int(c.type) << "/" << int(c.code);
        if (raw) {
            EXPECT_EQ(raw->Echo, (TEchoId{0x1234, 5}));
            EXPECT_EQ(raw->From, RouterValue);
            EXPECT_EQ(raw->Destination, TargetValue);
            EXPECT_EQ(raw->Code, c.code); // the path monitor tells the kinds of unreachable by it
        }
    }
}

TEST(IcmpPacket, IgnoresRawPacketsThatAreNotAboutAnEchoRequest)
{
    const TBytes udp = Ipv4(17, Router, Me, Icmp(0, 0, 1, 1));
    const TBytes request = Ipv4(1, Me, Target, Icmp(8, 0, 1, 1)); // our own, looped back
    const TBytes redirect = Ipv4(1, Router, Me, Icmp(5, 0, 0, 0, Ipv4(1, Me, Target, Icmp(8, 0, 1, 1))));
    const TBytes aboutUdp = Ipv4(1, Router, Me, Icmp(11, 0, 0, 0, Ipv4(17, Me, Target, Icmp(8, 0, 1, 1))));
    const TBytes aboutReply = Ipv4(1, Router, Me, Icmp(3, 1, 0, 0, Ipv4(1, Me, Target, Icmp(0, 0, 1, 1))));
    TBytes badVersion = Ipv4(1, Target, Me, Icmp(0, 0, 1, 1));
    badVersion[0] = 0x65;
    TBytes shortHeader = badVersion;
    shortHeader[0] = 0x44; // header length 16 bytes
    for (const TBytes *p : std::initializer_list<const TBytes *>{&udp, &request, &redirect, &aboutUdp, &aboutReply,
                                                                 &badVersion, &shortHeader})
        EXPECT_FALSE(ParseRawPacket(p->data(), p->size()));
}

TEST(IcmpPacket, EveryTruncationOfAReportIsRefused)
{
    const TBytes report = TimeExceeded(1);
    for (size_t size = 0; size < report.size(); ++size) {
        // Each prefix gets a buffer of its own instead of a smaller size over the full report, so
        // that a read past the end leaves the vector and a sanitizer can notice it. The report is
        // 60 bytes, and even at 59 the last byte of the quoted sequence is missing.
        const TBytes cut(report.begin(), report.begin() + std::ptrdiff_t(size));
        EXPECT_FALSE(ParseRawPacket(cut.data(), cut.size())) << size;
    }
}

TEST(IcmpSocket, AnAnswerIsTimedWhenTheKernelTookItInNotWhenItIsRead)
{
    using namespace std::chrono;
    const auto message = [](system_clock::time_point at, std::vector<char> &control) {
        control.assign(CMSG_SPACE(sizeof(timespec)), 0);
        msghdr msg{};
        msg.msg_control = control.data();
        msg.msg_controllen = control.size();
        cmsghdr *c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_TIMESTAMPNS;
        c->cmsg_len = CMSG_LEN(sizeof(timespec));
        const auto since = at.time_since_epoch();
        const timespec stamp{time_t(duration_cast<seconds>(since).count()),
                             long(duration_cast<nanoseconds>(since % seconds(1)).count())};
        std::memcpy(CMSG_DATA(c), &stamp, sizeof stamp);
        return msg;
    };
    std::vector<char> control;
    // Taken in 300 ms ago, read now: 300 ms earlier on the steady clock.
    // The two clocks are read one after the other, here and in the code, so
    // the result may be off by the time between two reads (and the wall
    // clock may be slewed): a millisecond either way.
    const auto before = steady_clock::now();
    const auto stamped = ReceivedAt(message(system_clock::now() - milliseconds(300), control));
    const auto after = steady_clock::now();
    EXPECT_GE(stamped, before - milliseconds(301));
    EXPECT_LE(stamped, after - milliseconds(299));
    // A stamp ahead of the clock (the clock set back meanwhile) or none at
    // all: the time of reading.
    const auto ahead = ReceivedAt(message(system_clock::now() + hours(1), control));
    EXPECT_GE(ahead, after);
    msghdr none{};
    EXPECT_GE(ReceivedAt(none), after);
}
