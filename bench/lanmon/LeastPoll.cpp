/*
 * Polls 64-bit link counters over one netlink socket with a single request per link. The
 * constructor dumps the IPv4 addresses once to fix the list of links and size the request buffer;
 * Run then refills that buffer, sends it whole and counts replies until each request has one.
 * Links that gain an address later are not polled.
 */
#include "bench/lanmon/LeastPoll.h"

#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kelvora::bench {

namespace {

struct TStatsRequest {
    nlmsghdr nh{};
    if_stats_msg stats{};
};

} // namespace

TLeastPoll::TLeastPoll()
    : FSocket(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE))
    , FBuffer(64 * 1024)
{
    if (FSocket < 0)
        return;
    struct {
        nlmsghdr nh;
        ifaddrmsg ifa;
    } dump{};
    dump.nh.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
    dump.nh.nlmsg_type = RTM_GETADDR;
    dump.nh.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    dump.nh.nlmsg_seq = ++FSeq;
    dump.ifa.ifa_family = AF_INET;
    // A failed send skips the loop and leaves FLinks empty, so the socket is closed below.
    bool done = send(FSocket, &dump, dump.nh.nlmsg_len, 0) < 0;
    while (!done) {
        const ssize_t got = recv(FSocket, FBuffer.data(), FBuffer.size(), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        unsigned left = unsigned(got);
        for (auto *nh = reinterpret_cast<nlmsghdr *>(FBuffer.data()); NLMSG_OK(nh, left); nh = NLMSG_NEXT(nh, left)) {
            if (nh->nlmsg_type == NLMSG_DONE || nh->nlmsg_type == NLMSG_ERROR) {
                done = true;
                break;
            }
            const auto *ifa = static_cast<const ifaddrmsg *>(NLMSG_DATA(nh));
            // The dump has one message per address, so a link with two addresses would otherwise
            // be polled twice.
            if (std::find(FLinks.begin(), FLinks.end(), ifa->ifa_index) == FLinks.end())
                FLinks.push_back(ifa->ifa_index);
        }
    }
    // Opened is also false when no link has an IPv4 address, so Run on an opened object has at
    // least one request to send.
    if (!done || FLinks.empty()) {
        close(FSocket);
        FSocket = -1;
        return;
    }
    FRequests.resize(FLinks.size() * sizeof(TStatsRequest));
}

TLeastPoll::~TLeastPoll()
{
    if (FSocket >= 0)
        close(FSocket);
}

bool TLeastPoll::Run()
{
    for (size_t i = 0; i < FLinks.size(); ++i) {
        TStatsRequest request;
        request.nh.nlmsg_len = NLMSG_LENGTH(sizeof(if_stats_msg));
        request.nh.nlmsg_type = RTM_GETSTATS;
        request.nh.nlmsg_flags = NLM_F_REQUEST;
        request.nh.nlmsg_seq = ++FSeq;
        request.stats.family = AF_UNSPEC;
        request.stats.ifindex = FLinks[i];
        request.stats.filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);
        // A request is 16 + 12 = 28 bytes, a multiple of netlink's 4-byte alignment, so requests
        // can lie back to back: three links start at 0, 28 and 56.
        std::memcpy(FRequests.data() + i * sizeof request, &request, sizeof request);
    }
    if (send(FSocket, FRequests.data(), FRequests.size(), 0) < 0)
        return false;
    // Without NLM_F_DUMP there is no closing NLMSG_DONE, so the end is known by counting. An error
    // message counts as its request's answer.
    for (size_t answered = 0; answered < FLinks.size();) {
        const ssize_t got = recv(FSocket, FBuffer.data(), FBuffer.size(), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        unsigned left = unsigned(got);
        for (auto *nh = reinterpret_cast<nlmsghdr *>(FBuffer.data()); NLMSG_OK(nh, left); nh = NLMSG_NEXT(nh, left)) {
            ++answered;
            ++Messages;
        }
    }
    return true;
}

} // namespace kelvora::bench
