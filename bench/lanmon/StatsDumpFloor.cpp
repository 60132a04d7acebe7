/*
 * Runs two netlink dumps one after the other on a single socket, link counters first and IPv4
 * addresses second. Run builds each request and Dump sends it, then reads replies into the shared
 * buffer until the closing message, adding the others to Messages.
 */
#include "bench/lanmon/StatsDumpFloor.h"

#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace kelvora::bench {

TStatsDumpFloor::TStatsDumpFloor()
    : FSocket(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE))
    , FBuffer(64 * 1024)
{}

TStatsDumpFloor::~TStatsDumpFloor()
{
    if (FSocket >= 0)
        close(FSocket);
}

bool TStatsDumpFloor::Dump(const void *request, size_t length)
{
    if (send(FSocket, request, length, 0) < 0)
        return false;
    for (;;) {
        const ssize_t got = recv(FSocket, FBuffer.data(), FBuffer.size(), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        unsigned left = static_cast<unsigned>(got);
        for (auto *nh = reinterpret_cast<nlmsghdr *>(FBuffer.data()); NLMSG_OK(nh, left); nh = NLMSG_NEXT(nh, left)) {
            // A dump can span many datagrams, so only this message ends the loop. It is not
            // counted in Messages.
            if (nh->nlmsg_type == NLMSG_DONE || nh->nlmsg_type == NLMSG_ERROR)
                return true;
            ++Messages;
        }
    }
}

namespace {

// A dump request of `type` whose family header is `Family`.
template <typename Family> struct TDumpRequest {
    nlmsghdr nh{};
    Family family{};

    // The length covers header and family: 16 + 12 = 28 bytes for if_stats_msg, 16 + 8 = 24 for
    // ifaddrmsg.
    TDumpRequest(uint16_t type, uint32_t seq)
    {
        nh.nlmsg_len = NLMSG_LENGTH(sizeof(Family));
        nh.nlmsg_type = type;
        nh.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        nh.nlmsg_seq = seq;
    }
};

} // namespace

bool TStatsDumpFloor::Run()
{
    TDumpRequest<if_stats_msg> stats(RTM_GETSTATS, ++FSeq);
    stats.family.family = AF_UNSPEC;
    stats.family.filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);
    TDumpRequest<ifaddrmsg> addresses(RTM_GETADDR, ++FSeq);
    addresses.family.ifa_family = AF_INET;
    // The first dump is read to its end before the second is sent, so their replies never mix; if
    // the first fails, the second is not sent.
    return Dump(&stats, stats.nh.nlmsg_len) && Dump(&addresses, addresses.nh.nlmsg_len);
}

} // namespace kelvora::bench
