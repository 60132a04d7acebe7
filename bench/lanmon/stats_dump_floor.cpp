// The floor of the CPU figures: what any monitor of the links' counters must
// do every 500 ms at least. One RTM_GETSTATS dump of the links' 64-bit
// counters (IFLA_STATS_LINK_64 only) and one dump of the IPv4 addresses,
// every reply read and nothing parsed. Runs until it is killed, in the
// network namespace it is started in.

#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Sends one dump request and reads replies until its end; false on a
// socket error.
bool Dump(int sock, const void *request, size_t length, std::vector<char> &buffer)
{
    if (send(sock, request, length, 0) < 0)
        return false;
    for (;;) {
        const ssize_t got = recv(sock, buffer.data(), buffer.size(), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        unsigned left = static_cast<unsigned>(got);
        for (auto *nh = reinterpret_cast<nlmsghdr *>(buffer.data()); NLMSG_OK(nh, left); nh = NLMSG_NEXT(nh, left))
            if (nh->nlmsg_type == NLMSG_DONE || nh->nlmsg_type == NLMSG_ERROR)
                return true;
    }
}

} // namespace

int main()
{
    const int sock = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (sock < 0) {
        std::fprintf(stderr, "stats_dump_floor: netlink socket: %s\n", std::strerror(errno));
        return 1;
    }
    std::vector<char> buffer(64 * 1024);

    struct {
        nlmsghdr nh;
        if_stats_msg ifsm;
    } stats{};
    stats.nh.nlmsg_len = NLMSG_LENGTH(sizeof(if_stats_msg));
    stats.nh.nlmsg_type = RTM_GETSTATS;
    stats.nh.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    stats.ifsm.family = AF_UNSPEC;
    stats.ifsm.filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);

    struct {
        nlmsghdr nh;
        ifaddrmsg ifa;
    } addresses{};
    addresses.nh.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
    addresses.nh.nlmsg_type = RTM_GETADDR;
    addresses.nh.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    addresses.ifa.ifa_family = AF_INET;

    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (uint32_t seq = 1;; seq += 2) {
        stats.nh.nlmsg_seq = seq;
        addresses.nh.nlmsg_seq = seq + 1;
        if (!Dump(sock, &stats, stats.nh.nlmsg_len, buffer) || !Dump(sock, &addresses, addresses.nh.nlmsg_len, buffer)) {
            std::fprintf(stderr, "stats_dump_floor: dump: %s\n", std::strerror(errno));
            return 1;
        }
        next.tv_nsec += 500 * 1000 * 1000;
        if (next.tv_nsec >= 1000 * 1000 * 1000) {
            next.tv_nsec -= 1000 * 1000 * 1000;
            ++next.tv_sec;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
        }
    }
}
