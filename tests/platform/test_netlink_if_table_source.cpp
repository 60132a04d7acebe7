// The kernel's interface tables, read in namespaces of the test's own.

#include "DisplayText.h"
#include "FakeIfTableSource.h"
#include "LanMonBase.h"
#include "NetlinkIfTableSource.h"
#include "NetworkNamespace.h"
#include "QStringPrinter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

class NetlinkTables : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!RunningAsRoot())
            GTEST_SKIP() << "needs root to make network namespaces (CI runs as root)";
    }

    // Every connection the monitor lists, by interface name.
    static std::map<QString, TLanMonConnectionInfo> Connections(TNetworkNamespace &ns)
    {
        ns.Enter();
        TNetlinkIfTableSource source;
        TLanMonitor monitor(source);
        monitor.Refresh();
        auto result = Listed(monitor);
        ns.Leave();
        return result;
    }

    static std::map<QString, TLanMonConnectionInfo> Listed(const TLanMonitor &monitor)
    {
        std::map<QString, TLanMonConnectionInfo> result;
        for (int i = 0; i < monitor.GetCount(); ++i) {
            TLanMonConnectionInfo info;
            if (monitor.GetConnectionInfo(i, info))
                result[info.Description] = info;
        }
        return result;
    }

    // Waits until the link is up (carrier and all) or until it is not: the
    // kernel settles a link's state on a work queue a little after the change
    // that causes it.
    static bool WaitLinkUp(const TNetworkNamespace &ns, const std::string &dev, bool up)
    {
        for (int i = 0; i < 100; ++i) {
            const QJsonArray links =
                QJsonDocument::fromJson(QByteArray::fromStdString(ns.Output("ip -j link show dev " + dev))).array();
            const QString state = links.isEmpty() ? QString() : links[0].toObject()["operstate"].toString();
            if ((state == "UP") == up && state != "UNKNOWN")
                return true;
            usleep(50 * 1000);
        }
        return false;
    }
};

TEST_F(NetlinkTables, LoopbackIsAConnectionWithAZeroHardwareAddress)
{
    TNetworkNamespace ns("lo");
    const auto c = Connections(ns);
    ASSERT_EQ(c.size(), 1u);
    const TLanMonConnectionInfo &lo = c.at("lo");
    EXPECT_EQ(IpToStr(lo.Address), "127.0.0.1");
    EXPECT_EQ(lo.TypeName, "Loopback");
    EXPECT_EQ(lo.MacText, "00-00-00-00-00-00");
    EXPECT_EQ(lo.Mtu, 65536u);
}

TEST_F(NetlinkTables, VethLinksShowTheirAddressMtuMacAndSpeed)
{
    TNetworkNamespace ns("veth");
    ASSERT_EQ(ns.Exec("ip link add va type veth peer name vb"), 0);
    ASSERT_EQ(ns.Exec("ip link add vc type veth peer name vd"), 0);
    ns.Exec("ip link set va address 02:1a:2b:3c:4d:5e mtu 1400 up");
    ns.Exec("ip link set vb up");
    ns.Exec("ip addr add 10.9.0.1/24 dev va");
    ns.Exec("ip addr add 10.8.0.7/24 dev va"); // second address: lower, so it wins
    ns.Exec("ip addr add 10.9.1.1/24 dev vc"); // an address on a link that is down: no connection
    // vb and vd have no address: no connection.
    ASSERT_TRUE(WaitLinkUp(ns, "va", true));

    const auto c = Connections(ns);
    EXPECT_EQ(c.count("vb"), 0u);
    EXPECT_EQ(c.count("vd"), 0u);
    ASSERT_EQ(c.count("va"), 1u);
    const TLanMonConnectionInfo &va = c.at("va");
    EXPECT_EQ(IpToStr(va.Address), "10.8.0.7");
    EXPECT_EQ(va.TypeName, "Ethernet");
    EXPECT_EQ(va.MacText, "02-1A-2B-3C-4D-5E");
    EXPECT_EQ(va.Mtu, 1400u);
    EXPECT_EQ(va.SpeedText, "9.31 Gb/sec"); // veth says 10000 Mb/s
    EXPECT_EQ(c.count("vc"), 0u);
}

TEST_F(NetlinkTables, ByteCountersMatchIproute2AfterKnownTraffic)
{
    TNetworkNamespace a("tra");
    TNetworkNamespace b("trb");
    ASSERT_EQ(a.Exec("ip link add va type veth peer name vb netns " + b.Name()), 0);
    a.Exec("ip addr add 10.7.0.1/24 dev va");
    a.Exec("ip link set va up");
    b.Exec("ip addr add 10.7.0.2/24 dev vb");
    b.Exec("ip link set vb up");
    ASSERT_TRUE(WaitLinkUp(a, "va", true));

    // 200 datagrams of 1000 bytes from a to b.
    a.Enter();
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(s, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    inet_pton(AF_INET, "10.7.0.2", &to.sin_addr);
    const std::string payload(1000, 'k');
    for (int i = 0; i < 200; ++i)
        sendto(s, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    close(s);
    a.Leave();
    usleep(200 * 1000);

    const auto c = Connections(a);
    const QJsonArray links = QJsonDocument::fromJson(QByteArray::fromStdString(a.Output("ip -s -j link show va"))).array();
    ASSERT_EQ(links.size(), 1);
    const QJsonObject stats = links[0].toObject()["stats64"].toObject();
    ASSERT_EQ(c.count("va"), 1u);
    const TLanMonConnectionInfo &va = c.at("va");
    EXPECT_EQ(va.OutOctets, stats["tx"].toObject()["bytes"].toInteger());
    EXPECT_EQ(va.InOctets, stats["rx"].toObject()["bytes"].toInteger());
    EXPECT_EQ(va.OutPackets, static_cast<uint32_t>(stats["tx"].toObject()["packets"].toInteger()));
    EXPECT_GE(va.OutOctets, 200 * 1000);
}

// Multicast packets are a part of the packets received, not more of them,
// and each count is its own field's. A veth counts no multicast, so the
// multicast arrives through a macvlan on it, which does, as most drivers do.
TEST_F(NetlinkTables, PacketCountsMatchIproute2AfterMulticastArrives)
{
    TNetworkNamespace a("mca");
    TNetworkNamespace b("mcb");
    ASSERT_EQ(a.Exec("ip link add va type veth peer name vb netns " + b.Name()), 0);
    a.Exec("ip link set va up");
    ASSERT_EQ(a.Exec("ip link add mv link va type macvlan mode bridge"), 0);
    a.Exec("ip addr add 10.7.1.1/24 dev mv");
    a.Exec("ip link set mv up");
    b.Exec("ip addr add 10.7.1.2/24 dev vb");
    b.Exec("ip link set vb up");
    ASSERT_TRUE(WaitLinkUp(a, "mv", true));

    // 30 datagrams to all hosts on the link, 10 to the macvlan's address.
    b.Enter();
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(s, 0);
    in_addr from{};
    inet_pton(AF_INET, "10.7.1.2", &from);
    ASSERT_EQ(setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, &from, sizeof from), 0);
    const std::string payload(100, 'm');
    const auto sendTo = [&](const char *address, int count) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(9);
        inet_pton(AF_INET, address, &to.sin_addr);
        for (int i = 0; i < count; ++i)
            sendto(s, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    };
    sendTo("224.0.0.1", 30);
    sendTo("10.7.1.1", 10);
    close(s);
    b.Leave();
    usleep(200 * 1000);

    const auto c = Connections(a);
    const QJsonArray links = QJsonDocument::fromJson(QByteArray::fromStdString(a.Output("ip -s -j link show mv"))).array();
    ASSERT_EQ(links.size(), 1);
    const QJsonObject rx = links[0].toObject()["stats64"].toObject()["rx"].toObject();
    const QJsonObject tx = links[0].toObject()["stats64"].toObject()["tx"].toObject();
    ASSERT_GE(rx["multicast"].toInteger(), 30) << "the kernel counted no multicast: nothing to compare";
    ASSERT_EQ(c.count("mv"), 1u);
    const TLanMonConnectionInfo &mv = c.at("mv");
    EXPECT_EQ(mv.InPackets, static_cast<uint32_t>(rx["packets"].toInteger()));
    EXPECT_EQ(mv.OutPackets, static_cast<uint32_t>(tx["packets"].toInteger()));
    EXPECT_EQ(mv.InOctets, rx["bytes"].toInteger());
    EXPECT_EQ(mv.InErrors, static_cast<uint32_t>(rx["errors"].toInteger()));
    EXPECT_EQ(mv.OutErrors, static_cast<uint32_t>(tx["errors"].toInteger()));
}

// A link is a connection only while it is up: a veth whose peer is down has
// no carrier, and a link set down keeps its address but carries nothing. One
// monitor follows the link through each change, as the program's does.
TEST_F(NetlinkTables, LinkIsAConnectionOnlyWhileItIsUp)
{
    TNetworkNamespace ns("updown");
    ASSERT_EQ(ns.Exec("ip link add va type veth peer name vb"), 0);
    ns.Exec("ip addr add 10.6.0.1/24 dev va");
    const struct {
        const char *change;
        bool listed;
    } steps[] = {
        {"ip link set va up", false}, // its peer vb is down
        {"ip link set vb up", true},
        {"ip link set vb down", false},
        {"ip link set vb up", true},
        {"ip link set va down", false}, // down with its address still on
        {"ip link set va up", true},
    };
    ns.Enter();
    TNetlinkIfTableSource source;
    TLanMonitor monitor(source);
    for (const auto &step : steps) {
        SCOPED_TRACE(step.change);
        ASSERT_EQ(ns.Exec(step.change), 0);
        ASSERT_TRUE(WaitLinkUp(ns, "va", step.listed));
        monitor.Refresh();
        const auto c = Listed(monitor);
        EXPECT_EQ(c.count("va"), step.listed ? 1u : 0u);
        EXPECT_EQ(c.count("lo"), 1u);
        if (step.listed && c.count("va")) {
            EXPECT_EQ(IpToStr(c.at("va").Address), "10.6.0.1");
        }
    }
    ns.Leave();
}

TEST_F(NetlinkTables, AddressTableIsSortedInDottedOrder)
{
    TNetworkNamespace ns("sort");
    ns.Exec("ip link add va type veth peer name vb");
    ns.Exec("ip addr add 192.168.5.1/24 dev va");
    ns.Exec("ip addr add 10.200.0.1/24 dev vb");
    ns.Exec("ip addr add 10.3.0.1/24 dev va");
    ns.Exec("ip link set va up");
    ns.Exec("ip link set vb up");
    ASSERT_TRUE(WaitLinkUp(ns, "va", true));
    ASSERT_TRUE(WaitLinkUp(ns, "vb", true));
    ns.Enter();
    TNetlinkIfTableSource source;
    const auto rows = source.ReadIpAddrTable();
    ns.Leave();
    ASSERT_TRUE(rows) << rows.Error().Text();
    std::vector<QString> order;
    for (const auto &r : *rows)
        order.push_back(IpToStr(r.Addr));
    EXPECT_EQ(order, (std::vector<QString>{"10.3.0.1", "10.200.0.1", "127.0.0.1", "192.168.5.1"}));
}

} // namespace
