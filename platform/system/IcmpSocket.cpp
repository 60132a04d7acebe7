#include "platform/system/IcmpSocket.h"

#include "platform/interfaces/Ipv4Address.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <linux/errqueue.h>
#include <linux/net_tstamp.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace kelvora {

namespace {
const char kOpenFailed[] = "Не удалось открыть ICMP-сокет";

// The address of a socket address of either family; nothing for another.
std::optional<TIpAddress> AddressOf(const sockaddr_storage &address)
{
    if (address.ss_family == AF_INET)
        return TIpAddress(Ipv4FromSocketAddress(reinterpret_cast<const sockaddr_in &>(address)));
    if (address.ss_family == AF_INET6)
        return TIpAddress::FromSocketAddress(reinterpret_cast<const sockaddr_in6 &>(address));
    return std::nullopt;
}

TResult<TIcmpSocket> WithWakeEvent(int socket, bool raw, bool sendStamps, bool v6)
{
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        const int error = errno;
        close(socket);
        return TOsError::FromErrno(error, kOpenFailed);
    }
    return TIcmpSocket(socket, wake, raw, sendStamps, v6);
}
} // namespace

TIcmpSocket::TIcmpSocket(TIcmpSocket &&other) noexcept
    : FSocket(std::exchange(other.FSocket, -1))
    , FWake(std::exchange(other.FWake, -1))
    , FRaw(other.FRaw)
    , FSendStamps(other.FSendStamps)
    , FV6(other.FV6)
{}

TIcmpSocket::~TIcmpSocket()
{
    if (FSocket >= 0)
        close(FSocket);
    if (FWake >= 0)
        close(FWake);
}

void TIcmpSocket::Wake() const
{
    const uint64_t one = 1;
    // The event does not block, so this returns at once. The write could fail for a full counter,
    // but then the event is readable already.
    [[maybe_unused]] const ssize_t n = write(FWake, &one, sizeof one);
}

std::optional<TIcmpErrorQueueEntry> TIcmpSocket::ReadErrorQueueEntry() const
{
    uint8_t payload[1280];
    char control[512];
    sockaddr_storage original{};
    iovec iov{payload, sizeof payload};
    msghdr msg{};
    msg.msg_name = &original;
    msg.msg_namelen = sizeof original;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(FSocket, &msg, MSG_ERRQUEUE | MSG_DONTWAIT);
    if (n < 0)
        return std::nullopt;
    const auto steadyNow = std::chrono::steady_clock::now();
    const auto systemNow = std::chrono::system_clock::now();
    TIcmpErrorQueueEntry entry;
    entry.Received = ReceivedAt(msg);
    const auto sent = FV6 ? ParseErrorQueue6Payload(payload, size_t(n)) : ParseErrorQueuePayload(payload, size_t(n));
    const int errorLevel = FV6 ? IPPROTO_IPV6 : IPPROTO_IP;
    const int errorType = FV6 ? IPV6_RECVERR : IP_RECVERR;
    const uint8_t icmpOrigin = FV6 ? SO_EE_ORIGIN_ICMP6 : SO_EE_ORIGIN_ICMP;
    std::optional<sock_extended_err> stampError;
    std::optional<timespec> stamp;
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPING
            && c->cmsg_len >= CMSG_LEN(sizeof(scm_timestamping))) {
            scm_timestamping stamps;
            std::memcpy(&stamps, CMSG_DATA(c), sizeof stamps);
            stamp = stamps.ts[0]; // the software stamp; the others are the card's
            continue;
        }
        if (c->cmsg_level != errorLevel || c->cmsg_type != errorType
            || c->cmsg_len < CMSG_LEN(sizeof(sock_extended_err)))
            continue;
        sock_extended_err err;
        std::memcpy(&err, CMSG_DATA(c), sizeof err);
        if (err.ee_origin == SO_EE_ORIGIN_TIMESTAMPING) {
            stampError = err;
            continue;
        }
        // The queue holds every ICMP error about a request: a redirect from
        // the local router quotes the request as well, comes before the
        // report of the hop itself and must not be taken for it.
        const auto kind = FV6 ? Report6Kind(err.ee_type) : ReportKind(err.ee_type);
        const size_t offenderSize = FV6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        if (!sent || entry.Report || err.ee_origin != icmpOrigin || !kind
            || c->cmsg_len < CMSG_LEN(sizeof err + offenderSize))
            continue;
        sockaddr_storage offender{};
        std::memcpy(&offender, reinterpret_cast<const uint8_t *>(CMSG_DATA(c)) + sizeof err, offenderSize);
        const auto from = AddressOf(offender);
        const auto destination = AddressOf(original);
        if (!from || !destination)
            continue;
        // Both families' refusals are told by ICMP's codes.
        const uint8_t code =
            FV6 && *kind == TIcmpAnswerKind::Unreachable ? Unreachable6CodeAsIpv4(err.ee_code) : err.ee_code;
        entry.Report = TIcmpAnswer{*kind, code, *sent, *from, *destination};
    }
    // Only the stamp of a request leaving the host: a card's or a
    // scheduler's would be of another moment.
    if (stampError && stamp && stampError->ee_info == SCM_TSTAMP_SND) {
        if (const auto at = SteadyFromSystemStamp(*stamp, steadyNow, systemNow))
            entry.SendStamp = TIcmpErrorQueueEntry::TSendStamp{stampError->ee_data, *at};
    }
    return entry;
}

ssize_t TIcmpSocket::Receive(uint8_t *buffer, size_t size, TIpAddress &from,
                             std::chrono::steady_clock::time_point &received) const
{
    char control[256];
    sockaddr_storage sender{};
    iovec iov{buffer, size};
    msghdr msg{};
    msg.msg_name = &sender;
    msg.msg_namelen = sizeof sender;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(FSocket, &msg, MSG_DONTWAIT);
    if (n >= 0) {
        received = ReceivedAt(msg);
        from = AddressOf(sender).value_or(TIpAddress());
    }
    return n;
}

ssize_t TIcmpSocket::Receive(uint8_t *buffer, size_t size, sockaddr_in &from,
                             std::chrono::steady_clock::time_point &received) const
{
    char control[256];
    iovec iov{buffer, size};
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(FSocket, &msg, MSG_DONTWAIT);
    if (n >= 0)
        received = ReceivedAt(msg);
    return n;
}

std::optional<std::chrono::steady_clock::time_point>
SteadyFromSystemStamp(const timespec &stamp, std::chrono::steady_clock::time_point steadyNow,
                      std::chrono::system_clock::time_point systemNow)
{
    const auto at =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec)));
    const auto age = systemNow - at;
    // A clock set in between makes the stamp meaningless.
    if (age < std::chrono::system_clock::duration::zero() || age > std::chrono::minutes(1))
        return std::nullopt;
    return steadyNow - std::chrono::duration_cast<std::chrono::steady_clock::duration>(age);
}

std::chrono::steady_clock::time_point ReceivedAt(const msghdr &message)
{
    const auto steadyNow = std::chrono::steady_clock::now();
    const auto systemNow = std::chrono::system_clock::now();
    // CMSG_NXTHDR takes pointers to non-const; it only reads through them.
    auto &msg = const_cast<msghdr &>(message);
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS)
            continue;
        timespec stamp;
        std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
        // Not believable: the time of reading then, as without a stamp.
        return SteadyFromSystemStamp(stamp, steadyNow, systemNow).value_or(steadyNow);
    }
    return steadyNow;
}

namespace {
// The kernel stamps each packet as it takes it in; without the option the
// times are those of reading.
void AskForTimeStamps(int socket)
{
    const int on = 1;
    [[maybe_unused]] const int ignored = setsockopt(socket, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
}

// The kernel notes when each request leaves, on the error queue, without a
// copy of the request (OPT_TSONLY, allowed to any user) and with its number
// (OPT_ID) to tell whose it is. A kernel without it leaves the sender's own
// clock to time the sending.
bool AskForSendStamps(int socket, TSendStamps wanted)
{
    if (wanted == TSendStamps::Off)
        return false;
    const unsigned flags = SOF_TIMESTAMPING_TX_SOFTWARE | SOF_TIMESTAMPING_SOFTWARE | SOF_TIMESTAMPING_OPT_TSONLY
        | SOF_TIMESTAMPING_OPT_ID;
    return setsockopt(socket, SOL_SOCKET, SO_TIMESTAMPING, &flags, sizeof flags) == 0;
}
} // namespace

TResult<TIcmpSocket> OpenIcmpSocket(TSendStamps sendStamps, TAddressFamily family)
{
    const bool v6 = family == TAddressFamily::V6;
    const int domain = v6 ? AF_INET6 : AF_INET;
    const int protocol = v6 ? int(IPPROTO_ICMPV6) : int(IPPROTO_ICMP);
    int s = socket(domain, SOCK_DGRAM | SOCK_CLOEXEC, protocol);
    const int datagramError = errno;
    if (s >= 0) {
        const int on = 1;
        const int failed = v6 ? setsockopt(s, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on)
                              : setsockopt(s, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
        if (failed != 0) {
            const int error = errno;
            close(s);
            return TOsError::FromErrno(error, kOpenFailed);
        }
        AskForTimeStamps(s);
        return WithWakeEvent(s, false, AskForSendStamps(s, sendStamps), v6);
    }
    s = socket(domain, SOCK_RAW | SOCK_CLOEXEC, protocol);
    if (s < 0) {
        TOsError error = TOsError::FromErrno(datagramError, kOpenFailed);
        error.Reason += ". Трассировку разрешает настройка ядра net.ipv4.ping_group_range "
                        "(группа пользователя должна входить в её диапазон) "
                        "или возможность CAP_NET_RAW у программы";
        return error;
    }
    if (v6) {
        // A raw ICMPv6 socket sees neighbour discovery and every other
        // message of the host: only the answers a probe can get come in.
        icmp6_filter filter;
        ICMP6_FILTER_SETBLOCKALL(&filter);
        ICMP6_FILTER_SETPASS(ICMP6_ECHO_REPLY, &filter);
        ICMP6_FILTER_SETPASS(ICMP6_TIME_EXCEEDED, &filter);
        ICMP6_FILTER_SETPASS(ICMP6_DST_UNREACH, &filter);
        if (setsockopt(s, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter) != 0) {
            const int error = errno;
            close(s);
            return TOsError::FromErrno(error, kOpenFailed);
        }
    }
    AskForTimeStamps(s);
    return WithWakeEvent(s, true, AskForSendStamps(s, sendStamps), v6);
}

uint16_t NextRawIcmpId()
{
    static std::atomic<uint16_t> counter{0};
    // Cut to 16 bits. For process 1 the first two results are 40503 and 41480; 977 is odd, so
    // values repeat only after 65536 calls. The unsigned factors keep the products from
    // overflowing int.
    return uint16_t(uint16_t(getpid()) * 40503u + counter.fetch_add(1) * 977u);
}

} // namespace kelvora
