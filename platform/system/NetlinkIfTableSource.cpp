#include "platform/system/NetlinkIfTableSource.h"

#include "platform/interfaces/LogAreas.h"

#include <libmnl/libmnl.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>

namespace kelvora {

namespace {

// One try, and when announcements were lost or a dump was cut short, one
// more with the tables read anew; a poll that still fails is a failed poll.
constexpr int MaxTries = 2;

// A link's counters asked for alone spare the kernel every other link's,
// but each answer comes in a datagram of its own, read by a call of its
// own, where a dump packs a hundred links into one. So the listed links are
// asked for one by one only when they are at most a quarter of the links,
// and at most this many: all answers wait in the socket's receive buffer
// at once, and 64 of them (about a kilobyte each with the kernel's
// bookkeeping) stay well inside its default 208 KiB, where a few hundred
// could overflow it and be lost.
constexpr size_t MaxLinksAskedOneByOne = 64;

// The "has a wireless device" test is a stat() in sysfs, asked once per new
// or renamed link.
bool HasWirelessDevice(const std::string &name)
{
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return false;
    struct stat st;
    return ::stat(("/sys/class/net/" + name + "/wireless").c_str(), &st) == 0;
}

void CopyCounters(const TLinkCounters &counters, TIfRow &row)
{
    row.InOctets = counters.RxBytes;
    row.InNUcastPkts = counters.Multicast;
    row.InUcastPkts =
        counters.RxPackets >= counters.Multicast ? counters.RxPackets - counters.Multicast : counters.RxPackets;
    row.InErrors = counters.RxErrors;
    row.OutOctets = counters.TxBytes;
    row.OutUcastPkts = counters.TxPackets;
    row.OutNUcastPkts = 0;
    row.OutErrors = counters.TxErrors;
}

} // namespace

TNetlinkIfTableSource::TNetlinkIfTableSource(TNetlinkTransports transports)
    : FRequests(NETLINK_ROUTE, {}, std::move(transports.Requests))
    , FAnnouncements(NETLINK_ROUTE, {RTNLGRP_LINK, RTNLGRP_IPV4_IFADDR, RTNLGRP_IPV4_ROUTE},
                     std::move(transports.Announcements))
    , FSpeeds(std::move(transports.Ethtool))
    , FTables(HasWirelessDevice)
    , FRequest(MNL_SOCKET_BUFFER_SIZE)
{}

nlmsghdr *TNetlinkIfTableSource::NewRequest(uint16_t type, size_t familyHeaderSize)
{
    nlmsghdr *nlh = mnl_nlmsg_put_header(FRequest.data());
    nlh->nlmsg_type = type;
    nlh->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    nlh->nlmsg_seq = FRequests.NextSequence();
    mnl_nlmsg_put_extra_header(nlh, familyHeaderSize);
    return nlh;
}

void TNetlinkIfTableSource::ApplyMessage(uint16_t type, const uint8_t *message, size_t size)
{
    if (type == RTM_NEWLINK || type == RTM_DELLINK) {
        if (const auto link = ParseLinkMessage(message, size))
            FTables.Apply(*link);
    } else if (type == RTM_NEWADDR || type == RTM_DELADDR) {
        if (const auto address = ParseAddressMessage(message, size))
            FTables.Apply(*address);
    } else if (type == RTM_NEWROUTE || type == RTM_DELROUTE) {
        if (const auto route = ParseRouteMessage(message, size))
            FTables.Apply(*route);
    }
}

TResult<> TNetlinkIfTableSource::DumpRoutes()
{
    FTables.ClearRoutes();
    nlmsghdr *nlh = NewRequest(RTM_GETROUTE, sizeof(rtmsg));
    static_cast<rtmsg *>(mnl_nlmsg_get_payload(nlh))->rtm_family = AF_INET;
    return FRequests.Exchange(nlh, "route dump", [this](uint16_t type, const uint8_t *message, size_t size) {
        ApplyMessage(type, message, size);
    });
}

TResult<> TNetlinkIfTableSource::ReloadTables()
{
    FTablesCurrent = false;
    FTables.Clear();
    // Listen before reading: a change made during the dumps is then
    // announced after them, and applying announcements in order after a
    // dump leaves every entry as its last announcement says.
    if (auto listening = FAnnouncements.Open(); !listening)
        return listening;
    // What was queued before the dumps, the dumps show.
    for (int i = 0; i < MaxTries; ++i) {
        auto drained = FAnnouncements.ReadAnnouncements([](uint16_t, const uint8_t *, size_t) {});
        if (drained)
            break;
        if (drained.Error().Code != ENOBUFS)
            return drained;
    }
    const auto apply = [this](uint16_t type, const uint8_t *message, size_t size) {
        ApplyMessage(type, message, size);
    };
    nlmsghdr *nlh = NewRequest(RTM_GETLINK, sizeof(ifinfomsg));
    static_cast<ifinfomsg *>(mnl_nlmsg_get_payload(nlh))->ifi_family = AF_UNSPEC;
    // Leave out the per-VF and per-address-family blocks: they are most of
    // a link message and nothing here reads them.
    mnl_attr_put_u32(nlh, IFLA_EXT_MASK, 0);
    if (auto dumped = FRequests.Exchange(nlh, "link dump", apply); !dumped) {
        FTables.Clear();
        return dumped;
    }
    nlh = NewRequest(RTM_GETADDR, sizeof(ifaddrmsg));
    static_cast<ifaddrmsg *>(mnl_nlmsg_get_payload(nlh))->ifa_family = AF_INET;
    if (auto dumped = FRequests.Exchange(nlh, "address dump", apply); !dumped) {
        FTables.Clear();
        return dumped;
    }
    if (auto dumped = DumpRoutes(); !dumped) {
        FTables.Clear();
        return dumped;
    }
    FTablesCurrent = true;
    return {};
}

TResult<> TNetlinkIfTableSource::KeepTablesCurrent()
{
    if (FTablesCurrent) {
        const auto read = FAnnouncements.ReadAnnouncements(
            [this](uint16_t type, const uint8_t *message, size_t size) { ApplyMessage(type, message, size); });
        if (read) {
            // Routes the kernel dropped unannounced: read anew, with the
            // announcements of any change meanwhile applied after them.
            if (FTables.RoutesStale())
                if (auto dumped = DumpRoutes(); !dumped) {
                    FTablesCurrent = false;
                    return dumped;
                }
            return {};
        }
        // Lost announcements, or a socket at fault: the tables can no
        // longer be trusted.
        qCDebug(lcPlatform, "Reading the interface tables anew: %s", read.Error().Text().c_str());
        FTablesCurrent = false;
        if (read.Error().Code != ENOBUFS)
            return read.Error();
    }
    return ReloadTables();
}

void TNetlinkIfTableSource::ListConnectedLinks()
{
    const std::vector<TIpAddrRow> &connected = FTables.ConnectedAddresses();
    if (FTables.ConnectedVersion() == FListedVersion)
        return;
    FConnectedLinks.clear();
    for (const TIpAddrRow &row : connected)
        FConnectedLinks.push_back(row.Index);
    std::sort(FConnectedLinks.begin(), FConnectedLinks.end());
    FConnectedLinks.erase(std::unique(FConnectedLinks.begin(), FConnectedLinks.end()), FConnectedLinks.end());
    FCounters.SetListed(FConnectedLinks);
    FListedVersion = FTables.ConnectedVersion();
}

TResult<> TNetlinkIfTableSource::ReadCounters(bool all)
{
    if (!all && FConnectedLinks.size() <= MaxLinksAskedOneByOne && 4 * FConnectedLinks.size() <= FTables.LinkCount())
        return ReadListedCounters();
    nlmsghdr *nlh = NewRequest(RTM_GETSTATS, sizeof(if_stats_msg));
    auto *request = static_cast<if_stats_msg *>(mnl_nlmsg_get_payload(nlh));
    request->family = AF_UNSPEC;
    request->filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);
    FCounters.BeginDump();
    FOrder.clear();
    // Most links of a container host are no connection: their counters are
    // stored, and nothing else is done for them.
    return FRequests.Exchange(nlh, "link counters", [this, all](uint16_t type, const uint8_t *message, size_t size) {
        if (type != RTM_NEWSTATS)
            return;
        const TLinkCounterTable::TStored stored = FCounters.Store(message, size);
        if (stored.Index != 0 && (all || stored.Listed))
            FOrder.push_back(stored.Index);
    });
}

TResult<> TNetlinkIfTableSource::ReadListedCounters()
{
    const auto count = static_cast<uint32_t>(FConnectedLinks.size());
    const uint32_t first = FRequests.NextSequences(count);
    const size_t needed = count * NLMSG_ALIGN(NLMSG_HDRLEN + sizeof(if_stats_msg));
    if (FRequest.size() < needed)
        FRequest.resize(needed);
    size_t size = 0;
    for (uint32_t i = 0; i < count; ++i) {
        nlmsghdr *nlh = mnl_nlmsg_put_header(FRequest.data() + size);
        nlh->nlmsg_type = RTM_GETSTATS;
        nlh->nlmsg_flags = NLM_F_REQUEST;
        nlh->nlmsg_seq = first + i;
        auto *request = static_cast<if_stats_msg *>(mnl_nlmsg_put_extra_header(nlh, sizeof(if_stats_msg)));
        request->family = AF_UNSPEC;
        request->ifindex = FConnectedLinks[i];
        request->filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);
        size += NLMSG_ALIGN(nlh->nlmsg_len);
    }
    FCounters.BeginDump();
    FOrder.clear();
    int refused = 0;
    auto read = FRequests.ExchangeEach(
        FRequest.data(), size, first, count, "link counters",
        [this, &refused](uint32_t, uint16_t type, const uint8_t *message, size_t length, int error) {
            // A link gone since the tables last heard of it: its removal
            // is announced, and until then it has no counters to list.
            if (error == ENODEV)
                return;
            if (error != 0) {
                refused = refused ? refused : error;
                return;
            }
            if (type == RTM_NEWSTATS)
                FCounters.Store(message, length);
        });
    if (!read)
        return read;
    if (refused)
        return TOsError::FromErrno(refused, "The kernel refused the request for the link counters");
    // In the dump's order as far as it is known: the kernel walks its links
    // by index below 256; on a host with more, the order of the higher
    // indexes may differ from the dump's.
    FOrder.assign(FConnectedLinks.begin(), FConnectedLinks.end());
    return {};
}

void TNetlinkIfTableSource::FillRows(std::vector<TIfRow> &rows) const
{
    size_t filled = 0;
    for (const uint32_t index : FOrder) {
        // A link not yet announced joins at the next poll; a row without
        // its counters would read as counters that fell to zero.
        const TKernelTables::TLink *link = FTables.Find(index);
        const TLinkCounters *counters = FCounters.Find(index);
        if (!link || !counters)
            continue;
        if (filled == rows.size())
            rows.emplace_back();
        TIfRow &row = rows[filled++];
        row = link->Row; // assigned in place: the name keeps its room
        CopyCounters(*counters, row);
    }
    rows.resize(filled);
}

void TNetlinkIfTableSource::ReadChangedSpeeds()
{
    const std::vector<uint32_t> stale = FTables.TakeStaleSpeeds();
    if (stale.empty())
        return;
    std::unordered_map<uint32_t, uint64_t> told;
    const auto read = FSpeeds.Read(stale, [&](uint32_t index, uint64_t speed) { told[index] = speed; });
    // A link the driver tells nothing of has an unknown speed, 0.
    for (const uint32_t index : stale) {
        const auto it = told.find(index);
        FTables.SetSpeed(index, it == told.end() ? 0 : it->second);
    }
    // Speeds are a nicety: the rows stand without them.
    if (read)
        Succeeded("link speeds");
    else
        Failed("link speeds", read.Error());
}

TResult<> TNetlinkIfTableSource::ReadTables(bool all)
{
    TOsError failure;
    for (int attempt = 0; attempt < MaxTries; ++attempt) {
        if (auto current = KeepTablesCurrent(); !current) {
            failure = current.Error();
            continue;
        }
        ReadChangedSpeeds();
        FTables.UpdateRoles();
        if (!all)
            ListConnectedLinks();
        if (auto counted = ReadCounters(all); !counted) {
            // A dump cut short by changes: the announcements of those
            // changes are queued, and the next try applies them first.
            failure = counted.Error();
            continue;
        }
        Succeeded("interface tables");
        return {};
    }
    return Failed("interface tables", failure);
}

TResult<std::vector<TIfRow>> TNetlinkIfTableSource::ReadIfTable()
{
    if (auto read = ReadTables(true); !read)
        return read.Error();
    std::vector<TIfRow> rows;
    rows.reserve(FOrder.size());
    FillRows(rows);
    return rows;
}

TResult<> TNetlinkIfTableSource::ReadListableIfTable(std::vector<TIfRow> &rows)
{
    if (auto read = ReadTables(false); !read)
        return read;
    FillRows(rows);
    return {};
}

TResult<std::vector<TIpAddrRow>> TNetlinkIfTableSource::ReadIpAddrTable()
{
    // A poll reads the link table first, which has just applied the queued
    // announcements: reading the queue again would only find it empty.
    if (FTablesCurrent)
        return FTables.ConnectedAddresses();
    TOsError failure;
    for (int attempt = 0; attempt < MaxTries; ++attempt) {
        if (auto current = KeepTablesCurrent(); !current) {
            failure = current.Error();
            continue;
        }
        Succeeded("interface tables");
        return FTables.ConnectedAddresses();
    }
    return Failed("interface tables", failure);
}

TOsError TNetlinkIfTableSource::Failed(const char *kind, TOsError error)
{
    if (FFailing[kind].insert(error.Text()).second)
        qCWarning(lcPlatform, "%s", error.Text().c_str());
    return error;
}

void TNetlinkIfTableSource::Succeeded(const char *kind)
{
    const auto it = FFailing.find(kind);
    if (it == FFailing.end())
        return;
    FFailing.erase(it);
    qCWarning(lcPlatform, "The %s are read again", kind);
}

} // namespace kelvora
