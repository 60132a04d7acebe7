/*
 * Keeps a picture of the kernel's links, their addresses and the routes for default traffic, built
 * up from one message at a time. The Apply() methods store what a message says and raise flags for
 * what it puts out of date; roles and the list of connected addresses are worked out later, on
 * request. After changes, UpdateRoles() has to run before a link's role or FHasUplink is current.
 * FRoutesStale marks that the kernel may have dropped routes silently, until ClearRoutes() lowers
 * it.
 */
#include "platform/system/KernelTables.h"

#include "platform/interfaces/Ipv4Address.h"

#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/rtnetlink.h>

#include <algorithm>
#include <cstring>

namespace kelvora {

namespace {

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

uint32_t RowType(const TKernelTables::TLink &link)
{
    const uint32_t type = TypeFromArphrd(link.HardwareType);
    // Wi-Fi links usually report ARPHRD_ETHER as well, so the Wireless mark is what sets them
    // apart.
    return type == IF_TYPE_ETHERNET_CSMACD && link.Wireless ? IF_TYPE_IEEE80211 : type;
}

} // namespace

TKernelTables::TKernelTables(std::function<bool(const std::string &name)> isWireless)
    : FIsWireless(std::move(isWireless))
{}

// The order of the rules matters, as the first match decides. A WireGuard link stays a Tunnel even
// with the default route on it, a PPP link is an Uplink without one, and a plain Ethernet card is
// an Uplink only while it carries one, else Local.
TLinkRole LinkRoleOf(const TKernelTables::TLink &link, bool carriesDefaultRoute)
{
    if (link.HardwareType == ARPHRD_LOOPBACK)
        return TLinkRole::Loopback;
    // Links whose packets go out again inside other packets, over an uplink.
    static const char *const TunnelKinds[] = {"wireguard", "ipip",   "gre",    "gretap",    "sit",           "vti",
                                              "vti6",      "ip6tnl", "ip6gre", "ip6gretap", "ipvlan_tunnel", "vxlan",
                                              "geneve",    "xfrm",   "ovpn",   "fou",       "l2tp",          "ipsec"};
    for (const char *kind : TunnelKinds)
        if (link.Kind == kind)
            return TLinkRole::Tunnel;
    switch (link.HardwareType) {
    case ARPHRD_TUNNEL:
    case ARPHRD_TUNNEL6:
    case ARPHRD_SIT:
    case ARPHRD_IPGRE:
        return TLinkRole::Tunnel;
    case ARPHRD_PPP:
        return TLinkRole::Uplink;
    default:
        break;
    }
    if (link.Kind == "tun") {
        // A tun device is a VPN's; a tap device (an Ethernet one) leads to a
        // VM, unless a VPN routes everything through it.
        if (link.HardwareType != ARPHRD_ETHER || carriesDefaultRoute)
            return TLinkRole::Tunnel;
        return TLinkRole::Local;
    }
    if (link.Kind == "wwan" || link.Kind == "rmnet")
        return TLinkRole::Uplink;
    return carriesDefaultRoute ? TLinkRole::Uplink : TLinkRole::Local;
}

void TKernelTables::Clear()
{
    FLinks.clear();
    FAddresses.clear();
    FRoutes.clear();
    FRolesStale = true;
    FConnected.clear();
    FConnectedCurrent = false;
    FSpeedsStale = false;
}

bool TKernelTables::IsConnected(const TLink &link)
{
    // Drivers that report no operational state leave it unknown while they work, so for them being
    // up is enough.
    return (link.Flags & IFF_UP) && (link.OperState == IF_OPER_UP || link.OperState == IF_OPER_UNKNOWN);
}

void TKernelTables::Apply(const TLinkMessage &message)
{
    if (message.Removed) {
        if (FLinks.erase(message.Index)) {
            FRoutesStale = true;
            // The kernel announces the addresses' removal too, but a link
            // that is gone must not keep any.
            const auto first = FAddresses.lower_bound({message.Index, 0, 0});
            // This relies on keys sorting by link index first: the addresses of link 3 lie from
            // {3, 0, 0} up to {4, 0, 0}. For UINT32_MAX the sum wraps to 0, so the end of the set
            // is taken instead.
            const auto last = FAddresses.lower_bound({message.Index + 1, 0, 0});
            FAddresses.erase(first, message.Index == UINT32_MAX ? FAddresses.end() : last);
            FConnectedCurrent = false;
        }
        return;
    }
    const auto [it, added] = FLinks.try_emplace(message.Index);
    TLink &link = it->second;
    // Noted before the fields are overwritten; the comparisons at the end tell from it what has
    // gone stale.
    const bool wasConnected = !added && IsConnected(link);
    const uint32_t oldFlags = link.Flags;
    const uint8_t oldState = link.OperState;

    link.Row.Index = message.Index;
    if (added || link.HardwareType != message.HardwareType)
        FRolesStale = true;
    link.HardwareType = message.HardwareType;
    link.Flags = message.Flags;
    // An attribute the message lacks keeps its last value. A new link has none, and starts in the
    // state that counts as connected once it is up.
    if (added)
        link.OperState = IF_OPER_UNKNOWN;
    if (message.OperState)
        link.OperState = *message.OperState;
    if (message.Mtu)
        link.Row.Mtu = *message.Mtu;
    if (message.AddressLength) {
        link.Row.PhysAddrLen = *message.AddressLength;
        // The new address may be shorter than the old one, whose last bytes must not remain.
        std::memset(link.Row.PhysAddr, 0, sizeof link.Row.PhysAddr);
        std::memcpy(link.Row.PhysAddr, message.Address, *message.AddressLength);
    }
    // Loopback reports a zero hardware address of length 6; the table's own
    // convention for it is length 0.
    if (message.HardwareType == ARPHRD_LOOPBACK)
        link.Row.PhysAddrLen = 0;
    if (message.Name && (added || *message.Name != link.Row.Descr)) {
        link.Row.Descr = *message.Name;
        link.Wireless = FIsWireless && FIsWireless(link.Row.Descr);
    }
    if (message.Kind && *message.Kind != link.Kind) {
        link.Kind = *message.Kind;
        FRolesStale = true;
    }
    link.Row.Type = RowType(link);
    if (added || oldFlags != link.Flags || oldState != link.OperState) {
        link.SpeedStale = true;
        FSpeedsStale = true;
    }
    if (added || wasConnected != IsConnected(link))
        FConnectedCurrent = false;
    // A link taken down loses its IPv4 routes without a word from the kernel.
    if (!added && (oldFlags & IFF_UP) && !(link.Flags & IFF_UP))
        FRoutesStale = true;
}

void TKernelTables::Apply(const TAddressMessage &message)
{
    const TAddressKey key{message.Index, message.Address, message.PrefixLength};
    // An address announced twice, or removed when not held, changes nothing and so causes no
    // rebuild of the connected list.
    const bool changed = message.Removed ? FAddresses.erase(key) > 0 : FAddresses.insert(key).second;
    if (changed)
        FConnectedCurrent = false;
    // So do the routes through a gateway an address removed made unreachable.
    if (changed && message.Removed)
        FRoutesStale = true;
}

void TKernelTables::Apply(const TRouteMessage &message)
{
    // The local table holds the machine's own and broadcast addresses;
    // only unicast routes lead anywhere.
    if (message.PrefixLength > 1 || message.Table == RT_TABLE_LOCAL || message.Type != RTN_UNICAST)
        return;
    // The links are not part of the key, so a route announced again replaces its links instead of
    // becoming a second route.
    const TRouteKey key{message.Table, message.Destination, message.PrefixLength, message.Tos, message.Priority};
    if (message.Removed)
        FRoutes.erase(key);
    else
        FRoutes[key] = message.Links;
    FRolesStale = true;
}

// Empties the routes so that they can be applied anew. The flag is lowered here, before they
// arrive, so a change in the meantime raises it again and is not lost.
void TKernelTables::ClearRoutes()
{
    FRoutes.clear();
    FRoutesStale = false;
    FRolesStale = true;
}

void TKernelTables::UpdateRoles()
{
    if (!FRolesStale)
        return;
    FRolesStale = false;
    // Only routes of prefix length 0 or 1 are stored, so being named in one is enough to count as
    // carrying the default route. A route over two links marks both.
    std::set<uint32_t> carrying;
    for (const auto &[key, links] : FRoutes)
        carrying.insert(links.begin(), links.end());
    FHasUplink = false;
    for (auto &[index, link] : FLinks) {
        link.Row.Role = LinkRoleOf(link, carrying.contains(index));
        FHasUplink = FHasUplink || link.Row.Role == TLinkRole::Uplink;
    }
}

const TKernelTables::TLink *TKernelTables::Find(uint32_t index) const
{
    const auto it = FLinks.find(index);
    return it == FLinks.end() ? nullptr : &it->second;
}

// Hands out each stale link once, lowering its mark; the speed then comes back through SetSpeed(),
// which ignores a link removed in between.
std::vector<uint32_t> TKernelTables::TakeStaleSpeeds()
{
    std::vector<uint32_t> stale;
    if (!FSpeedsStale)
        return stale;
    FSpeedsStale = false;
    for (auto &[index, link] : FLinks)
        if (link.SpeedStale) {
            stale.push_back(index);
            link.SpeedStale = false;
        }
    return stale;
}

void TKernelTables::SetSpeed(uint32_t index, uint64_t speed)
{
    if (const auto it = FLinks.find(index); it != FLinks.end())
        it->second.Row.Speed = speed;
}

const std::vector<TIpAddrRow> &TKernelTables::ConnectedAddresses()
{
    if (FConnectedCurrent)
        return FConnected;
    FConnected.clear();
    for (const auto &[index, address, prefix] : FAddresses) {
        const TLink *link = Find(index);
        if (link && IsConnected(*link))
            FConnected.push_back(TIpAddrRow{address, index});
    }
    std::stable_sort(FConnected.begin(), FConnected.end(),
                     [](const TIpAddrRow &a, const TIpAddrRow &b) { return Ipv4DottedLess(a.Addr, b.Addr); });
    FConnectedCurrent = true;
    // Counts rebuilds rather than differences: an address added to a link that is down raises it
    // at the next call, though the list comes out the same.
    ++FConnectedVersion;
    return FConnected;
}

} // namespace kelvora
