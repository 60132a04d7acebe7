#pragma once
// The interface and IPv4 address tables, as the interface monitor needs them.
// TLanMonitor reads the system only through IIfTableSource, so tests can hand
// in fixed tables and the program the kernel's own.

#include "platform/interfaces/OsError.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kelvora {

// Interface-type values of the interface table (IANA ifType numbers).
enum TIfType : uint32_t {
    IF_TYPE_OTHER = 1,
    IF_TYPE_ETHERNET_CSMACD = 6,
    IF_TYPE_ISO88025_TOKENRING = 9,
    IF_TYPE_FDDI = 15,
    IF_TYPE_PPP = 23,
    IF_TYPE_SOFTWARE_LOOPBACK = 24,
    IF_TYPE_SLIP = 28,
    IF_TYPE_TUNNEL = 131,
    IF_TYPE_IEEE80211 = 71,
};

// What a link is to the traffic a provider bills: an uplink leaves the
// machine (it carries a default route, or is ppp or a mobile modem); a
// tunnel's bytes pass an uplink too, encapsulated; loopback and local links
// (bridges, veth, tap, macvlan to containers and VMs) stay on the machine.
// A source that cannot tell calls every link an uplink: everything is summed,
// as it always was.
enum class TLinkRole : uint8_t { Uplink, Loopback, Tunnel, Local };

// One row of the interface table. Counters are 64-bit: a 32-bit byte counter
// wraps every 3.4 s at 10 Gbit/s, faster than two polls.
struct TIfRow {
    uint32_t Index = 0;
    uint32_t Type = IF_TYPE_OTHER;
    uint32_t Mtu = 0;
    uint64_t Speed = 0; // bits per second; 0 when the driver does not know
    uint32_t PhysAddrLen = 0;
    uint8_t PhysAddr[8] = {};
    uint64_t InOctets = 0;
    uint64_t InUcastPkts = 0;
    uint64_t InNUcastPkts = 0;
    uint64_t InErrors = 0;
    uint64_t OutOctets = 0;
    uint64_t OutUcastPkts = 0;
    uint64_t OutNUcastPkts = 0;
    uint64_t OutErrors = 0;
    std::string Descr; // the interface name
    TLinkRole Role = TLinkRole::Uplink;
};

// One row of the IPv4 address table; Addr holds the first octet in its lowest byte.
struct TIpAddrRow {
    uint32_t Addr = 0;
    uint32_t Index = 0;
};

class IIfTableSource {
public:
    virtual ~IIfTableSource() = default;
    // The interface table in the kernel's order, or what kept it from being read.
    virtual TResult<std::vector<TIfRow>> ReadIfTable() = 0;
    // The rows a poll can list, into `rows`: those of the interface table
    // in its order, of which a source may leave out the interfaces that
    // have no address in the table ReadIpAddrTable gives next. A host with
    // a thousand container links and five addresses then makes five rows a
    // poll, not a thousand. `rows` is refilled in place, so that its room is
    // kept from poll to poll.
    virtual TResult<> ReadListableIfTable(std::vector<TIfRow> &rows)
    {
        auto table = ReadIfTable();
        if (!table)
            return table.Error();
        rows = std::move(*table);
        return {};
    }
    // The address table sorted by address in dotted order (10.0.0.2 before
    // 192.168.0.1), or what kept it from being read.
    virtual TResult<std::vector<TIpAddrRow>> ReadIpAddrTable() = 0;
};

} // namespace kelvora
