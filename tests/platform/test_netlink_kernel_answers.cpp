// The source against a kernel of the test's own, which answers as the real
// one does only rarely: a dump it marks inconsistent because its tables
// changed meanwhile, answers to earlier requests still queued, datagrams
// from other processes. The real kernel cannot be made to do these on cue;
// everything the source does with a good answer is as the real kernel's
// tests show.

#include "lanmon/DisplayText.h"
#include "lanmon/LanMonBase.h"
#include "platform/system/NetlinkIfTableSource.h"
#include "platform/system/NetlinkTransport.h"
#include "tests/fakes/QStringPrinter.h"

#include <arpa/inet.h>
#include <linux/ethtool_netlink.h>
#include <linux/genetlink.h>
#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <gtest/gtest.h>

using namespace kelvora;

namespace {

constexpr uint16_t EthtoolFamily = 0x1e;
// A process that is not the kernel, sending to the source's ports.
constexpr uint32_t StrangerPort = 4242;

// The bytes of one attribute, padded as the kernel pads them.
std::vector<uint8_t> Attribute(uint16_t type, const void *data, size_t size)
{
    std::vector<uint8_t> bytes(NLA_ALIGN(NLA_HDRLEN + size), 0);
    nlattr header{static_cast<uint16_t>(NLA_HDRLEN + size), type};
    std::memcpy(bytes.data(), &header, sizeof header);
    std::memcpy(bytes.data() + NLA_HDRLEN, data, size);
    return bytes;
}

template <typename T> std::vector<uint8_t> Attribute(uint16_t type, const T &value)
{
    return Attribute(type, &value, sizeof value);
}

// One message: the header, the family's fixed part, the attributes.
template <typename Fixed>
std::vector<uint8_t> Message(uint16_t type, uint16_t flags, uint32_t sequence, uint32_t port, const Fixed &fixed,
                             const std::vector<std::vector<uint8_t>> &attributes = {})
{
    std::vector<uint8_t> bytes(NLMSG_HDRLEN + NLMSG_ALIGN(sizeof fixed), 0);
    std::memcpy(bytes.data() + NLMSG_HDRLEN, &fixed, sizeof fixed);
    for (const auto &attribute : attributes)
        bytes.insert(bytes.end(), attribute.begin(), attribute.end());
    nlmsghdr header{static_cast<uint32_t>(bytes.size()), type, flags, sequence, port};
    std::memcpy(bytes.data(), &header, sizeof header);
    return bytes;
}

// The kernel's 64-bit counters with a value of its own in every field:
// powers of two, so that a field read in another's place, or added twice,
// gives a number no single field has. The received packets are the largest
// of them, as the multicast ones are a part of them.
rtnl_link_stats64 DistinctCounters(unsigned shift)
{
    rtnl_link_stats64 stats{};
    uint64_t fields[sizeof stats / sizeof(uint64_t)];
    for (size_t i = 0; i < std::size(fields); ++i)
        fields[i] = uint64_t(1) << (30 - i + shift);
    std::memcpy(&stats, fields, sizeof stats);
    return stats;
}

struct TScriptedLink {
    int Index;
    std::string Name;
    const char *Address;
    rtnl_link_stats64 Counters;
    uint32_t SpeedMbps;
};

// The kernel's tables, and what it does to the next answers.
struct TScriptedKernel {
    std::vector<TScriptedLink> Links;
    // The next answer to a request of this type leaves out the link of this
    // index and is marked inconsistent, as when the link came while it was read.
    std::map<uint16_t, int> InterruptNext;
    // Every answer comes after an answer to an earlier request, one from a
    // stranger and one for another port, all three of a wrong kernel.
    bool Decoys = false;
    std::map<uint16_t, int> Requests; // how many came of each type

    using TDatagrams = std::deque<std::pair<std::vector<uint8_t>, uint32_t>>; // bytes and sender

    void Answer(const nlmsghdr &request, uint32_t port, TDatagrams &out)
    {
        ++Requests[request.nlmsg_type];
        int leftOut = 0;
        if (const auto it = InterruptNext.find(request.nlmsg_type); it != InterruptNext.end()) {
            leftOut = it->second;
            InterruptNext.erase(it);
        }
        if (Decoys) {
            out.emplace_back(Reply(request, request.nlmsg_seq - 1, port, 0, true), 0);
            out.emplace_back(Reply(request, request.nlmsg_seq, port, 0, true), StrangerPort);
            out.emplace_back(Reply(request, request.nlmsg_seq, port + 1, 0, true), 0);
        }
        out.emplace_back(Reply(request, request.nlmsg_seq, port, leftOut, false), 0);
    }

private:
    // A wrong kernel's tables: another link, other counters, other speeds.
    std::vector<TScriptedLink> Wrong() const
    {
        std::vector<TScriptedLink> links = Links;
        for (TScriptedLink &link : links) {
            link.Counters = DistinctCounters(1);
            link.SpeedMbps = 10;
        }
        links.push_back({99, "decoy", "10.99.99.99", DistinctCounters(1), 10});
        return links;
    }

    std::vector<uint8_t> Reply(const nlmsghdr &request, uint32_t sequence, uint32_t port, int leftOut, bool wrong) const
    {
        const uint16_t flags = NLM_F_MULTI | (leftOut ? NLM_F_DUMP_INTR : 0);
        std::vector<uint8_t> bytes;
        const auto add = [&bytes](const std::vector<uint8_t> &message) {
            bytes.insert(bytes.end(), message.begin(), message.end());
        };
        const auto done = [&] { add(Message(NLMSG_DONE, flags, sequence, port, int(0))); };
        const auto ack = [&] { add(Message(NLMSG_ERROR, 0, sequence, port, nlmsgerr{0, request})); };
        genlmsghdr genl{};
        std::memcpy(&genl, reinterpret_cast<const uint8_t *>(&request) + NLMSG_HDRLEN, sizeof genl);
        for (const TScriptedLink &link : wrong ? Wrong() : Links) {
            if (link.Index == leftOut)
                continue;
            switch (request.nlmsg_type) {
            case RTM_GETLINK: {
                const ifinfomsg info{AF_UNSPEC, 0, ARPHRD_ETHER, link.Index, IFF_UP | IFF_RUNNING | IFF_LOWER_UP, 0};
                const uint8_t mac[6] = {0x02, 0, 0, 0, 0, uint8_t(link.Index)};
                add(Message(RTM_NEWLINK, flags, sequence, port, info,
                            {Attribute(IFLA_IFNAME, link.Name.c_str(), link.Name.size() + 1),
                             Attribute(IFLA_MTU, uint32_t(1500)), Attribute(IFLA_ADDRESS, mac),
                             Attribute(IFLA_OPERSTATE, uint8_t(IF_OPER_UP))}));
                break;
            }
            case RTM_GETADDR: {
                const ifaddrmsg info{AF_INET, 24, 0, 0, uint32_t(link.Index)};
                in_addr address{};
                inet_pton(AF_INET, link.Address, &address);
                add(Message(RTM_NEWADDR, flags, sequence, port, info,
                            {Attribute(IFA_ADDRESS, address), Attribute(IFA_LOCAL, address)}));
                break;
            }
            case RTM_GETSTATS: {
                if_stats_msg info{};
                info.family = AF_UNSPEC;
                info.ifindex = uint32_t(link.Index);
                info.filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);
                add(Message(RTM_NEWSTATS, flags, sequence, port, info, {Attribute(IFLA_STATS_LINK_64, link.Counters)}));
                break;
            }
            case EthtoolFamily: { // one question per link
                const auto inner = Attribute(ETHTOOL_A_HEADER_DEV_INDEX, uint32_t(link.Index));
                if (!HeaderNamesLink(request, link.Index))
                    break;
                add(Message(EthtoolFamily, 0, sequence, port, genlmsghdr{ETHTOOL_MSG_LINKMODES_GET_REPLY, 1, 0},
                            {Attribute(ETHTOOL_A_LINKMODES_HEADER, inner.data(), inner.size()),
                             Attribute(ETHTOOL_A_LINKMODES_SPEED, link.SpeedMbps)}));
                break;
            }
            default:
                break;
            }
        }
        if (request.nlmsg_type == GENL_ID_CTRL && genl.cmd == CTRL_CMD_GETFAMILY) {
            add(Message(GENL_ID_CTRL, 0, sequence, port, genlmsghdr{CTRL_CMD_NEWFAMILY, 2, 0},
                        {Attribute(CTRL_ATTR_FAMILY_ID, uint16_t(wrong ? EthtoolFamily + 1 : EthtoolFamily))}));
            ack();
        } else if (request.nlmsg_type == EthtoolFamily) {
            ack();
        } else {
            done();
        }
        return bytes;
    }

    // Whether an ethtool question's header names the link.
    static bool HeaderNamesLink(const nlmsghdr &request, int index)
    {
        const auto *bytes = reinterpret_cast<const uint8_t *>(&request);
        for (size_t at = NLMSG_HDRLEN + GENL_HDRLEN; at + NLA_HDRLEN <= request.nlmsg_len;) {
            nlattr outer;
            std::memcpy(&outer, bytes + at, sizeof outer);
            if (outer.nla_len < NLA_HDRLEN)
                return false;
            if ((outer.nla_type & NLA_TYPE_MASK) == ETHTOOL_A_LINKMODES_HEADER) {
                for (size_t in = at + NLA_HDRLEN; in + NLA_HDRLEN + 4 <= at + outer.nla_len;) {
                    nlattr inner;
                    std::memcpy(&inner, bytes + in, sizeof inner);
                    uint32_t value = 0;
                    std::memcpy(&value, bytes + in + NLA_HDRLEN, 4);
                    if (inner.nla_type == ETHTOOL_A_HEADER_DEV_INDEX)
                        return value == uint32_t(index);
                    if (inner.nla_len < NLA_HDRLEN)
                        return false;
                    in += NLA_ALIGN(inner.nla_len);
                }
            }
            at += NLA_ALIGN(outer.nla_len);
        }
        return false;
    }
};

// One socket of the scripted kernel: a request queues its answer, and the
// socket reads it one datagram at a time. Nothing is ever announced.
class TScriptedTransport final : public INetlinkTransport {
public:
    TScriptedTransport(TScriptedKernel &kernel, uint32_t port)
        : FKernel(kernel)
        , FPort(port)
    {}

    TResult<uint32_t> Open(int, const std::vector<unsigned> &) override
    {
        FQueue.clear();
        return FPort;
    }
    void Close() override { FQueue.clear(); }
    TResult<> Send(const void *request, size_t) override
    {
        FKernel.Answer(*static_cast<const nlmsghdr *>(request), FPort, FQueue);
        return {};
    }
    TResult<TNetlinkDatagram> Receive(uint8_t *buffer, size_t size, bool) override
    {
        if (FQueue.empty())
            return TOsError::FromErrno(EAGAIN, "");
        auto [bytes, sender] = std::move(FQueue.front());
        FQueue.pop_front();
        if (bytes.size() > size)
            return TOsError::FromErrno(EMSGSIZE, "");
        std::memcpy(buffer, bytes.data(), bytes.size());
        return TNetlinkDatagram{bytes.size(), sender};
    }

private:
    TScriptedKernel &FKernel;
    uint32_t FPort;
    TScriptedKernel::TDatagrams FQueue;
};

class NetlinkKernelAnswers : public ::testing::Test {
protected:
    void SetUp() override
    {
        kernel.Links = {{1, "eth0", "10.0.0.1", DistinctCounters(0), 1000},
                        {2, "eth1", "10.0.1.1", DistinctCounters(0), 100},
                        {3, "eth2", "10.0.2.1", DistinctCounters(0), 10000}};
    }

    TNetlinkTransports Transports()
    {
        TNetlinkTransports transports;
        transports.Requests = std::make_unique<TScriptedTransport>(kernel, 100);
        transports.Announcements = std::make_unique<TScriptedTransport>(kernel, 200);
        transports.Ethtool = std::make_unique<TScriptedTransport>(kernel, 300);
        return transports;
    }

    // Every connection the monitor lists after one poll, by interface name.
    static std::map<QString, TLanMonConnectionInfo> Listed(TLanMonitor &monitor)
    {
        std::map<QString, TLanMonConnectionInfo> result;
        EXPECT_TRUE(monitor.Refresh());
        for (int i = 0; i < monitor.GetCount(); ++i) {
            TLanMonConnectionInfo info;
            if (monitor.GetConnectionInfo(i, info))
                result[info.Description] = info;
        }
        return result;
    }

    TScriptedKernel kernel;
};

// A dump cut short by a change leaves out what changed; the poll that met
// it must read again, not list what the cut dump said.
TEST_F(NetlinkKernelAnswers, AnInterruptedDumpIsReadAgainInTheSamePoll)
{
    const struct {
        const char *what;
        uint16_t request;
    } cases[] = {{"link dump", RTM_GETLINK}, {"address dump", RTM_GETADDR}, {"counters dump", RTM_GETSTATS}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        kernel.Requests.clear();
        kernel.InterruptNext = {{c.request, 2}};
        TNetlinkIfTableSource source(Transports());
        TLanMonitor monitor(source);
        const auto listed = Listed(monitor);
        EXPECT_EQ(listed.size(), 3u);
        ASSERT_EQ(listed.count("eth1"), 1u);
        EXPECT_EQ(IpToStr(listed.at("eth1").Address), "10.0.1.1");
        EXPECT_EQ(listed.at("eth1").InOctets, int64_t(kernel.Links[1].Counters.rx_bytes));
        EXPECT_EQ(kernel.Requests[c.request], 2);
    }
}

// Every counter the row shows comes from its own field of the kernel's
// block: none read in another's place, none added twice.
TEST_F(NetlinkKernelAnswers, EveryCounterComesFromItsOwnField)
{
    TNetlinkIfTableSource source(Transports());
    const auto rows = source.ReadIfTable();
    ASSERT_TRUE(rows) << rows.Error().Text();
    ASSERT_EQ(rows->size(), 3u);
    const rtnl_link_stats64 &k = kernel.Links[0].Counters;
    const TIfRow &row = rows->front();
    EXPECT_EQ(row.InOctets, k.rx_bytes);
    EXPECT_EQ(row.OutOctets, k.tx_bytes);
    EXPECT_EQ(row.InUcastPkts, k.rx_packets - k.multicast);
    EXPECT_EQ(row.InNUcastPkts, k.multicast);
    EXPECT_EQ(row.OutUcastPkts, k.tx_packets);
    EXPECT_EQ(row.OutNUcastPkts, 0u);
    EXPECT_EQ(row.InErrors, k.rx_errors);
    EXPECT_EQ(row.OutErrors, k.tx_errors);

    TLanMonitor monitor(source);
    const auto listed = Listed(monitor);
    ASSERT_EQ(listed.count("eth0"), 1u);
    const TLanMonConnectionInfo &eth0 = listed.at("eth0");
    EXPECT_EQ(eth0.InOctets, int64_t(k.rx_bytes));
    EXPECT_EQ(eth0.OutOctets, int64_t(k.tx_bytes));
    EXPECT_EQ(eth0.InPackets, k.rx_packets);
    EXPECT_EQ(eth0.OutPackets, k.tx_packets);
    EXPECT_EQ(eth0.InErrors, k.rx_errors);
    EXPECT_EQ(eth0.OutErrors, k.tx_errors);
}

// On each of the three sockets: an answer queued for an earlier request, a
// datagram from another process and an answer meant for another port are
// passed over, and only the kernel's answer to this request counts.
TEST_F(NetlinkKernelAnswers, OnlyTheAnswerToThisRequestCounts)
{
    kernel.Decoys = true;
    TNetlinkIfTableSource source(Transports());
    for (int poll = 0; poll < 2; ++poll) {
        SCOPED_TRACE(poll);
        const auto rows = source.ReadIfTable();
        ASSERT_TRUE(rows) << rows.Error().Text();
        ASSERT_EQ(rows->size(), kernel.Links.size());
        for (size_t i = 0; i < rows->size(); ++i) {
            const TIfRow &row = (*rows)[i];
            const TScriptedLink &link = kernel.Links[i];
            EXPECT_EQ(row.Descr, link.Name);
            EXPECT_EQ(row.InOctets, link.Counters.rx_bytes) << link.Name;
            EXPECT_EQ(row.Speed, uint64_t(link.SpeedMbps) * 1000000) << link.Name;
        }
        const auto addresses = source.ReadIpAddrTable();
        ASSERT_TRUE(addresses) << addresses.Error().Text();
        EXPECT_EQ(addresses->size(), kernel.Links.size());
    }
}

} // namespace
