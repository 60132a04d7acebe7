// Kernel messages recorded on a real kernel, read as the source reads them.

#include "tests/platform/NetlinkFixtures.h"
#include "platform/system/NetlinkMessages.h"
#include "platform/interfaces/Ipv4Address.h"

#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

using namespace kelvora;
using kelvora::testing::RecordedMessage;

namespace {

// Runs recorded netlink messages through the parsers and checks the decoded fields, then builds
// answer buffers by hand to check how ScanReplies walks them. The shortcut here loads a recording
// by name, reports an empty one and hands back the parse result, so a refused message shows as an
// empty optional. The link, address, counter and ethtool recordings refer to the same veth, so the
// index from "link_veth_up" is the reference the other tests compare with. AppendMessage,
// StatsBody and ErrorBody supply the parts for the TScanCase table, whose rows go through one loop
// at the end.
std::optional<TLinkMessage> Link(const std::string &name)
{
    const auto bytes = RecordedMessage(name);
    EXPECT_FALSE(bytes.empty()) << name;
    return ParseLinkMessage(bytes.data(), bytes.size());
}

TEST(NetlinkMessages, AVethThatIsUpGivesItsWholeDescription)
{
    const auto va = Link("link_veth_up");
    // An assertion rather than an expectation: the lines below dereference the optional, which is
    // undefined when it is empty.
    ASSERT_TRUE(va);
    EXPECT_FALSE(va->Removed);
    EXPECT_EQ(va->Name, "va");
    EXPECT_EQ(va->Mtu, 1400u);
    EXPECT_EQ(va->HardwareType, ARPHRD_ETHER);
    EXPECT_TRUE(va->Flags & IFF_UP);
    EXPECT_EQ(va->OperState, IF_OPER_UP);
    // The length must be settled before the memcmp, which reads six bytes whatever the parser
    // reported.
    ASSERT_EQ(va->AddressLength, 6u);
    const uint8_t mac[6] = {0x02, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    EXPECT_EQ(std::memcmp(va->Address, mac, 6), 0);
}

TEST(NetlinkMessages, LinkStatesAsTheKernelAnnouncesThem)
{
    const auto lo = Link("link_loopback");
    ASSERT_TRUE(lo);
    EXPECT_EQ(lo->Name, "lo");
    EXPECT_EQ(lo->HardwareType, ARPHRD_LOOPBACK);
    EXPECT_EQ(lo->OperState, IF_OPER_UNKNOWN); // what loopback always reports

    const auto noCarrier = Link("link_veth_no_carrier");
    ASSERT_TRUE(noCarrier);
    // IFF_UP is what the administrator asked for and OperState is what the link can do, so the two
    // may disagree. Here the interface is set up but cannot carry traffic.
    EXPECT_TRUE(noCarrier->Flags & IFF_UP);
    EXPECT_EQ(noCarrier->OperState, IF_OPER_LOWERLAYERDOWN); // its peer went down

    const auto removed = Link("link_veth_removed");
    ASSERT_TRUE(removed);
    // A removal is parsed like any other link message, with only the flag and the index needed to
    // find the link announced earlier.
    EXPECT_TRUE(removed->Removed);
    EXPECT_EQ(removed->Index, Link("link_veth_up")->Index);
}

// Link() reports an empty recording by itself, so the refusal expected here comes from what the
// message holds and not from a lack of bytes.
TEST(NetlinkMessages, ABridgePortMessageSaysNothingOfTheLink)
{
    // Same message type as a link's, announced when a link joins a bridge;
    // taken for the link it would replace its state.
    EXPECT_FALSE(Link("link_bridge_port"));
}

TEST(NetlinkMessages, AnIpv4AddressAddedAndRemoved)
{
    // Both recordings carry the same address, so Removed is the field that must differ. Deduction
    // turns the string literals into const char*, which gives both pairs one type although the
    // names differ in length.
    for (const auto &[name, removed] : {std::pair{"address_veth", false}, std::pair{"address_veth_removed", true}}) {
        const auto bytes = RecordedMessage(name);
        const auto address = ParseAddressMessage(bytes.data(), bytes.size());
        ASSERT_TRUE(address) << name;
        EXPECT_EQ(address->Removed, removed) << name;
        // Written in reading order, 10.9.0.1. Ipv4FromOctets makes the value to compare, so the
        // test assumes no byte order of its own.
        const uint8_t octets[4] = {10, 9, 0, 1};
        EXPECT_EQ(address->Address, Ipv4FromOctets(octets)) << name;
        EXPECT_EQ(address->PrefixLength, 24) << name;
        EXPECT_EQ(address->Index, Link("link_veth_up")->Index) << name;
    }
}

TEST(NetlinkMessages, CountersReadTheSameFromTheOldAndTheNewBlockSize)
{
    // Two recordings of the same counters. Newer kernels append fields at the end of the block, so
    // the offsets of the older fields do not move.
    const auto current = RecordedMessage("stats_veth");
    const auto old = RecordedMessage("stats_veth_192");
    const auto a = ParseStatsMessage(current.data(), current.size());
    const auto b = ParseStatsMessage(old.data(), old.size());
    ASSERT_TRUE(a);
    ASSERT_TRUE(b) << "a 192-byte block, as kernels before 5.19 send it";
    EXPECT_EQ(a->Index, Link("link_veth_up")->Index);
    EXPECT_GT(a->Counters.TxPackets, 0u);
    // A packet is longer than one byte, so with some traffic the byte count must exceed the packet
    // count. This catches the two fields being swapped, which the comparison of the two blocks
    // below would miss.
    EXPECT_GT(a->Counters.TxBytes, a->Counters.TxPackets);
    for (const auto &[x, y] :
         {std::pair{a->Counters.RxBytes, b->Counters.RxBytes}, std::pair{a->Counters.TxBytes, b->Counters.TxBytes},
          std::pair{a->Counters.RxPackets, b->Counters.RxPackets},
          std::pair{a->Counters.TxPackets, b->Counters.TxPackets},
          std::pair{a->Counters.Multicast, b->Counters.Multicast}})
        EXPECT_EQ(x, y);
}

TEST(NetlinkMessages, ABlockShorterThanTheOldSizeIsNotRead)
{
    // The fill value does not matter, as only the length is judged. The counters are 64 bits wide,
    // so taking off 8 bytes leaves a block exactly one counter short.
    std::vector<uint8_t> block(LinkStats64MinSize, 0xAB);
    EXPECT_TRUE(ParseLinkStats64(block.data(), block.size()));
    EXPECT_FALSE(ParseLinkStats64(block.data(), block.size() - 8));
}

TEST(NetlinkMessages, EthtoolTellsTheVethSpeedAndItsFamily)
{
    const auto modes = RecordedMessage("linkmodes_veth");
    const auto speed = ParseLinkModesMessage(modes.data(), modes.size());
    ASSERT_TRUE(speed);
    EXPECT_EQ(speed->Index, Link("link_veth_up")->Index);
    // 10000 Mb/s times 1,000,000 is 10,000,000,000 bits per second. That is above 4,294,967,295,
    // so Speed has to be wider than 32 bits.
    EXPECT_EQ(speed->Speed, 10000000000u); // veth says 10000 Mb/s
    const auto family = RecordedMessage("family_ethtool");
    const auto id = ParseFamilyId(family.data(), family.size());
    ASSERT_TRUE(id);
    // The kernel hands out generic netlink family numbers at run time, so only the lower bound can
    // be checked and not a fixed number.
    EXPECT_GE(*id, GENL_MIN_ID);
}

TEST(NetlinkMessages, EveryReaderRefusesAMessageCutShort)
{
    for (const char *name : {"link_veth_up", "address_veth", "stats_veth", "linkmodes_veth"}) {
        const auto whole = RecordedMessage(name);
        // The header still claims the whole length: the bytes are too few.
        for (size_t size : {size_t(0), size_t(8), size_t(NLMSG_HDRLEN), whole.size() - 4}) {
            // The copy is exactly as long as the cut, so a read past its end leaves the allocation
            // instead of landing on the rest of the recording. At size 0 data() may be null, so a
            // parser has to look at the size first.
            const std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(size));
            EXPECT_FALSE(ParseLinkMessage(cut.data(), cut.size())) << name << " " << size;
            EXPECT_FALSE(ParseAddressMessage(cut.data(), cut.size())) << name << " " << size;
            EXPECT_FALSE(ParseStatsMessage(cut.data(), cut.size())) << name << " " << size;
            EXPECT_FALSE(ParseLinkModesMessage(cut.data(), cut.size())) << name << " " << size;
        }
    }
}

// --- answers to a request ---

// The recorded counters message as part `sequence` of an answer to port
// 77, with `flags`; messages are laid out as the kernel aligns them.
void AppendMessage(std::vector<uint8_t> &buffer, uint16_t type, uint16_t flags, uint32_t sequence,
                   std::vector<uint8_t> body = {})
{
    nlmsghdr header{};
    // The length in the header counts the header and the body but not the padding. A 21-byte body
    // gives 37 here, while the buffer below grows by 40.
    header.nlmsg_len = uint32_t(NLMSG_HDRLEN + body.size());
    header.nlmsg_type = type;
    header.nlmsg_flags = flags;
    header.nlmsg_seq = sequence;
    header.nlmsg_pid = 77;
    // Kept as an offset because the resize may move the storage. The resize also zeroes the
    // padding, and the next message starts at the aligned end.
    const size_t at = buffer.size();
    buffer.resize(at + NLMSG_ALIGN(header.nlmsg_len));
    std::memcpy(buffer.data() + at, &header, sizeof header);
    std::memcpy(buffer.data() + at + NLMSG_HDRLEN, body.data(), body.size());
}

// Drops the recorded header, since AppendMessage writes a new one with the sequence, port and
// flags of the case.
std::vector<uint8_t> StatsBody()
{
    const auto whole = RecordedMessage("stats_veth");
    return {whole.begin() + NLMSG_HDRLEN, whole.end()};
}

// The status is the first int of nlmsgerr, zero or a negative errno. NLMSG_DONE starts its body
// with the same int, so this serves both kinds of message.
std::vector<uint8_t> ErrorBody(int code)
{
    std::vector<uint8_t> body(sizeof(nlmsgerr), 0);
    std::memcpy(body.data(), &code, sizeof code);
    return body;
}

// One buffer and what scanning it must give. `messages` counts the calls to the callback, and
// `error` is a positive errno although the message carries it negated.
struct TScanCase {
    const char *what;
    std::vector<uint8_t> buffer;
    int messages;
    bool finished;
    int error;
    bool interrupted;
    bool malformed;
};

TEST(NetlinkMessages, AnswersAreReadToTheirEndAndJudged)
{
    const auto multi = uint16_t(NLM_F_MULTI);
    std::vector<TScanCase> cases;
    {
        // The end message is not handed to the callback, so three messages in the buffer count as
        // two.
        TScanCase c{"two messages and the end", {}, 2, true, 0, false, false};
        AppendMessage(c.buffer, RTM_NEWSTATS, multi, 5, StatsBody());
        AppendMessage(c.buffer, RTM_NEWSTATS, multi, 5, StatsBody());
        AppendMessage(c.buffer, NLMSG_DONE, multi, 5, ErrorBody(0));
        cases.push_back(c);
    }
    {
        TScanCase c{"a part without the end: more to read", {}, 1, false, 0, false, false};
        AppendMessage(c.buffer, RTM_NEWSTATS, multi, 5, StatsBody());
        cases.push_back(c);
    }
    {
        // The end of request 4 must not finish the scan for request 5. The first two messages are
        // skipped, the third is counted and the fourth finishes.
        TScanCase c{"an earlier request's rest is passed over", {}, 1, true, 0, false, false};
        AppendMessage(c.buffer, RTM_NEWSTATS, multi, 4, StatsBody());
        AppendMessage(c.buffer, NLMSG_DONE, multi, 4, ErrorBody(0));
        AppendMessage(c.buffer, RTM_NEWSTATS, multi, 5, StatsBody());
        AppendMessage(c.buffer, NLMSG_DONE, multi, 5, ErrorBody(0));
        cases.push_back(c);
    }
    {
        // The mark is reported beside the messages and does not stop the scan, so a caller learns
        // only afterwards that what it collected may not fit together.
        TScanCase c{"a dump the kernel marks inconsistent", {}, 2, true, 0, true, false};
        AppendMessage(c.buffer, RTM_NEWSTATS, multi, 5, StatsBody());
        AppendMessage(c.buffer, RTM_NEWSTATS, multi | NLM_F_DUMP_INTR, 5, StatsBody());
        AppendMessage(c.buffer, NLMSG_DONE, multi | NLM_F_DUMP_INTR, 5, ErrorBody(0));
        cases.push_back(c);
    }
    {
        // An error message is a whole answer by itself: it has no multipart flag and no end
        // message follows.
        TScanCase c{"a refusal", {}, 0, true, EBUSY, false, false};
        AppendMessage(c.buffer, NLMSG_ERROR, 0, 5, ErrorBody(-EBUSY));
        cases.push_back(c);
    }
    {
        TScanCase c{"a dump that ends in an error", {}, 1, true, EMSGSIZE, false, false};
        AppendMessage(c.buffer, RTM_NEWSTATS, multi, 5, StatsBody());
        AppendMessage(c.buffer, NLMSG_DONE, multi, 5, ErrorBody(-EMSGSIZE));
        cases.push_back(c);
    }
    {
        // The second header still claims its full length while 10 bytes are gone. The first
        // message is delivered before the damage is noticed.
        TScanCase c{"bytes that end inside a message", {}, 1, false, 0, false, true};
        AppendMessage(c.buffer, RTM_NEWSTATS, multi, 5, StatsBody());
        AppendMessage(c.buffer, RTM_NEWSTATS, multi, 5, StatsBody());
        c.buffer.resize(c.buffer.size() - 10);
        cases.push_back(c);
    }
    for (const TScanCase &c : cases) {
        int messages = 0;
        // The scan looks for sequence 5 and port 77, the values the buffers are built with. The
        // callback gets a message with its header still on, as ParseStatsMessage expects.
        const TReplyScan scan = ScanReplies(c.buffer.data(), c.buffer.size(), 5, 77,
                                            [&](uint16_t type, const uint8_t *message, size_t size) {
                                                ++messages;
                                                EXPECT_EQ(type, RTM_NEWSTATS);
                                                EXPECT_TRUE(ParseStatsMessage(message, size));
                                            });
        EXPECT_EQ(messages, c.messages) << c.what;
        EXPECT_EQ(scan.Finished, c.finished) << c.what;
        EXPECT_EQ(scan.Error, c.error) << c.what;
        EXPECT_EQ(scan.Interrupted, c.interrupted) << c.what;
        EXPECT_EQ(scan.Malformed, c.malformed) << c.what;
    }
}

} // namespace
