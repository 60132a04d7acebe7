#pragma once
// The least a poll of the listed links can do: the IPv4 address table kept
// (read once here, as if kept from announcements), and every poll one
// RTM_GETSTATS request (IFLA_STATS_LINK_64, not a dump) per link with an
// address, all sent at once, every reply read and nothing parsed.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvora::bench {

class TLeastPoll {
public:
    // Opens its netlink socket in the calling thread's network namespace
    // and reads the links that have an IPv4 address.
    TLeastPoll();
    ~TLeastPoll();
    TLeastPoll(const TLeastPoll &) = delete;
    TLeastPoll &operator=(const TLeastPoll &) = delete;

    // False when the socket could not be opened or the addresses read; errno tells why.
    bool Opened() const { return FSocket >= 0; }
    const std::vector<uint32_t> &Links() const { return FLinks; }
    // One request per link; false on a socket error, with errno set.
    bool Run();

    size_t Messages = 0;

private:
    int FSocket = -1;
    uint32_t FSeq = 0;
    std::vector<uint32_t> FLinks;
    std::vector<char> FRequests;
    std::vector<char> FBuffer;
};

} // namespace kelvora::bench
