#include "SocketIcmpProbes.h"

#include "IcmpPacket.h"
#include "IcmpSocket.h"
#include "Ipv4Address.h"

#include <cerrno>
#include <cstring>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kelvora {

namespace {

class TSocketIcmpProbes final : public IIcmpProbes {
public:
    TSocketIcmpProbes(TIcmpSocket socket, int wake)
        : FSocket(socket.Socket), FWake(wake), FRaw(socket.Raw), FId(socket.Raw ? NextRawIcmpId() : 0)
    {
    }
    ~TSocketIcmpProbes() override
    {
        close(FSocket);
        close(FWake);
    }

    TResult<TProbeId> Send(uint32_t address, uint8_t ttl, uint16_t sequence) override
    {
        const int ttlValue = ttl;
        if (setsockopt(FSocket, IPPROTO_IP, IP_TTL, &ttlValue, sizeof ttlValue) != 0)
            return TOsError::FromErrno(errno, "Не удалось задать время жизни запроса");
        const auto request = BuildEchoRequest({FId, sequence});
        const sockaddr_in to = Ipv4SocketAddress(address);
        auto sent = sendto(FSocket, request.data(), request.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
        // A router's report that came since the last read is pending on a
        // datagram socket as its error, and the kernel fails the next send
        // with it once (the report itself waits on the error queue): that
        // failure is not this request's.
        if (sent < 0 && !FRaw && errno != EPERM && errno != EACCES)
            sent = sendto(FSocket, request.data(), request.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
        if (sent < 0)
            return TOsError::FromErrno(errno, "Не удалось отправить ICMP-запрос");
        if (!FRaw && !FIdKnown) {
            // The kernel writes the datagram socket's own identifier into
            // every request; it is the socket's port once the first has gone.
            sockaddr_in own{};
            socklen_t size = sizeof own;
            if (getsockname(FSocket, reinterpret_cast<sockaddr *>(&own), &size) == 0) {
                FId = ntohs(own.sin_port);
                FIdKnown = true;
            }
        }
        return TProbeId{FId, sequence};
    }

    std::optional<TProbeAnswer> Receive(std::chrono::steady_clock::time_point deadline, std::stop_token stop) override
    {
        std::stop_callback wake(stop, [this] {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = write(FWake, &one, sizeof one);
        });
        for (;;) {
            if (stop.stop_requested())
                return std::nullopt;
            if (auto answer = ReadOne())
                return answer;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd fds[2] = {{FSocket, POLLIN, 0}, {FWake, POLLIN, 0}};
            const int n = poll(fds, 2, int(std::min<int64_t>(left.count(), 60000)));
            if (n < 0 && errno != EINTR)
                return std::nullopt;
        }
    }

private:
    std::optional<TProbeAnswer> ReadOne()
    {
        if (!FRaw) {
            if (auto reported = ReadErrorQueue())
                return reported;
        }
        // Bounded: packets of no use are skipped, errors must not spin forever.
        for (int i = 0; i < 64; ++i) {
            uint8_t buffer[1500];
            sockaddr_in from{};
            socklen_t fromSize = sizeof from;
            const ssize_t n = recvfrom(FSocket, buffer, sizeof buffer, MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr *>(&from), &fromSize);
            const auto received = std::chrono::steady_clock::now();
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    return std::nullopt;
                // A datagram socket's pending report surfaces here as an
                // error once; it waits on the error queue.
                if (!FRaw) {
                    if (auto reported = ReadErrorQueue())
                        return reported;
                }
                continue;
            }
            if (!FRaw) {
                const auto reply = ParseDatagramReply(buffer, size_t(n));
                if (!reply)
                    continue;
                const uint32_t sender = Ipv4FromSocketAddress(from);
                return TProbeAnswer{TIcmpAnswerKind::EchoReply, 0, sender, {reply->Id, reply->Sequence}, sender, received};
            }
            const auto answer = ParseRawPacket(buffer, size_t(n));
            if (!answer)
                continue;
            const uint32_t destination = answer->Kind == TIcmpAnswerKind::EchoReply ? answer->From : answer->Destination;
            return TProbeAnswer{answer->Kind, answer->Code, answer->From, {answer->Echo.Id, answer->Echo.Sequence},
                                destination, received};
        }
        return std::nullopt;
    }

    std::optional<TProbeAnswer> ReadErrorQueue()
    {
        for (int i = 0; i < 64; ++i) {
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
            const auto received = std::chrono::steady_clock::now();
            const auto sent = ParseErrorQueuePayload(payload, size_t(n));
            if (!sent)
                continue;
            for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR)
                    continue;
                sock_extended_err err;
                std::memcpy(&err, CMSG_DATA(c), sizeof err);
                // A redirect quotes the request as well and is no answer.
                const auto kind = ReportKind(err.ee_type);
                if (err.ee_origin != SO_EE_ORIGIN_ICMP || !kind)
                    continue;
                sockaddr_in offender;
                std::memcpy(&offender, reinterpret_cast<const uint8_t *>(CMSG_DATA(c)) + sizeof err, sizeof offender);
                if (offender.sin_family != AF_INET)
                    continue;
                return TProbeAnswer{*kind, err.ee_code, Ipv4FromSocketAddress(offender), {sent->Id, sent->Sequence},
                                    Ipv4FromSocketAddress(original), received};
            }
        }
        return std::nullopt;
    }

    int FSocket;
    int FWake;
    bool FRaw;
    uint16_t FId;
    bool FIdKnown = false;
};

} // namespace

TResult<std::unique_ptr<IIcmpProbes>> TSocketIcmpProbesFactory::OpenProbes()
{
    auto opened = OpenIcmpSocket();
    if (!opened)
        return opened.Error();
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        const int error = errno;
        close(opened->Socket);
        return TOsError::FromErrno(error, "Не удалось открыть ICMP-сокет");
    }
    return std::unique_ptr<IIcmpProbes>(std::make_unique<TSocketIcmpProbes>(*opened, wake));
}

} // namespace kelvora
