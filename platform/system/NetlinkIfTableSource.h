#pragma once
// The interface tables read from the kernel over netlink.
//
// The IPv4 routes that reach everywhere are kept as well, from the same
// announcements: they tell which links are uplinks (KernelTables.h).
//
// A poll runs every 500 ms for weeks, on hosts with a thousand container
// links that come and go. So the link and address tables are kept from the
// kernel's announcements (see KernelTables.h) and a poll asks only for the
// counters, with RTM_GETSTATS: the cheapest question the kernel answers.
// Link speeds are asked for only when a link is new or its state
// changed. When announcements were lost, or a dump was cut short by
// changes, the tables are read again within the same poll.
//
// The counters go into a flat table (LinkCounterTable.h); a poll makes rows
// only of the links it lists, those with an address. When those are a few
// among many, as on a container host, a poll asks for their counters alone,
// link by link in one batch, and the kernel fills no counters of the rest.

#include "platform/system/EthtoolLinkSpeeds.h"
#include "platform/interfaces/IfTableSource.h"
#include "platform/system/KernelTables.h"
#include "platform/system/LinkCounterTable.h"
#include "platform/system/NetlinkSocket.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kelvora {

// The ends of the source's three sockets: the route requests, the route
// announcements and ethtool's requests.
struct TNetlinkTransports {
    std::unique_ptr<INetlinkTransport> Requests = KernelNetlinkTransport();
    std::unique_ptr<INetlinkTransport> Announcements = KernelNetlinkTransport();
    std::unique_ptr<INetlinkTransport> Ethtool = KernelNetlinkTransport();
};

class TNetlinkIfTableSource final : public IIfTableSource {
public:
    explicit TNetlinkIfTableSource(TNetlinkTransports transports = {});

    TResult<std::vector<TIfRow>> ReadIfTable() override;
    // The rows of the links that have an address in ReadIpAddrTable's
    // table, that is, of the connected links.
    TResult<> ReadListableIfTable(std::vector<TIfRow> &rows) override;
    // The IPv4 addresses of the links that are connected: up, with a
    // carrier or a state the kernel does not know, as for loopback. As of
    // the last ReadIfTable; the tables are read first when they are not kept yet.
    TResult<std::vector<TIpAddrRow>> ReadIpAddrTable() override;

private:
    // Brings the kept tables up to date: reads them whole when they are not
    // current, else applies the announcements queued since the last poll.
    TResult<> KeepTablesCurrent();
    TResult<> ReloadTables();
    TResult<> DumpRoutes();
    // One poll's tables and counters: the kept tables brought up to date,
    // and the counters read into FCounters, which leaves in FOrder the links
    // whose rows are wanted (`all`, or the listed ones), in the dump's order.
    TResult<> ReadTables(bool all);
    TResult<> ReadCounters(bool all);
    // The listed links' counters, each asked for alone.
    TResult<> ReadListedCounters();
    // The wanted links' rows into `rows`, refilled in place.
    void FillRows(std::vector<TIfRow> &rows) const;
    void ListConnectedLinks();
    void ReadChangedSpeeds();
    nlmsghdr *NewRequest(uint16_t type, size_t familyHeaderSize);
    void ApplyMessage(uint16_t type, const uint8_t *message, size_t size);

    // A failure is logged when it is new, not on every poll; once the
    // failing kind works again, one line says so.
    TOsError Failed(const char *kind, TOsError error);
    void Succeeded(const char *kind);

    TNetlinkSocket FRequests;
    TNetlinkSocket FAnnouncements;
    TEthtoolLinkSpeeds FSpeeds;
    TKernelTables FTables;
    bool FTablesCurrent = false;
    TLinkCounterTable FCounters;
    std::vector<uint32_t> FOrder;
    uint64_t FListedVersion = 0; // the kept tables' ConnectedVersion that FCounters lists
    std::vector<uint32_t> FConnectedLinks;
    std::vector<char> FRequest;
    std::map<std::string, std::set<std::string>> FFailing; // kind to the texts logged since it last worked
};

} // namespace kelvora
