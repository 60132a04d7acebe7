#include "IcmpSocket.h"

#include "Ipv4Address.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <linux/errqueue.h>
#include <linux/net_tstamp.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace kelvora {

namespace {
const char kOpenFailed[] = "Не удалось открыть ICMP-сокет";

TResult<TIcmpSocket> WithWakeEvent(int socket, bool raw, bool sendStamps)
{
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        const int error = errno;
        close(socket);
        return TOsError::FromErrno(error, kOpenFailed);
    }
    return TIcmpSocket(socket, wake, raw, sendStamps);
}
} // namespace

TIcmpSocket::TIcmpSocket(TIcmpSocket &&other) noexcept
    : FSocket(std::exchange(other.FSocket, -1)), FWake(std::exchange(other.FWake, -1)), FRaw(other.FRaw), FSendStamps(other.FSendStamps)
{
}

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
    [[maybe_unused]] const ssize_t n = write(FWake, &one, sizeof one);
}

std::optional<TIcmpErrorQueueEntry> TIcmpSocket::ReadErrorQueueEntry() const
{
    uint8_t payload[576];
    char control[512];
    sockaddr_in original{};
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
    const auto sent = ParseErrorQueuePayload(payload, size_t(n));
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
        if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR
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
        const auto kind = ReportKind(err.ee_type);
        if (!sent || entry.Report || err.ee_origin != SO_EE_ORIGIN_ICMP || !kind
            || c->cmsg_len < CMSG_LEN(sizeof err + sizeof(sockaddr_in)))
            continue;
        sockaddr_in offender;
        std::memcpy(&offender, reinterpret_cast<const uint8_t *>(CMSG_DATA(c)) + sizeof err, sizeof offender);
        if (offender.sin_family != AF_INET)
            continue;
        entry.Report = TIcmpAnswer{*kind, err.ee_code, *sent, Ipv4FromSocketAddress(offender),
                                   Ipv4FromSocketAddress(original)};
    }
    // Only the stamp of a request leaving the host: a card's or a
    // scheduler's would be of another moment.
    if (stampError && stamp && stampError->ee_info == SCM_TSTAMP_SND) {
        if (const auto at = SteadyFromSystemStamp(*stamp, steadyNow, systemNow))
            entry.SendStamp = TIcmpErrorQueueEntry::TSendStamp{stampError->ee_data, *at};
    }
    return entry;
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

std::optional<std::chrono::steady_clock::time_point> SteadyFromSystemStamp(
    const timespec &stamp, std::chrono::steady_clock::time_point steadyNow,
    std::chrono::system_clock::time_point systemNow)
{
    const auto at = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(stamp.tv_sec)
                                                                        + std::chrono::nanoseconds(stamp.tv_nsec)));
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

TResult<TIcmpSocket> OpenIcmpSocket(TSendStamps sendStamps)
{
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    const int datagramError = errno;
    if (s >= 0) {
        const int on = 1;
        if (setsockopt(s, IPPROTO_IP, IP_RECVERR, &on, sizeof on) != 0) {
            const int error = errno;
            close(s);
            return TOsError::FromErrno(error, kOpenFailed);
        }
        AskForTimeStamps(s);
        return WithWakeEvent(s, false, AskForSendStamps(s, sendStamps));
    }
    s = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (s < 0) {
        TOsError error = TOsError::FromErrno(datagramError, kOpenFailed);
        error.Reason += ". Трассировку разрешает настройка ядра net.ipv4.ping_group_range "
                        "(группа пользователя должна входить в её диапазон) "
                        "или возможность CAP_NET_RAW у программы";
        return error;
    }
    AskForTimeStamps(s);
    return WithWakeEvent(s, true, AskForSendStamps(s, sendStamps));
}

uint16_t NextRawIcmpId()
{
    static std::atomic<uint16_t> counter{0};
    return uint16_t(uint16_t(getpid()) * 40503u + counter.fetch_add(1) * 977u);
}

} // namespace kelvora
