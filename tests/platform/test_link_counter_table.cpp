// The flat table of every link's counters, fed with the recorded counter
// messages of a real kernel, renumbered to stand for a host's many links.

#include "platform/system/LinkCounterTable.h"
#include "tests/platform/NetlinkFixtures.h"
#include "platform/system/NetlinkMessages.h"

#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

using namespace kelvora;
using kelvora::testing::RecordedMessage;

namespace {

// A recorded RTM_NEWSTATS message (200-byte block, or the 192 bytes of
// older kernels) made to speak of link `index` with `rxBytes` received.
class TStatsMessages {
public:
    explicit TStatsMessages(const char *name = "stats_veth")
        : FRecorded(RecordedMessage(name))
    {
        // The block is the message's only attribute, right after the
        // family header.
        FBlock = NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(if_stats_msg)) + NLA_HDRLEN;
    }

    std::vector<uint8_t> Of(uint32_t index, uint64_t rxBytes) const
    {
        std::vector<uint8_t> message = FRecorded;
        std::memcpy(message.data() + NLMSG_HDRLEN + offsetof(if_stats_msg, ifindex), &index, sizeof index);
        std::memcpy(message.data() + FBlock + offsetof(rtnl_link_stats64, rx_bytes), &rxBytes, sizeof rxBytes);
        const auto parsed = ParseStatsMessage(message.data(), message.size());
        EXPECT_TRUE(parsed && parsed->Index == index && parsed->Counters.RxBytes == rxBytes)
            << "the recorded message is not laid out as this test takes it";
        return message;
    }

    const std::vector<uint8_t> &Recorded() const { return FRecorded; }

private:
    std::vector<uint8_t> FRecorded;
    size_t FBlock = 0;
};

TLinkCounterTable::TStored Store(TLinkCounterTable &table, const std::vector<uint8_t> &message)
{
    return table.Store(message.data(), message.size());
}

uint64_t RxBytes(const TLinkCounterTable &table, uint32_t index)
{
    const TLinkCounters *counters = table.Find(index);
    return counters ? counters->RxBytes : ~uint64_t(0);
}

TEST(LinkCounterTable, KeepsWhatTheRecordedMessagesSayForTheCurrentDumpOnly)
{
    for (const char *name : {"stats_veth", "stats_veth_192"}) {
        SCOPED_TRACE(name);
        const auto bytes = RecordedMessage(name);
        const auto parsed = ParseStatsMessage(bytes.data(), bytes.size());
        ASSERT_TRUE(parsed);
        TLinkCounterTable table;
        table.BeginDump();
        const TLinkCounterTable::TStored stored = table.Store(bytes.data(), bytes.size());
        EXPECT_EQ(stored.Index, parsed->Index);
        EXPECT_FALSE(stored.Listed);
        const TLinkCounters *kept = table.Find(parsed->Index);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->RxBytes, parsed->Counters.RxBytes);
        EXPECT_EQ(kept->TxBytes, parsed->Counters.TxBytes);
        EXPECT_EQ(kept->RxPackets, parsed->Counters.RxPackets);
        EXPECT_EQ(kept->TxPackets, parsed->Counters.TxPackets);
        EXPECT_EQ(kept->RxErrors, parsed->Counters.RxErrors);
        EXPECT_EQ(kept->TxErrors, parsed->Counters.TxErrors);
        EXPECT_EQ(kept->Multicast, parsed->Counters.Multicast);
        // A link the next dump leaves out has no counters in it: a row of
        // the last dump's counters would count its traffic twice.
        table.BeginDump();
        EXPECT_EQ(table.Find(parsed->Index), nullptr);
    }
    // What gives no counters stores nothing: a link message, and the
    // counter message cut inside its block.
    TLinkCounterTable table;
    table.BeginDump();
    const auto link = RecordedMessage("link_veth_up");
    EXPECT_EQ(table.Store(link.data(), link.size()).Index, 0u);
    auto cut = RecordedMessage("stats_veth");
    const uint32_t shorter = uint32_t(cut.size() - 16);
    std::memcpy(cut.data(), &shorter, sizeof shorter); // nlmsg_len
    EXPECT_EQ(table.Store(cut.data(), cut.size()).Index, 0u);
    EXPECT_EQ(table.Used(), 0u);
}

// A link that gains an address between polls is listed from the dump of
// that poll on, with that dump's counters; one that loses it is a table
// entry again.
TEST(LinkCounterTable, OnlyListedLinksAreToldAsSuchAndTheirCountersKeepUp)
{
    const TStatsMessages messages;
    TLinkCounterTable table;
    const uint32_t listed[] = {3, 7};
    table.SetListed(listed);
    table.BeginDump();
    std::vector<uint32_t> told;
    for (uint32_t index = 1; index <= 10; ++index)
        if (const auto stored = Store(table, messages.Of(index, 1000 * index)); stored.Listed)
            told.push_back(stored.Index);
    EXPECT_EQ(told, (std::vector<uint32_t>{3, 7}));

    // Link 5 gains an address, link 3 loses its own; link 5's traffic while
    // it had none is in its counters.
    const uint32_t now[] = {5, 7};
    table.SetListed(now);
    table.BeginDump();
    told.clear();
    for (uint32_t index = 1; index <= 10; ++index)
        if (const auto stored = Store(table, messages.Of(index, 2000 * index)); stored.Listed)
            told.push_back(stored.Index);
    EXPECT_EQ(told, (std::vector<uint32_t>{5, 7}));
    EXPECT_EQ(RxBytes(table, 5), 10000u);
    EXPECT_EQ(RxBytes(table, 3), 6000u);
}

// A link removed and another made with its index: the new link's counters
// start again from nought, and the table takes them as they are.
TEST(LinkCounterTable, AnIndexTakenByANewLinkGivesTheNewLinksCounters)
{
    const TStatsMessages messages;
    TLinkCounterTable table;
    const uint32_t listed[] = {42};
    table.SetListed(listed);
    table.BeginDump();
    EXPECT_TRUE(Store(table, messages.Of(42, 900000)).Listed);
    table.BeginDump(); // the link is gone: the dump leaves it out
    EXPECT_EQ(table.Find(42), nullptr);
    table.BeginDump();
    EXPECT_TRUE(Store(table, messages.Of(42, 1200)).Listed);
    EXPECT_EQ(RxBytes(table, 42), 1200u);
}

// A host that grows to thousands of links, with its indexes far apart as
// after months of containers; every link keeps its own counters and the
// listed ones stay listed through every growth of the array.
TEST(LinkCounterTable, GrowsPastItsCapacityKeepingEveryLink)
{
    const TStatsMessages messages;
    TLinkCounterTable table;
    // Polls have gone by; then links gain addresses, and the array grows
    // in the very dump where they come, before the last of them is met.
    for (int dump = 0; dump < 3; ++dump)
        table.BeginDump();
    const uint32_t listed[] = {7, 1000000 + 5 * 4099, 1u << 31};
    table.SetListed(listed);
    const size_t first = table.Capacity();
    std::vector<uint32_t> indexes;
    // Dense ones, and sparse ones that land in the slots of others.
    for (uint32_t i = 1; i <= 1500; ++i) {
        indexes.push_back(i);
        indexes.push_back(1000000 + i * 4099);
    }
    indexes.push_back(1u << 31);
    size_t toldListed = 0;
    for (const uint32_t index : indexes)
        toldListed += Store(table, messages.Of(index, index + 5)).Listed;
    EXPECT_EQ(toldListed, 3u);
    EXPECT_GT(table.Capacity(), first);
    EXPECT_EQ(table.Used(), indexes.size());
    for (const uint32_t index : indexes)
        ASSERT_EQ(RxBytes(table, index), uint64_t(index) + 5) << index;
    EXPECT_EQ(table.Find(1501), nullptr); // never given
}

// Containers come and go for weeks, each with an index of its own: the
// links gone are dropped when the array grows, so it stays the size of the
// links there are, not of every link there ever was.
TEST(LinkCounterTable, LinksGoneForGoodDoNotPileUp)
{
    const TStatsMessages messages;
    TLinkCounterTable table;
    const uint32_t host[] = {1, 2};
    table.SetListed(host);
    uint32_t next = 3;
    for (int round = 0; round < 200; ++round) {
        // Each round a fresh set of 100 container links beside the host's
        // two, and two dumps of them.
        const uint32_t first = next;
        next += 100;
        for (int dump = 0; dump < 2; ++dump) {
            table.BeginDump();
            ASSERT_TRUE(Store(table, messages.Of(1, 11)).Listed);
            ASSERT_TRUE(Store(table, messages.Of(2, 22)).Listed);
            for (uint32_t index = first; index < next; ++index)
                Store(table, messages.Of(index, index));
        }
        for (uint32_t index = first; index < next; index += 33)
            ASSERT_EQ(RxBytes(table, index), index) << "round " << round;
    }
    EXPECT_LE(table.Capacity(), 1024u);
    EXPECT_LE(table.Used(), 512u);
    EXPECT_EQ(RxBytes(table, 1), 11u);
    EXPECT_EQ(RxBytes(table, 2), 22u);
}

} // namespace
