// The tables kept from the kernel's announcements, fed with recorded
// messages and with announcements shaped as the kernel sends them.

#include "platform/system/KernelTables.h"
#include "tests/platform/NetlinkFixtures.h"
#include "platform/system/NetlinkMessages.h"
#include "platform/interfaces/Ipv4Address.h"

#include <linux/if.h>
#include <linux/if_arp.h>

#include <gtest/gtest.h>

using namespace kelvora;
using kelvora::testing::RecordedMessage;

namespace {

// Feeds link and address messages to the tables in a chosen order and checks what the queries give
// afterwards. Messages come from recordings run through the real parsers, or are built by hand or
// altered after parsing to get states that were not recorded. Links and addresses are joined by
// interface index, so handmade messages borrow the index of a recorded link. When a recording does
// not parse, the helpers fail the test but hand back an empty message, so the caller never reads
// an empty optional.
TLinkMessage Recorded(const std::string &name)
{
    const auto bytes = RecordedMessage(name);
    const auto link = ParseLinkMessage(bytes.data(), bytes.size());
    EXPECT_TRUE(link) << name;
    return link.value_or(TLinkMessage{});
}

TAddressMessage RecordedAddress(const std::string &name)
{
    const auto bytes = RecordedMessage(name);
    const auto address = ParseAddressMessage(bytes.data(), bytes.size());
    EXPECT_TRUE(address) << name;
    return address.value_or(TAddressMessage{});
}

uint32_t Address(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    const uint8_t octets[4] = {a, b, c, d};
    return Ipv4FromOctets(octets);
}

// The callback stands in for the system's wireless check: it notes each name asked about and says
// yes to names that start with "wl". It writes to FAskedWireless, which is declared before FTables
// and so is built earlier and destroyed later.
class KernelTables : public ::testing::Test {
protected:
    std::vector<std::string> FAskedWireless;
    TKernelTables FTables{[this](const std::string &name) {
        FAskedWireless.push_back(name);
        return name.rfind("wl", 0) == 0;
    }};

    std::vector<uint32_t> Listed()
    {
        std::vector<uint32_t> result;
        for (const TIpAddrRow &row : FTables.ConnectedAddresses())
            result.push_back(row.Addr);
        return result;
    }
};

TEST_F(KernelTables, AnAddressCountsWhileItsLinkIsUpWithACarrier)
{
    const TLinkMessage up = Recorded("link_veth_up");
    FTables.Apply(up);
    FTables.Apply(RecordedAddress("address_veth"));
    EXPECT_EQ(Listed(), std::vector<uint32_t>{Address(10, 9, 0, 1)});

    FTables.Apply(Recorded("link_veth_no_carrier")); // the peer went down
    EXPECT_TRUE(Listed().empty());

    // The address is not announced again, so it can only be listed if the tables kept it, hidden,
    // while the carrier was gone.
    FTables.Apply(up); // and came back
    EXPECT_EQ(Listed(), std::vector<uint32_t>{Address(10, 9, 0, 1)});

    TLinkMessage adminDown = up;
    adminDown.Flags &= ~uint32_t(IFF_UP);
    adminDown.OperState = IF_OPER_DOWN;
    FTables.Apply(adminDown);
    EXPECT_TRUE(Listed().empty());
}

TEST_F(KernelTables, LoopbackCountsWithItsUnknownStateAndNoHardwareAddress)
{
    // Linux reports loopback's operational state as unknown even while it works, so counting only
    // links in IF_OPER_UP would lose 127.0.0.1.
    const TLinkMessage lo = Recorded("link_loopback");
    FTables.Apply(lo);
    FTables.Apply(TAddressMessage{false, lo.Index, Address(127, 0, 0, 1), 8});
    EXPECT_EQ(Listed(), std::vector<uint32_t>{Address(127, 0, 0, 1)});
    const auto *link = FTables.Find(lo.Index);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->Row.Type, IF_TYPE_SOFTWARE_LOOPBACK);
    EXPECT_EQ(link->Row.PhysAddrLen, 0u);
}

TEST_F(KernelTables, AnAnnouncementWithoutSomeAttributesKeepsThem)
{
    FTables.Apply(Recorded("link_veth_up"));
    // Name, MTU, hardware address and operational state stay unset here. The index has to match
    // the first message, or this would be a new link with nothing to keep.
    TLinkMessage bare; // flags only, as in a wireless driver's event
    bare.Index = Recorded("link_veth_up").Index;
    bare.HardwareType = ARPHRD_ETHER;
    bare.Flags = IFF_UP | IFF_RUNNING;
    FTables.Apply(bare);
    const auto *link = FTables.Find(bare.Index);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->Row.Descr, "va");
    EXPECT_EQ(link->Row.Mtu, 1400u);
    EXPECT_EQ(link->Row.PhysAddrLen, 6u);
    EXPECT_EQ(link->OperState, IF_OPER_UP);
}

TEST_F(KernelTables, AddressesFollowTheirAnnouncementsAndDieWithTheirLink)
{
    const TLinkMessage va = Recorded("link_veth_up");
    FTables.Apply(va);
    FTables.Apply(RecordedAddress("address_veth"));
    FTables.Apply(TAddressMessage{false, va.Index, Address(10, 8, 0, 7), 24});
    FTables.Apply(TAddressMessage{false, va.Index, Address(10, 8, 0, 7), 24}); // announced twice
    EXPECT_EQ(Listed(), (std::vector<uint32_t>{Address(10, 8, 0, 7), Address(10, 9, 0, 1)}));

    FTables.Apply(RecordedAddress("address_veth_removed"));
    EXPECT_EQ(Listed(), std::vector<uint32_t>{Address(10, 8, 0, 7)});

    FTables.Apply(Recorded("link_veth_removed"));
    EXPECT_EQ(FTables.Find(va.Index), nullptr);
    EXPECT_TRUE(Listed().empty());
    // Unlike a lost carrier, a removed link takes its addresses with it: a link that comes back
    // under the same index starts with none until they are announced again.
    FTables.Apply(va); // the same index again, as after a move between namespaces
    EXPECT_TRUE(Listed().empty());
}

TEST_F(KernelTables, SpeedsAreAskedForNewLinksAndStateChangesOnly)
{
    const TLinkMessage up = Recorded("link_veth_up");
    FTables.Apply(up);
    // Taking the list also empties it, so the empty result after the next Apply shows that an
    // unchanged message asks for nothing.
    EXPECT_EQ(FTables.TakeStaleSpeeds(), std::vector<uint32_t>{up.Index});
    FTables.Apply(up); // nothing changed: an MTU or name change announces the same state
    EXPECT_TRUE(FTables.TakeStaleSpeeds().empty());
    FTables.Apply(Recorded("link_veth_no_carrier"));
    EXPECT_EQ(FTables.TakeStaleSpeeds(), std::vector<uint32_t>{up.Index});
}

TEST_F(KernelTables, WirelessIsAskedOncePerNewOrRenamedLink)
{
    TLinkMessage link = Recorded("link_veth_up");
    FTables.Apply(link);
    FTables.Apply(link);
    // The renamed link is still the recorded veth in everything but its name, so the wireless type
    // below can only come from the callback's answer.
    link.Name = "wlan0";
    FTables.Apply(link);
    EXPECT_EQ(FAskedWireless, (std::vector<std::string>{"va", "wlan0"}));
    EXPECT_EQ(FTables.Find(link.Index)->Row.Type, IF_TYPE_IEEE80211);
    // A message without a name must not count as a rename; otherwise the earlier answer, and the
    // type that rests on it, could be lost.
    link.Name.reset();
    FTables.Apply(link); // a later announcement keeps the wireless type
    EXPECT_EQ(FTables.Find(link.Index)->Row.Type, IF_TYPE_IEEE80211);
}

} // namespace
