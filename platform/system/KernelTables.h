#pragma once
// The link and IPv4 address tables as the kernel last described them.
//
// Why kept rather than read each poll: a full link dump costs the kernel
// every link's whole description, twenty times the counters alone at a
// thousand links, while names, MTU, hardware addresses and states change
// rarely and the kernel announces every change. So the tables are filled
// from one dump of each and then follow the announcements; a poll reads only
// the counters.

#include "platform/interfaces/IfTableSource.h"
#include "platform/system/NetlinkMessages.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace kelvora {

class TKernelTables {
public:
    struct TLink {
        TIfRow Row; // everything but the counters
        uint32_t Flags = 0;
        uint8_t OperState = 0;
        uint16_t HardwareType = 0;
        bool Wireless = false;
        bool SpeedStale = true; // new, or its state changed since its speed was read
        std::string Kind;       // IFLA_INFO_KIND; empty for a physical device
    };

    // `isWireless` tells from a link's name whether it is a wireless
    // device; it is asked once per new or renamed link.
    explicit TKernelTables(std::function<bool(const std::string &name)> isWireless);

    void Clear();
    void Apply(const TLinkMessage &message);
    void Apply(const TAddressMessage &message);
    // Only the routes that can make a link an uplink are kept: those that
    // cover the whole address space or half of it. A router's full table
    // costs nothing then.
    void Apply(const TRouteMessage &message);
    // True when routes may have gone unannounced: the kernel removes the
    // IPv4 routes of a link taken down or removed, and those through a
    // gateway an address removal cut off, without telling. The routes are
    // then to be read anew: ClearRoutes, and a dump applied.
    bool RoutesStale() const { return FRoutesStale; }
    void ClearRoutes();
    // The links' roles (TIfRow::Role) brought in line with the kept links
    // and routes, when either changed since.
    void UpdateRoles();
    // Whether any link carries a route to everywhere: without one nothing
    // is an uplink.
    bool HasUplink() const { return FHasUplink; }

    const TLink *Find(uint32_t index) const;
    size_t LinkCount() const { return FLinks.size(); }

    // The links whose speed is to be read, from now on taken as read.
    std::vector<uint32_t> TakeStaleSpeeds();
    void SetSpeed(uint32_t index, uint64_t speed);

    // The addresses of the links that are connected, sorted in dotted order.
    // A link is connected when it is up and its operational state is up, or
    // unknown as loopback and tunnels report it: an address stays on a link
    // that is down or has lost its carrier, but that is no connection.
    const std::vector<TIpAddrRow> &ConnectedAddresses();
    // Changes whenever ConnectedAddresses makes its table anew: a poll
    // works out which links it lists only when that changed.
    uint64_t ConnectedVersion() const { return FConnectedVersion; }

    static bool IsConnected(const TLink &link);

private:
    using TAddressKey = std::tuple<uint32_t, uint32_t, uint8_t>; // index, address, prefix length
    // The kernel's key of an IPv4 route: table, destination, prefix length,
    // type of service, priority.
    using TRouteKey = std::tuple<uint32_t, uint32_t, uint8_t, uint8_t, uint32_t>;

    std::function<bool(const std::string &)> FIsWireless;
    std::unordered_map<uint32_t, TLink> FLinks;
    std::set<TAddressKey> FAddresses;
    std::vector<TIpAddrRow> FConnected;
    bool FConnectedCurrent = false;
    uint64_t FConnectedVersion = 0;
    // A link's speed may be stale: TakeStaleSpeeds walks the links only
    // then, not on every poll.
    bool FSpeedsStale = false;
    std::map<TRouteKey, std::vector<uint32_t>> FRoutes; // to the links they leave by
    bool FRolesStale = true;
    bool FRoutesStale = false;
    bool FHasUplink = false;
};

// A link's role from its kind, its hardware type and whether a route to
// everywhere leaves by it.
TLinkRole LinkRoleOf(const TKernelTables::TLink &link, bool carriesDefaultRoute);

} // namespace kelvora
