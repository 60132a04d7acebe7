// The interface monitor on fixed tables.

#include "lanmon/DisplayText.h"
#include "tests/fakes/FakeIfTableSource.h"
#include "lanmon/LanMonBase.h"
#include "tests/fakes/QStringPrinter.h"

#include <gtest/gtest.h>

using namespace kelvora;
using namespace kelvora::testing;

TEST(LanMonitor, AnInterfaceWithoutAddressGetsNoConnectionButKeepsItsRow)
{
    TFakeIfTableSource source;
    // GetConnectionInfo takes a position in this list, while addresses are matched by interface
    // index. Position 1 is eth0 with index 2, which has no address; its row must stay, or eth1
    // would move up from position 2.
    source.Links = {Row(1, "lo", IF_TYPE_SOFTWARE_LOOPBACK), Row(2, "eth0"), Row(3, "eth1")};
    source.AddAddress(1, "127.0.0.1");
    source.AddAddress(3, "192.168.0.10");
    TLanMonitor monitor(source);
    monitor.Refresh();
    ASSERT_EQ(monitor.GetCount(), 3);

    TLanMonConnectionInfo info;
    ASSERT_TRUE(monitor.GetConnectionInfo(0, info));
    EXPECT_EQ(IpToStr(info.Address), "127.0.0.1");
    EXPECT_FALSE(monitor.GetConnectionInfo(1, info));
    ASSERT_TRUE(monitor.GetConnectionInfo(2, info));
    EXPECT_EQ(IpToStr(info.Address), "192.168.0.10");
}

TEST(LanMonitor, TheFirstAddressInSortedOrderWins)
{
    TFakeIfTableSource source;
    source.Links = {Row(7, "eth0")};
    source.AddAddress(7, "192.168.1.5");
    source.AddAddress(7, "10.0.0.9");
    source.AddAddress(7, "10.0.0.200");
    TLanMonitor monitor(source);
    monitor.Refresh();
    TLanMonConnectionInfo info;
    ASSERT_TRUE(monitor.GetConnectionInfo(0, info));
    EXPECT_EQ(IpToStr(info.Address), "10.0.0.9");
}

TEST(LanMonitor, AnAddressOfZeroCountsLikeAnyOther)
{
    TFakeIfTableSource source;
    source.Links = {Row(4, "eth0")};
    // An interface has an address when the table has a row for it. Zero therefore cannot serve as
    // a mark for "no address".
    source.AddAddress(4, "0.0.0.0");
    TLanMonitor monitor(source);
    monitor.Refresh();
    TLanMonConnectionInfo info;
    ASSERT_TRUE(monitor.GetConnectionInfo(0, info));
    EXPECT_EQ(IpToStr(info.Address), "0.0.0.0");
}

TEST(LanMonitor, ARowIsFilledWholeFromTheTables)
{
    TFakeIfTableSource source;
    TIfRow row = Row(5, "eth0");
    row.Mtu = 9000;
    row.Speed = 10000000000ULL;
    row.InOctets = 5000000000ULL; // past 32 bits: kept whole
    row.OutOctets = 1536;
    // Together with the 2 below this makes 0x100000001, whose low 32 bits are the 1 expected in
    // InPackets.
    row.InUcastPkts = 0xFFFFFFFFULL;
    row.InNUcastPkts = 2; // the packet sum wraps like the 32-bit count it is
    row.OutUcastPkts = 10;
    row.OutNUcastPkts = 2;
    row.InErrors = 3;
    row.OutErrors = 4;
    source.Links = {row};
    source.AddAddress(5, "10.1.2.3");
    TLanMonitor monitor(source);
    monitor.Refresh();

    TLanMonConnectionInfo info;
    ASSERT_TRUE(monitor.GetConnectionInfo(0, info));
    EXPECT_EQ(info.TypeName, "Ethernet");
    EXPECT_EQ(info.Description, "eth0");
    EXPECT_EQ(info.SpeedText, "9.31 Gb/sec");
    // The last pair is the interface index, which Row puts into the final byte of the address.
    EXPECT_EQ(info.MacText, "00-1A-2B-3C-4D-05");
    EXPECT_EQ(info.Mtu, 9000u);
    EXPECT_EQ(info.InOctets, 5000000000LL);
    EXPECT_EQ(info.OutOctets, 1536);
    EXPECT_EQ(info.InPackets, 1u);
    EXPECT_EQ(info.OutPackets, 12u);
    EXPECT_EQ(info.InErrors, 3u);
    EXPECT_EQ(info.OutErrors, 4u);
    EXPECT_EQ(info.IfIndex, 5u);
}

TEST(LanMonitor, AFailedReadLeavesTheRecordUntouched)
{
    TFakeIfTableSource source;
    source.Links = {Row(1, "eth0"), Row(2, "eth1")};
    source.AddAddress(1, "10.0.0.1");
    TLanMonitor monitor(source);
    monitor.Refresh();

    TLanMonConnectionInfo info;
    // Marker values show whether a refused call wrote anything into the record.
    info.TypeName = "untouched";
    info.Address = 42;
    // In turn: below the range, a row without an address, one past the last row, and far outside.
    for (int index : {-1, 1, 2, 1000}) {
        EXPECT_FALSE(monitor.GetConnectionInfo(index, info)) << index;
        EXPECT_EQ(info.TypeName, "untouched");
        EXPECT_EQ(info.Address, 42u);
    }
}

TEST(LanMonitor, UnreadableTablesGiveNoConnections)
{
    TFakeIfTableSource source;
    source.Links = {Row(1, "eth0")};
    source.AddAddress(1, "10.0.0.1");
    TLanMonitor monitor(source);

    // Without the link table there are no rows at all, even though the address read would succeed.
    source.IfResult = 13; // EACCES
    monitor.Refresh();
    EXPECT_EQ(monitor.GetCount(), 0);

    source.IfResult = 0;
    // A failed address read costs only the addresses: the row is still counted, but it gives no
    // connection.
    source.AddrResult = 13;
    monitor.Refresh();
    ASSERT_EQ(monitor.GetCount(), 1);
    TLanMonConnectionInfo info;
    EXPECT_FALSE(monitor.GetConnectionInfo(0, info));
}

TEST(LanMonitor, EachRefreshReadsTheAddressTableOnce)
{
    TFakeIfTableSource source;
    for (uint32_t i = 1; i <= 50; ++i) {
        source.Links.push_back(Row(i, "veth" + std::to_string(i)));
        source.Addresses.push_back({Ip("10.0.0.1") + (i << 24), i});
    }
    TLanMonitor monitor(source);
    monitor.Refresh();
    TLanMonConnectionInfo info;
    for (int i = 0; i < monitor.GetCount(); ++i)
        ASSERT_TRUE(monitor.GetConnectionInfo(i, info));
    // Counted after fifty lookups, so neither the constructor nor GetConnectionInfo reads the
    // tables; the one Refresh serves them all.
    EXPECT_EQ(source.IfReads, 1);
    EXPECT_EQ(source.AddrReads, 1);
}

TEST(LanMonitor, TextsAndAddressesFollowChangesBetweenPolls)
{
    // The same index, between polls: renamed, sped up, given a new hardware
    // address and a new IP address; then taken by another kind of link.
    TFakeIfTableSource source;
    source.Links = {Row(3, "eth0")};
    source.Links[0].Speed = 100000000;
    source.AddAddress(3, "10.0.0.1");
    TLanMonitor monitor(source);
    monitor.Refresh();
    TLanMonConnectionInfo info;
    ASSERT_TRUE(monitor.GetConnectionInfo(0, info));
    EXPECT_EQ(info.SpeedText, "95.37 Mb/sec");

    // The index stays 3 through all these changes, so texts kept from an earlier poll under that
    // index alone would be stale here.
    source.Links[0].Descr = "lan0";
    source.Links[0].Speed = 1000000000;
    source.Links[0].PhysAddr[5] = 0xEE;
    source.Addresses = {};
    source.AddAddress(3, "10.0.0.2");
    monitor.Refresh();
    ASSERT_TRUE(monitor.GetConnectionInfo(0, info));
    EXPECT_EQ(info.Description, "lan0");
    EXPECT_EQ(info.SpeedText, "953.67 Mb/sec");
    EXPECT_EQ(info.MacText, "00-1A-2B-3C-4D-EE");
    EXPECT_EQ(IpToStr(info.Address), "10.0.0.2");

    // The address row for index 3 is left in place, so the new link still gives a connection.
    source.Links = {Row(3, "lo", IF_TYPE_SOFTWARE_LOOPBACK)};
    // Row has filled in the hardware address bytes, but a length of 0 must make them count for
    // nothing, hence the zero pairs below.
    source.Links[0].PhysAddrLen = 0;
    monitor.Refresh();
    ASSERT_TRUE(monitor.GetConnectionInfo(0, info));
    EXPECT_EQ(info.TypeName, "Loopback");
    EXPECT_EQ(info.MacText, "00-00-00-00-00-00");

    // The address found by the last poll must not outlive its row in the table.
    source.Addresses = {};
    monitor.Refresh();
    EXPECT_FALSE(monitor.GetConnectionInfo(0, info));
}
