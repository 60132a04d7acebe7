// The kernel's interface tables, read in namespaces of the test's own.

#include "lanmon/DisplayText.h"
#include "tests/fakes/FakeIfTableSource.h"
#include "lanmon/LanMonBase.h"
#include "stats/MonitorSession.h"
#include "platform/system/NetlinkIfTableSource.h"
#include "tests/fakes/NetworkNamespace.h"
#include "tests/fakes/QStringPrinter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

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
    const QJsonArray links =
        QJsonDocument::fromJson(QByteArray::fromStdString(a.Output("ip -s -j link show va"))).array();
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
    const QJsonArray links =
        QJsonDocument::fromJson(QByteArray::fromStdString(a.Output("ip -s -j link show mv"))).array();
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
        {"ip link set vb up", true},  {"ip link set vb down", false},
        {"ip link set vb up", true},  {"ip link set va down", false}, // down with its address still on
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

// The kernel's byte counters of a link, as iproute2 reads them.
std::pair<int64_t, int64_t> KernelBytes(const TNetworkNamespace &ns, const std::string &dev)
{
    const QJsonArray links =
        QJsonDocument::fromJson(QByteArray::fromStdString(ns.Output("ip -s -j link show dev " + dev))).array();
    if (links.isEmpty())
        return {-1, -1};
    const QJsonObject stats = links[0].toObject()["stats64"].toObject();
    return {stats["rx"].toObject()["bytes"].toInteger(), stats["tx"].toObject()["bytes"].toInteger()};
}

// Datagrams of 1000 bytes from namespace `from` to the broadcast address
// of a /24: they reach every link on the wire, with an address or without.
// Waits until link `dev` of namespace `to` has counted them.
void Broadcast(TNetworkNamespace &from, const char *address, int count, const TNetworkNamespace &to,
               const std::string &dev)
{
    const int64_t before = KernelBytes(to, dev).first;
    from.Enter();
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    setsockopt(s, SOL_SOCKET, SO_BROADCAST, &yes, sizeof yes);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(9);
    inet_pton(AF_INET, address, &target.sin_addr);
    const std::string payload(1000, 'b');
    for (int i = 0; i < count; ++i)
        sendto(s, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr *>(&target), sizeof target);
    close(s);
    from.Leave();
    for (int i = 0; i < 100 && KernelBytes(to, dev).first < before + int64_t(count) * 1000; ++i)
        usleep(50 * 1000);
}

// A link that carries traffic while it has no address, the container host's
// many links, is then given one: its record counts from the same base as
// before the poll stopped making rows for such links, everything since it
// came up, as for any interface this run has not counted yet. Taken away
// and given back, it brings the bytes of its time without an address.
TEST_F(NetlinkTables, ALinkThatGainsAnAddressIsCountedFromTheRightBase)
{
    TNetworkNamespace a("gaina");
    TNetworkNamespace b("gainb");
    ASSERT_EQ(a.Exec("ip link add va type veth peer name vb netns " + b.Name()), 0);
    a.Exec("ip link set va up");
    b.Exec("ip addr add 10.5.0.2/24 dev vb");
    b.Exec("ip link set vb up");
    ASSERT_TRUE(WaitLinkUp(a, "va", true));

    a.Enter();
    TNetlinkIfTableSource source;
    TFakeClock clock;
    TMonitorSession session(source, clock);
    a.Leave();
    const auto poll = [&] {
        clock.Tick += 500;
        a.Enter();
        const TMonitorSnapshot snapshot = session.Poll();
        a.Leave();
        return snapshot;
    };
    const auto received = [&] {
        const TTraficStatistic *stat = session.StatisticManager().Find(Ip("10.5.0.1"), clock.Day);
        return stat ? stat->Received : int64_t(-1);
    };

    ASSERT_EQ(poll().size(), 1u) << "only lo";
    Broadcast(b, "10.5.0.255", 50, a, "va");
    ASSERT_EQ(poll().size(), 1u);
    Broadcast(b, "10.5.0.255", 50, a, "va");
    ASSERT_EQ(a.Exec("ip addr add 10.5.0.1/24 dev va"), 0);
    const auto firstListed = poll();
    ASSERT_EQ(firstListed.size(), 2u);
    EXPECT_EQ(received(), KernelBytes(a, "va").first) << "everything since the link came up";
    EXPECT_GE(received(), 100 * 1000);

    Broadcast(b, "10.5.0.255", 20, a, "va");
    ASSERT_EQ(poll().size(), 2u);
    EXPECT_EQ(received(), KernelBytes(a, "va").first);

    // Without its address for a while, with traffic all the same.
    ASSERT_EQ(a.Exec("ip addr del 10.5.0.1/24 dev va"), 0);
    ASSERT_EQ(poll().size(), 1u);
    Broadcast(b, "10.5.0.255", 30, a, "va");
    ASSERT_EQ(poll().size(), 1u);
    ASSERT_EQ(a.Exec("ip addr add 10.5.0.1/24 dev va"), 0);
    ASSERT_EQ(poll().size(), 2u);
    EXPECT_EQ(received(), KernelBytes(a, "va").first) << "the bytes of the time away come back";
}

// A link removed and another made with the same index: the row is the new
// link's, with its own counters from nought, not the old one's.
TEST_F(NetlinkTables, AnIndexTakenAgainGivesTheNewLinksRow)
{
    TNetworkNamespace a("reusea");
    TNetworkNamespace b("reuseb");
    const auto make = [&](const std::string &name) {
        EXPECT_EQ(a.Exec("ip link add " + name + " index 77 type veth peer name vb netns " + b.Name()), 0);
        a.Exec("ip addr add 10.4.0.1/24 dev " + name);
        a.Exec("ip link set " + name + " up");
        b.Exec("ip addr add 10.4.0.2/24 dev vb");
        b.Exec("ip link set vb up");
        EXPECT_TRUE(WaitLinkUp(a, name, true));
    };
    make("old");
    a.Enter();
    TNetlinkIfTableSource source;
    TLanMonitor monitor(source);
    a.Leave();
    const auto listed = [&] {
        a.Enter();
        monitor.Refresh();
        const auto c = Listed(monitor);
        a.Leave();
        return c;
    };
    ASSERT_EQ(listed().count("old"), 1u);
    Broadcast(b, "10.4.0.255", 200, a, "old");
    auto c = listed();
    ASSERT_EQ(c.count("old"), 1u);
    EXPECT_EQ(c.at("old").InOctets, KernelBytes(a, "old").first);
    EXPECT_GE(c.at("old").InOctets, 200 * 1000);

    ASSERT_EQ(a.Exec("ip link del old"), 0);
    EXPECT_EQ(listed().count("old"), 0u);
    make("new");
    Broadcast(b, "10.4.0.255", 3, a, "new");
    c = listed();
    EXPECT_EQ(c.count("old"), 0u);
    ASSERT_EQ(c.count("new"), 1u);
    EXPECT_EQ(c.at("new").IfIndex, 77u);
    EXPECT_EQ(c.at("new").InOctets, KernelBytes(a, "new").first);
    EXPECT_LT(c.at("new").InOctets, 100 * 1000);
}

// The counter requests a poll sent to the kernel: one entry per send, each
// the interface indexes it asked for, 0 for a dump of every link.
using TCounterSends = std::vector<std::vector<uint32_t>>;

// The kernel's own socket, watched on the way out: it notes the counter
// requests, and takes a step of the test's just before the next batch of
// them goes out, as a change that comes between the tables and the counters.
class TWatchedTransport final : public INetlinkTransport {
public:
    TWatchedTransport(TCounterSends &sends, std::function<void()> &beforeCounters)
        : FSends(sends)
        , FBeforeCounters(beforeCounters)
    {}

    TResult<uint32_t> Open(int bus, const std::vector<unsigned> &groups) override { return FKernel->Open(bus, groups); }
    void Close() override { FKernel->Close(); }
    TResult<TNetlinkDatagram> Receive(uint8_t *buffer, size_t size, bool wait) override
    {
        return FKernel->Receive(buffer, size, wait);
    }
    TResult<> Send(const void *request, size_t size) override
    {
        const auto *bytes = static_cast<const uint8_t *>(request);
        std::vector<uint32_t> asked;
        for (size_t at = 0; at + NLMSG_HDRLEN <= size;) {
            nlmsghdr header;
            std::memcpy(&header, bytes + at, sizeof header);
            if (header.nlmsg_len < NLMSG_HDRLEN)
                break;
            if (header.nlmsg_type == RTM_GETSTATS && header.nlmsg_len >= NLMSG_HDRLEN + sizeof(if_stats_msg)) {
                if_stats_msg stats;
                std::memcpy(&stats, bytes + at + NLMSG_HDRLEN, sizeof stats);
                asked.push_back((header.nlmsg_flags & NLM_F_DUMP) == NLM_F_DUMP ? 0 : stats.ifindex);
            }
            at += NLMSG_ALIGN(header.nlmsg_len);
        }
        if (!asked.empty()) {
            FSends.push_back(asked);
            if (FBeforeCounters && asked.front() != 0)
                std::exchange(FBeforeCounters, nullptr)();
        }
        return FKernel->Send(request, size);
    }

private:
    std::unique_ptr<INetlinkTransport> FKernel = KernelNetlinkTransport();
    TCounterSends &FSends;
    std::function<void()> &FBeforeCounters;
};

// Links without an address, both ends in the namespace and up: a
// container host's veth links.
void AddUnaddressedLinks(const TNetworkNamespace &ns, int pairs)
{
    std::string batch;
    for (int i = 0; i < pairs; ++i)
        batch += "link add c" + std::to_string(i) + " type veth peer name p" + std::to_string(i) + "\\n";
    for (int i = 0; i < pairs; ++i)
        batch += "link set c" + std::to_string(i) + " up\\nlink set p" + std::to_string(i) + " up\\n";
    ASSERT_EQ(Shell("printf '" + batch + "' | ip -n " + ns.Name() + " -batch -"), 0);
}

class NetlinkContainerHost : public NetlinkTables {
protected:
    TNetlinkTransports Transports()
    {
        TNetlinkTransports transports;
        transports.Requests = std::make_unique<TWatchedTransport>(sends, beforeCounters);
        return transports;
    }

    // One poll's listed rows in the namespace; fails the test on an error.
    std::vector<TIfRow> Poll(TNetworkNamespace &ns, TNetlinkIfTableSource &source)
    {
        std::vector<TIfRow> rows;
        ns.Enter();
        const auto read = source.ReadListableIfTable(rows);
        ns.Leave();
        EXPECT_TRUE(read) << read.Error().Text();
        return rows;
    }

    static std::vector<std::string> Names(const std::vector<TIfRow> &rows)
    {
        std::vector<std::string> names;
        for (const TIfRow &row : rows)
            names.push_back(row.Descr);
        return names;
    }

    TCounterSends sends;
    std::function<void()> beforeCounters;
};

// Many links without an address and a few with one: the poll lists exactly
// the addressed ones, with the counters the kernel gives iproute2, in the
// order the counter dump gives them, and asks the kernel for their counters
// alone, all in one send.
TEST_F(NetlinkContainerHost, ListsTheAddressedLinksWithTheKernelsCounters)
{
    TNetworkNamespace a("hosta");
    TNetworkNamespace b("hostb");
    AddUnaddressedLinks(a, 30);
    const std::vector<std::string> addressed = {"va1", "va2", "va3"};
    for (int i = 1; i <= 3; ++i) {
        const std::string n = std::to_string(i);
        ASSERT_EQ(a.Exec("ip link add va" + n + " type veth peer name vb" + n + " netns " + b.Name()), 0);
        a.Exec("ip addr add 10.7." + n + ".1/24 dev va" + n);
        b.Exec("ip addr add 10.7." + n + ".2/24 dev vb" + n);
        a.Exec("ip link set va" + n + " up");
        b.Exec("ip link set vb" + n + " up");
        ASSERT_TRUE(WaitLinkUp(a, "va" + n, true));
    }
    for (int i = 1; i <= 3; ++i)
        Broadcast(b, ("10.7." + std::to_string(i) + ".255").c_str(), 10 * i, a, "va" + std::to_string(i));

    TNetlinkIfTableSource source(Transports());
    const std::vector<TIfRow> rows = Poll(a, source);
    const std::vector<std::string> expected = {"lo", "va1", "va2", "va3"};
    ASSERT_EQ(Names(rows), expected);
    for (const TIfRow &row : rows) {
        SCOPED_TRACE(row.Descr);
        const auto [received, sent] = KernelBytes(a, row.Descr);
        EXPECT_EQ(int64_t(row.InOctets), received);
        EXPECT_EQ(int64_t(row.OutOctets), sent);
    }
    EXPECT_GE(rows[3].InOctets, 30u * 1000);
    ASSERT_EQ(sends.size(), 1u) << "one send for all the counter requests";
    std::vector<uint32_t> indexes;
    for (const TIfRow &row : rows)
        indexes.push_back(row.Index);
    EXPECT_EQ(sends[0], indexes) << "each listed link's counters alone, no dump";

    // The order of the whole dump, the listed links picked out of it.
    a.Enter();
    const auto all = source.ReadIfTable();
    a.Leave();
    ASSERT_TRUE(all) << all.Error().Text();
    std::vector<std::string> dumped;
    for (const TIfRow &row : *all)
        if (std::find(expected.begin(), expected.end(), row.Descr) != expected.end())
            dumped.push_back(row.Descr);
    EXPECT_EQ(dumped, expected);
}

// A listed link deleted after the poll read the address table and before
// it asked for the link's counters: the kernel answers that request with
// ENODEV, and the poll goes on without the link, as a dump would have, with
// no error; the next poll has heard of the removal.
TEST_F(NetlinkContainerHost, AListedLinkGoneBeforeItsCountersIsLeftOut)
{
    TNetworkNamespace a("gonea");
    AddUnaddressedLinks(a, 4);
    ASSERT_EQ(a.Exec("ip link add va type veth peer name vb"), 0);
    a.Exec("ip addr add 10.8.0.1/24 dev va");
    a.Exec("ip link set vb up");
    a.Exec("ip link set va up");
    ASSERT_TRUE(WaitLinkUp(a, "va", true));

    TNetlinkIfTableSource source(Transports());
    ASSERT_EQ(Names(Poll(a, source)), (std::vector<std::string>{"lo", "va"}));
    ASSERT_EQ(sends.size(), 1u);
    ASSERT_EQ(sends[0].size(), 2u) << "the listed links asked for one by one";

    beforeCounters = [&] { ASSERT_EQ(a.Exec("ip link del va"), 0); };
    EXPECT_EQ(Names(Poll(a, source)), std::vector<std::string>{"lo"});
    EXPECT_FALSE(beforeCounters) << "the link was deleted during the poll";
    EXPECT_EQ(sends.back().size(), 2u) << "the gone link was asked for";
    EXPECT_EQ(Names(Poll(a, source)), std::vector<std::string>{"lo"});
    EXPECT_EQ(sends.back().size(), 1u);
}

// 70 addressed links of 300, within a quarter: one request each would queue
// 71 answers (loopback's too) in the socket at once, past the 64 that stay
// well inside its default receive buffer, where a few more could overflow
// it and lose answers. So the poll dumps the counters instead, and still
// lists every addressed link with the kernel's counters.
TEST_F(NetlinkContainerHost, PastSixtyFourAddressedLinksTheCountersAreDumped)
{
    TNetworkNamespace a("manya");
    AddUnaddressedLinks(a, 150);
    std::string batch;
    for (int i = 0; i < 70; ++i)
        batch += "addr add 10.9." + std::to_string(i) + ".1/24 dev c" + std::to_string(i) + "\\n";
    ASSERT_EQ(Shell("printf '" + batch + "' | ip -n " + a.Name() + " -batch -"), 0);
    for (int i = 0; i < 70; ++i)
        ASSERT_TRUE(WaitLinkUp(a, "c" + std::to_string(i), true));

    TNetlinkIfTableSource source(Transports());
    for (int poll = 0; poll < 2; ++poll) {
        SCOPED_TRACE(poll);
        sends.clear();
        const std::vector<TIfRow> rows = Poll(a, source);
        ASSERT_EQ(rows.size(), 71u);
        ASSERT_FALSE(sends.empty());
        for (const std::vector<uint32_t> &asked : sends)
            EXPECT_TRUE(asked == std::vector<uint32_t>{0} || asked.size() <= 64)
                << asked.size() << " links asked for one by one in one send";
        for (const TIfRow &row : rows) {
            SCOPED_TRACE(row.Descr);
            const auto [received, sent] = KernelBytes(a, row.Descr);
            EXPECT_EQ(int64_t(row.InOctets), received);
            EXPECT_EQ(int64_t(row.OutOctets), sent);
        }
    }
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
