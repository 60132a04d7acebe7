#pragma once
// The interface tables read from the kernel over netlink.
//
// Why libmnl and these three dumps: a poll runs every 500 ms and must stay
// near the cost of one bare dump even with a thousand interfaces. One
// RTM_GETLINK dump gives every link with its 64-bit counters, MTU and
// hardware address; one RTM_GETADDR dump gives every IPv4 address; one
// ethtool-netlink LINKMODES dump gives every link speed. libmnl adds nothing
// on top of the bare socket calls, whereas libnl-route's caches cost about
// four times as much, and reading /sys/class/net/*/speed opens a file per
// interface (several times the whole dump). The "has a wireless device" test
// is a stat() in sysfs, remembered per interface so that it is paid once.

#include "IfTableSource.h"

#include <map>
#include <memory>

struct mnl_socket;

namespace kelvora {

class TNetlinkIfTableSource final : public IIfTableSource {
public:
    TNetlinkIfTableSource();
    ~TNetlinkIfTableSource() override;
    TNetlinkIfTableSource(const TNetlinkIfTableSource &) = delete;
    TNetlinkIfTableSource &operator=(const TNetlinkIfTableSource &) = delete;

    uint32_t ReadIfTable(std::vector<TIfRow> &rows) override;
    uint32_t ReadIpAddrTable(std::vector<TIpAddrRow> &rows) override;
    std::string LastError() const override { return FLastError; }

private:
    bool EnsureRouteSocket();
    bool EnsureGenlSocket();
    uint32_t Fail(int err, const char *what);
    void ReadSpeeds(std::vector<TIfRow> &rows);
    bool IsWireless(uint32_t index, const std::string &name);

    mnl_socket *FRoute = nullptr;
    mnl_socket *FGenl = nullptr;
    uint16_t FEthtoolFamily = 0; // 0: not resolved yet; 0xFFFF: the kernel has none
    uint32_t FSeq = 0;
    std::vector<char> FBuffer;
    std::map<uint32_t, std::pair<std::string, bool>> FWireless;
    std::string FLastError;
};

} // namespace kelvora
