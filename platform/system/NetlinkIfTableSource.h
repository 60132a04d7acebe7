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
#include <string>
#include <memory>

struct mnl_socket;
struct nlmsghdr;

namespace kelvora {

class TNetlinkIfTableSource final : public IIfTableSource {
public:
    TNetlinkIfTableSource();
    ~TNetlinkIfTableSource() override;
    TNetlinkIfTableSource(const TNetlinkIfTableSource &) = delete;
    TNetlinkIfTableSource &operator=(const TNetlinkIfTableSource &) = delete;

    TResult<std::vector<TIfRow>> ReadIfTable() override;
    TResult<std::vector<TIpAddrRow>> ReadIpAddrTable() override;

private:
    // Starts the next request in FRequest: its header, flags, a fresh
    // sequence number and the zeroed fixed header of the family.
    nlmsghdr *NewRequest(uint16_t type, uint16_t flags, size_t familyHeaderSize);
    // Sends the request and runs `callback` over every reply until the end.
    TResult<> Exchange(mnl_socket *socket, const char *what, int (*callback)(const nlmsghdr *, void *),
                       void *data);
    // Logs a failure of one kind of read when it differs from the last one
    // of that kind: a poll every 500 ms must not repeat the same line.
    TOsError Logged(const char *read, TOsError error);
    void Succeeded(const char *read) { FFailing.erase(read); }
    void ReadSpeeds(std::vector<TIfRow> &rows);
    bool IsWireless(uint32_t index, const std::string &name);

    mnl_socket *FRoute = nullptr;
    mnl_socket *FGenl = nullptr;
    uint16_t FEthtoolFamily = 0; // 0: not resolved yet; 0xFFFF: the kernel has none
    uint32_t FSeq = 0;
    std::vector<char> FBuffer;
    std::vector<char> FRequest;
    std::map<uint32_t, std::pair<std::string, bool>> FWireless;
    std::map<std::string, std::string> FFailing; // the kind of read to its last logged failure
};

} // namespace kelvora
