#pragma once
// The floor of a poll: what any monitor of the links' counters must do at
// least. One RTM_GETSTATS dump of the links' 64-bit counters
// (IFLA_STATS_LINK_64 only) and one dump of the IPv4 addresses, every reply
// read and nothing parsed. The benchmark measures it beside the poll, and
// stats_dump_floor runs it every 500 ms beside the program.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvora::bench {

class TStatsDumpFloor {
public:
    // Opens its netlink socket in the calling thread's network namespace.
    TStatsDumpFloor();
    ~TStatsDumpFloor();
    TStatsDumpFloor(const TStatsDumpFloor &) = delete;
    TStatsDumpFloor &operator=(const TStatsDumpFloor &) = delete;

    // False when the socket could not be opened; errno tells why.
    bool Opened() const { return FSocket >= 0; }
    // Both dumps; false on a socket error, with errno set. The reply messages
    // read are added to Messages.
    bool Run();

    size_t Messages = 0;

private:
    bool Dump(const void *request, size_t length);

    int FSocket = -1;
    uint32_t FSeq = 0;
    std::vector<char> FBuffer;
};

} // namespace kelvora::bench
