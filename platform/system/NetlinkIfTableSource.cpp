#include "NetlinkIfTableSource.h"

#include "Ipv4Address.h"
#include "PlatformLog.h"

#include <libmnl/libmnl.h>
#include <linux/ethtool_netlink.h>
#include <linux/genetlink.h>
#include <linux/if_arp.h>
#include <linux/if_link.h>
#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

namespace kelvora {

namespace {

constexpr uint16_t NoEthtoolFamily = 0xFFFF;

uint32_t TypeFromArphrd(uint16_t arphrd)
{
    switch (arphrd) {
    case ARPHRD_ETHER:
    case ARPHRD_EETHER:
        return IF_TYPE_ETHERNET_CSMACD;
    case ARPHRD_LOOPBACK:
        return IF_TYPE_SOFTWARE_LOOPBACK;
    case ARPHRD_PPP:
        return IF_TYPE_PPP;
    case ARPHRD_SLIP:
    case ARPHRD_CSLIP:
    case ARPHRD_SLIP6:
    case ARPHRD_CSLIP6:
        return IF_TYPE_SLIP;
    case ARPHRD_IEEE802_TR:
        return IF_TYPE_ISO88025_TOKENRING;
    case ARPHRD_FDDI:
        return IF_TYPE_FDDI;
    case ARPHRD_TUNNEL:
    case ARPHRD_TUNNEL6:
    case ARPHRD_SIT:
    case ARPHRD_IPGRE:
    case ARPHRD_NONE:
        return IF_TYPE_TUNNEL;
    default:
        return IF_TYPE_OTHER;
    }
}

struct TLinkParse {
    TIfRow row;
    uint16_t arphrd = 0;
};

int LinkAttr(const nlattr *attr, void *data)
{
    auto *p = static_cast<TLinkParse *>(data);
    switch (mnl_attr_get_type(attr)) {
    case IFLA_IFNAME:
        if (mnl_attr_validate(attr, MNL_TYPE_NUL_STRING) >= 0)
            p->row.Descr = mnl_attr_get_str(attr);
        break;
    case IFLA_MTU:
        if (mnl_attr_validate(attr, MNL_TYPE_U32) >= 0)
            p->row.Mtu = mnl_attr_get_u32(attr);
        break;
    case IFLA_ADDRESS: {
        const uint16_t len = mnl_attr_get_payload_len(attr);
        // Hardware addresses longer than the 8-byte field (InfiniBand's 20)
        // are cut to the field; the text then shows their first 8 bytes.
        p->row.PhysAddrLen = std::min<uint16_t>(len, sizeof p->row.PhysAddr);
        std::memcpy(p->row.PhysAddr, mnl_attr_get_payload(attr), p->row.PhysAddrLen);
        break;
    }
    case IFLA_STATS64:
        if (mnl_attr_get_payload_len(attr) >= sizeof(rtnl_link_stats64)) {
            rtnl_link_stats64 st;
            std::memcpy(&st, mnl_attr_get_payload(attr), sizeof st);
            p->row.InOctets = st.rx_bytes;
            p->row.InNUcastPkts = st.multicast;
            p->row.InUcastPkts = st.rx_packets >= st.multicast ? st.rx_packets - st.multicast : st.rx_packets;
            p->row.InErrors = st.rx_errors;
            p->row.OutOctets = st.tx_bytes;
            p->row.OutUcastPkts = st.tx_packets;
            p->row.OutNUcastPkts = 0;
            p->row.OutErrors = st.tx_errors;
        }
        break;
    default:
        break;
    }
    return MNL_CB_OK;
}

struct TDumpContext {
    std::vector<TIfRow> *links = nullptr;
    std::vector<TIpAddrRow> *addrs = nullptr;
};

int LinkMsg(const nlmsghdr *nlh, void *data)
{
    auto *ctx = static_cast<TDumpContext *>(data);
    const auto *ifm = static_cast<const ifinfomsg *>(mnl_nlmsg_get_payload(nlh));
    TLinkParse p;
    p.row.Index = static_cast<uint32_t>(ifm->ifi_index);
    p.arphrd = ifm->ifi_type;
    mnl_attr_parse(nlh, sizeof(*ifm), LinkAttr, &p);
    p.row.Type = TypeFromArphrd(p.arphrd);
    // Loopback reports a zero hardware address of length 6; the table's own
    // convention for it is length 0.
    if (p.arphrd == ARPHRD_LOOPBACK)
        p.row.PhysAddrLen = 0;
    ctx->links->push_back(std::move(p.row));
    return MNL_CB_OK;
}

int AddrMsg(const nlmsghdr *nlh, void *data)
{
    auto *ctx = static_cast<TDumpContext *>(data);
    const auto *ifa = static_cast<const ifaddrmsg *>(mnl_nlmsg_get_payload(nlh));
    if (ifa->ifa_family != AF_INET)
        return MNL_CB_OK;
    struct TAddrAttrs {
        const nlattr *local = nullptr;
        const nlattr *address = nullptr;
    } found;
    mnl_attr_parse(nlh, sizeof(*ifa), [](const nlattr *attr, void *data) {
        auto *f = static_cast<TAddrAttrs *>(data);
        if (mnl_attr_get_payload_len(attr) >= 4) {
            if (mnl_attr_get_type(attr) == IFA_LOCAL)
                f->local = attr;
            else if (mnl_attr_get_type(attr) == IFA_ADDRESS)
                f->address = attr;
        }
        return MNL_CB_OK;
    }, &found);
    const nlattr *local = found.local;
    const nlattr *address = found.address;
    // On point-to-point links IFA_ADDRESS is the peer; IFA_LOCAL is ours.
    const nlattr *use = local ? local : address;
    if (!use)
        return MNL_CB_OK;
    TIpAddrRow row;
    row.Addr = Ipv4FromOctets(static_cast<const uint8_t *>(mnl_attr_get_payload(use)));
    row.Index = ifa->ifa_index;
    ctx->addrs->push_back(row);
    return MNL_CB_OK;
}

struct TSpeedContext {
    std::unordered_map<uint32_t, uint64_t> speeds;
};

bool HeaderIndex(const nlattr *nest, uint32_t &index)
{
    struct TFound {
        uint32_t index = 0;
        bool ok = false;
    } found;
    mnl_attr_parse_nested(nest, [](const nlattr *a, void *data) {
        auto *f = static_cast<TFound *>(data);
        if (mnl_attr_get_type(a) == ETHTOOL_A_HEADER_DEV_INDEX && mnl_attr_validate(a, MNL_TYPE_U32) >= 0) {
            f->index = mnl_attr_get_u32(a);
            f->ok = true;
        }
        return MNL_CB_OK;
    }, &found);
    index = found.index;
    return found.ok;
}

int SpeedMsg(const nlmsghdr *nlh, void *data)
{
    auto *ctx = static_cast<TSpeedContext *>(data);
    struct TFound {
        uint32_t index = 0;
        bool haveIndex = false;
        uint64_t speed = 0;
    } found;
    mnl_attr_parse(nlh, sizeof(genlmsghdr), [](const nlattr *a, void *d) {
        auto *f = static_cast<TFound *>(d);
        switch (mnl_attr_get_type(a)) {
        case ETHTOOL_A_LINKMODES_HEADER:
            f->haveIndex = HeaderIndex(a, f->index);
            break;
        case ETHTOOL_A_LINKMODES_SPEED:
            if (mnl_attr_validate(a, MNL_TYPE_U32) >= 0) {
                const uint32_t mbps = mnl_attr_get_u32(a);
                // SPEED_UNKNOWN is all ones: the driver does not know.
                f->speed = mbps == 0xFFFFFFFFu ? 0 : uint64_t(mbps) * 1000000u;
            }
            break;
        default:
            break;
        }
        return MNL_CB_OK;
    }, &found);
    if (found.haveIndex)
        ctx->speeds[found.index] = found.speed;
    return MNL_CB_OK;
}

int FamilyMsg(const nlmsghdr *nlh, void *data)
{
    return mnl_attr_parse(nlh, sizeof(genlmsghdr), [](const nlattr *a, void *d) {
        if (mnl_attr_get_type(a) == CTRL_ATTR_FAMILY_ID && mnl_attr_validate(a, MNL_TYPE_U16) >= 0)
            *static_cast<uint16_t *>(d) = mnl_attr_get_u16(a);
        return MNL_CB_OK;
    }, data);
}

} // namespace

TNetlinkIfTableSource::TNetlinkIfTableSource()
    : FBuffer(std::max<size_t>(MNL_SOCKET_BUFFER_SIZE, 32768))
    , FRequest(MNL_SOCKET_BUFFER_SIZE)
{
}

TNetlinkIfTableSource::~TNetlinkIfTableSource()
{
    if (FRoute)
        mnl_socket_close(FRoute);
    if (FGenl)
        mnl_socket_close(FGenl);
}

namespace {

// One socket per bus for the life of the source: opening one per poll would
// double the system calls of a poll.
TResult<> EnsureSocket(mnl_socket *&socket, int bus)
{
    if (socket)
        return {};
    mnl_socket *nl = mnl_socket_open(bus);
    if (!nl)
        return TOsError::FromErrno(errno, "Cannot open a netlink socket");
    if (mnl_socket_bind(nl, 0, MNL_SOCKET_AUTOPID) < 0) {
        const int err = errno;
        mnl_socket_close(nl);
        return TOsError::FromErrno(err, "Cannot bind a netlink socket");
    }
    socket = nl;
    return {};
}

} // namespace

TOsError TNetlinkIfTableSource::Logged(const char *read, TOsError error)
{
    std::string text = error.Text();
    std::string &last = FFailing[read];
    if (text != last) {
        qCWarning(lcPlatform, "%s", text.c_str());
        last = std::move(text);
    }
    return error;
}

nlmsghdr *TNetlinkIfTableSource::NewRequest(uint16_t type, uint16_t flags, size_t familyHeaderSize)
{
    nlmsghdr *nlh = mnl_nlmsg_put_header(FRequest.data());
    nlh->nlmsg_type = type;
    nlh->nlmsg_flags = flags;
    nlh->nlmsg_seq = ++FSeq;
    mnl_nlmsg_put_extra_header(nlh, familyHeaderSize);
    return nlh;
}

TResult<> TNetlinkIfTableSource::Exchange(mnl_socket *socket, const char *what, mnl_cb_t callback, void *data)
{
    const auto *nlh = reinterpret_cast<const nlmsghdr *>(FRequest.data());
    if (mnl_socket_sendto(socket, nlh, nlh->nlmsg_len) < 0)
        return TOsError::FromErrno(errno, std::string("Cannot send the ") + what + " request");
    const unsigned portid = mnl_socket_get_portid(socket);
    for (;;) {
        const ssize_t n = mnl_socket_recvfrom(socket, FBuffer.data(), FBuffer.size());
        if (n < 0)
            return TOsError::FromErrno(errno, std::string("Cannot read the ") + what);
        const int ret = mnl_cb_run(FBuffer.data(), static_cast<size_t>(n), nlh->nlmsg_seq, portid, callback, data);
        if (ret == MNL_CB_STOP)
            return {};
        if (ret < 0)
            return TOsError::FromErrno(errno ? errno : EIO, std::string("Cannot read the ") + what);
    }
}

TResult<std::vector<TIfRow>> TNetlinkIfTableSource::ReadIfTable()
{
    if (auto opened = EnsureSocket(FRoute, NETLINK_ROUTE); !opened)
        return Logged("link dump", opened.Error());
    std::vector<TIfRow> links;
    nlmsghdr *nlh = NewRequest(RTM_GETLINK, NLM_F_REQUEST | NLM_F_DUMP, sizeof(ifinfomsg));
    static_cast<ifinfomsg *>(mnl_nlmsg_get_payload(nlh))->ifi_family = AF_UNSPEC;
    // Leave out the per-VF and per-address-family blocks: they are most of a
    // link message and nothing here reads them.
    mnl_attr_put_u32(nlh, IFLA_EXT_MASK, 0);
    TDumpContext ctx;
    ctx.links = &links;
    if (auto dumped = Exchange(FRoute, "link dump", LinkMsg, &ctx); !dumped)
        return Logged("link dump", dumped.Error());
    Succeeded("link dump");
    ReadSpeeds(links);
    for (TIfRow &row : links)
        if (row.Type == IF_TYPE_ETHERNET_CSMACD && IsWireless(row.Index, row.Descr))
            row.Type = IF_TYPE_IEEE80211;
    // Containers come and go for weeks: forget the links that are gone.
    if (FWireless.size() > 2 * links.size() + 16) {
        std::map<uint32_t, std::pair<std::string, bool>> kept;
        for (const TIfRow &row : links)
            if (const auto it = FWireless.find(row.Index); it != FWireless.end())
                kept.insert(*it);
        FWireless.swap(kept);
    }
    return links;
}

TResult<std::vector<TIpAddrRow>> TNetlinkIfTableSource::ReadIpAddrTable()
{
    if (auto opened = EnsureSocket(FRoute, NETLINK_ROUTE); !opened)
        return Logged("address dump", opened.Error());
    std::vector<TIpAddrRow> addrs;
    nlmsghdr *nlh = NewRequest(RTM_GETADDR, NLM_F_REQUEST | NLM_F_DUMP, sizeof(ifaddrmsg));
    static_cast<ifaddrmsg *>(mnl_nlmsg_get_payload(nlh))->ifa_family = AF_INET;
    TDumpContext ctx;
    ctx.addrs = &addrs;
    if (auto dumped = Exchange(FRoute, "address dump", AddrMsg, &ctx); !dumped)
        return Logged("address dump", dumped.Error());
    Succeeded("address dump");
    std::stable_sort(addrs.begin(), addrs.end(),
                     [](const TIpAddrRow &a, const TIpAddrRow &b) { return Ipv4DottedLess(a.Addr, b.Addr); });
    return addrs;
}

void TNetlinkIfTableSource::ReadSpeeds(std::vector<TIfRow> &rows)
{
    if (FEthtoolFamily == NoEthtoolFamily)
        return;
    if (auto opened = EnsureSocket(FGenl, NETLINK_GENERIC); !opened) {
        Logged("link speed dump", opened.Error());
        return;
    }
    if (FEthtoolFamily == 0) {
        nlmsghdr *nlh = NewRequest(GENL_ID_CTRL, NLM_F_REQUEST | NLM_F_ACK, sizeof(genlmsghdr));
        auto *genl = static_cast<genlmsghdr *>(mnl_nlmsg_get_payload(nlh));
        genl->cmd = CTRL_CMD_GETFAMILY;
        genl->version = 1;
        mnl_attr_put_strz(nlh, CTRL_ATTR_FAMILY_NAME, ETHTOOL_GENL_NAME);
        uint16_t family = 0;
        const auto asked = Exchange(FGenl, "ethtool family", FamilyMsg, &family);
        if (!asked || family == 0) {
            // A kernel without ethtool netlink: speeds stay 0 for this run.
            qCInfo(lcPlatform, "Link speeds are not known: %s",
                   asked ? "the kernel has no ethtool netlink" : asked.Error().Text().c_str());
            FEthtoolFamily = NoEthtoolFamily;
            return;
        }
        FEthtoolFamily = family;
    }
    nlmsghdr *nlh = NewRequest(FEthtoolFamily, NLM_F_REQUEST | NLM_F_DUMP, sizeof(genlmsghdr));
    auto *genl = static_cast<genlmsghdr *>(mnl_nlmsg_get_payload(nlh));
    genl->cmd = ETHTOOL_MSG_LINKMODES_GET;
    genl->version = ETHTOOL_GENL_VERSION;
    nlattr *hdr = mnl_attr_nest_start(nlh, ETHTOOL_A_LINKMODES_HEADER);
    mnl_attr_put_u32(nlh, ETHTOOL_A_HEADER_FLAGS, ETHTOOL_FLAG_COMPACT_BITSETS);
    mnl_attr_nest_end(nlh, hdr);
    TSpeedContext ctx;
    // Speeds are a nicety: the rows stand without them.
    if (auto dumped = Exchange(FGenl, "link speed dump", SpeedMsg, &ctx); !dumped) {
        Logged("link speed dump", dumped.Error());
        return;
    }
    Succeeded("link speed dump");
    for (TIfRow &row : rows) {
        const auto it = ctx.speeds.find(row.Index);
        if (it != ctx.speeds.end())
            row.Speed = it->second;
    }
}

bool TNetlinkIfTableSource::IsWireless(uint32_t index, const std::string &name)
{
    const auto it = FWireless.find(index);
    if (it != FWireless.end() && it->second.first == name)
        return it->second.second;
    struct stat st;
    const std::string path = "/sys/class/net/" + name + "/wireless";
    const bool wireless = !name.empty() && name.find('/') == std::string::npos && ::stat(path.c_str(), &st) == 0;
    FWireless[index] = {name, wireless};
    return wireless;
}

} // namespace kelvora
