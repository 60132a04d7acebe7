#include "SocketIcmpEcho.h"

#include "IcmpPacket.h"
#include "IcmpSocket.h"
#include "Ipv4Address.h"
#include "LogAreas.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kelvora {

namespace {

enum class TSocketKind { Datagram, Raw };

class TSocketIcmpEcho final : public IIcmpEcho {
public:
    TSocketIcmpEcho(int socket, int wake, TSocketKind kind)
        : FSocket(socket), FWake(wake), FKind(kind), FId(kind == TSocketKind::Raw ? NextRawIcmpId() : 0)
    {
    }
    ~TSocketIcmpEcho() override
    {
        close(FSocket);
        close(FWake);
    }

    std::optional<TEchoAnswer> SendEcho(uint32_t address, uint8_t ttl, int timeoutMs, std::stop_token stop) override
    {
        if (stop.stop_requested())
            return std::nullopt;
        Drain();
        const int ttlValue = ttl;
        if (setsockopt(FSocket, IPPROTO_IP, IP_TTL, &ttlValue, sizeof ttlValue) != 0)
            return std::nullopt; // Linux refuses a time-to-live of 0
        const TEchoId echo{FId, ++FSequence};
        const auto request = BuildEchoRequest(echo);
        const sockaddr_in to = Ipv4SocketAddress(address);
        if (sendto(FSocket, request.data(), request.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to) < 0) {
            // The trace shows only a hop without answer; the reason goes to the log.
            qCDebug(lcPlatform, "ICMP echo request not sent: %s", ErrnoText(errno).c_str());
            return std::nullopt;
        }

        // A stop request wakes the wait at once instead of at the time-out.
        std::stop_callback wake(stop, [this] {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = write(FWake, &one, sizeof one);
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || stop.stop_requested())
                return std::nullopt;
            pollfd fds[2] = {{FSocket, POLLIN, 0}, {FWake, POLLIN, 0}};
            const int n = poll(fds, 2, int(left.count()) + 1);
            if (n < 0 && errno != EINTR)
                return std::nullopt;
            if (n <= 0)
                continue;
            if (fds[1].revents)
                return std::nullopt;
            if (const auto answer = ReadAnswers(echo, address))
                return answer;
        }
    }

private:
    // Reads whatever has arrived; the answer if one of it belongs to the
    // request `echo` sent to `address`.
    std::optional<TEchoAnswer> ReadAnswers(TEchoId echo, uint32_t address)
    {
        if (FKind == TSocketKind::Datagram) {
            if (const auto reported = ReadErrorQueue(echo, address))
                return reported;
        }
        // Bounded: errors other than "nothing more" must not spin forever.
        for (int i = 0; i < 256; ++i) {
            uint8_t buffer[1500];
            sockaddr_in from{};
            socklen_t fromSize = sizeof from;
            const ssize_t n = recvfrom(FSocket, buffer, sizeof buffer, MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr *>(&from), &fromSize);
            if (n < 0) {
                // A pending router report surfaces here as an error once;
                // it stays readable on the error queue.
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    break;
                if (FKind == TSocketKind::Datagram) {
                    if (const auto reported = ReadErrorQueue(echo, address))
                        return reported;
                }
                continue;
            }
            if (FKind == TSocketKind::Datagram) {
                // The kernel delivers only replies to this socket's own id.
                const auto reply = ParseDatagramReply(buffer, size_t(n));
                if (reply && reply->Sequence == echo.Sequence && Ipv4FromSocketAddress(from) == address)
                    return TEchoAnswer{address, TIcmpAnswerKind::EchoReply};
            } else {
                const auto answer = ParseRawPacket(buffer, size_t(n));
                if (!answer || answer->Echo != echo)
                    continue;
                if (answer->Kind == TIcmpAnswerKind::EchoReply ? answer->From == address
                                                               : answer->Destination == address)
                    return TEchoAnswer{answer->From, answer->Kind};
            }
        }
        return std::nullopt;
    }

    std::optional<TEchoAnswer> ReadErrorQueue(TEchoId echo, uint32_t address)
    {
        for (int i = 0; i < 256; ++i) {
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
            const auto sent = ParseErrorQueuePayload(payload, size_t(n));
            if (!sent || sent->Sequence != echo.Sequence || Ipv4FromSocketAddress(original) != address)
                continue;
            for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR)
                    continue;
                sock_extended_err err;
                std::memcpy(&err, CMSG_DATA(c), sizeof err);
                // The queue holds every ICMP error about the request: a
                // redirect from the local router comes before the report
                // of the hop itself and must not be taken for it.
                const auto kind = ReportKind(err.ee_type);
                if (err.ee_origin != SO_EE_ORIGIN_ICMP || !kind)
                    continue;
                sockaddr_in offender;
                std::memcpy(&offender, reinterpret_cast<const uint8_t *>(CMSG_DATA(c)) + sizeof err,
                            sizeof offender);
                if (offender.sin_family == AF_INET)
                    return TEchoAnswer{Ipv4FromSocketAddress(offender), *kind};
            }
        }
        return std::nullopt;
    }

    // Answers that came after their request's time-out are of no use.
    void Drain()
    {
        uint8_t buffer[1500];
        if (FKind == TSocketKind::Datagram) {
            char control[512];
            for (int i = 0; i < 256; ++i) {
                iovec iov{buffer, sizeof buffer};
                msghdr msg{};
                msg.msg_iov = &iov;
                msg.msg_iovlen = 1;
                msg.msg_control = control;
                msg.msg_controllen = sizeof control;
                if (recvmsg(FSocket, &msg, MSG_ERRQUEUE | MSG_DONTWAIT) < 0)
                    break;
            }
        }
        for (int i = 0; i < 256; ++i) {
            if (recv(FSocket, buffer, sizeof buffer, MSG_DONTWAIT) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
        }
    }

    int FSocket;
    int FWake;
    TSocketKind FKind;
    uint16_t FId;
    uint16_t FSequence = 0;
};

} // namespace

TResult<std::unique_ptr<IIcmpEcho>> TSocketIcmpEchoFactory::Open()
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
    return std::unique_ptr<IIcmpEcho>(std::make_unique<TSocketIcmpEcho>(
        opened->Socket, wake, opened->Raw ? TSocketKind::Raw : TSocketKind::Datagram));
}

} // namespace kelvora
