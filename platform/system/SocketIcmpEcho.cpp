/*
 * Sends one IPv4 ICMP echo request at a time and waits for what comes back: a reply from the
 * target or a router's report on the way. SendEcho empties the socket of older answers, sends,
 * then polls until an answer matches, the time runs out or a stop is requested; every ending
 * without an answer gives nullopt. The kind of socket decides the path: a raw one delivers replies
 * and reports alike as packets, a datagram one keeps the reports on its error queue.
 */
#include "platform/system/SocketIcmpEcho.h"

#include "platform/system/IcmpPacket.h"
#include "platform/system/IcmpSocket.h"
#include "platform/interfaces/Ipv4Address.h"
#include "platform/interfaces/LogAreas.h"

#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <utility>

namespace kelvora {

namespace {

class TSocketIcmpEcho final : public IIcmpEcho {
public:
    // FIcmp is declared before FId and so is moved in first; FId then asks the member, not the
    // emptied parameter. A datagram socket keeps 0 here, since the kernel writes its own
    // identifier into the requests.
    explicit TSocketIcmpEcho(TIcmpSocket icmp)
        : FIcmp(std::move(icmp))
        , FId(FIcmp.Raw() ? NextRawIcmpId() : 0)
    {}

    std::optional<TEchoAnswer> SendEcho(uint32_t address, uint8_t ttl, int timeoutMs, std::stop_token stop) override
    {
        if (stop.stop_requested())
            return std::nullopt;
        // Must come before the send: later it could throw away this request's own answer. For the
        // same reason two calls must not overlap on one object.
        Drain();
        const int ttlValue = ttl;
        if (setsockopt(FIcmp.Socket(), IPPROTO_IP, IP_TTL, &ttlValue, sizeof ttlValue) != 0)
            return std::nullopt; // Linux refuses a time-to-live of 0
        const TEchoId echo{FId, ++FSequence};
        const auto request = BuildEchoRequest(echo);
        const sockaddr_in to = Ipv4SocketAddress(address);
        if (sendto(FIcmp.Socket(), request.data(), request.size(), 0, reinterpret_cast<const sockaddr *>(&to),
                   sizeof to)
            < 0) {
            // The trace shows only a hop without answer; the reason goes to the log.
            qCDebug(lcPlatform, "ICMP echo request not sent: %s", ErrnoText(errno).c_str());
            return std::nullopt;
        }

        // A stop request wakes the wait at once instead of at the time-out.
        std::stop_callback wake(stop, [this] { FIcmp.Wake(); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || stop.stop_requested())
                return std::nullopt;
            pollfd fds[2] = {{FIcmp.Socket(), POLLIN, 0}, {FIcmp.WakeEvent(), POLLIN, 0}};
            // The time left was cut to whole milliseconds, so one is added back: 5.9 ms left gives
            // 5 and a poll of up to 6, which does not end short of the deadline.
            const int n = poll(fds, 2, int(left.count()) + 1);
            if (n < 0 && errno != EINTR)
                return std::nullopt;
            // After a signal or a poll without result the time left is reckoned anew from the
            // fixed deadline, so interruptions do not lengthen the wait.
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
        if (!FIcmp.Raw()) {
            if (const auto reported = ReadErrorQueue(echo, address))
                return reported;
        }
        // Bounded: errors other than "nothing more" must not spin forever.
        for (int i = 0; i < 256; ++i) {
            uint8_t buffer[1500];
            sockaddr_in from{};
            socklen_t fromSize = sizeof from;
            const ssize_t n = recvfrom(FIcmp.Socket(), buffer, sizeof buffer, MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr *>(&from), &fromSize);
            if (n < 0) {
                // A pending router report surfaces here as an error once;
                // it stays readable on the error queue.
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    break;
                if (!FIcmp.Raw()) {
                    if (const auto reported = ReadErrorQueue(echo, address))
                        return reported;
                }
                continue;
            }
            if (!FIcmp.Raw()) {
                // The kernel delivers only replies to this socket's own id.
                const auto reply = ParseDatagramReply(buffer, size_t(n));
                if (reply && reply->Sequence == echo.Sequence && Ipv4FromSocketAddress(from) == address)
                    return TEchoAnswer{address, TIcmpAnswerKind::EchoReply};
            } else {
                // A raw socket also gets ICMP packets meant for other programs, so identifier and
                // sequence must both match.
                const auto answer = ParseRawPacket(buffer, size_t(n));
                if (!answer || answer->Echo != echo)
                    continue;
                // An echo reply must come from the target itself. A report usually comes from a
                // router on the way, so there the destination of the reported request is compared,
                // and From names the hop.
                if (answer->Kind == TIcmpAnswerKind::EchoReply ? answer->From == address
                                                               : answer->Destination == address)
                    return TEchoAnswer{answer->From.V4(), answer->Kind};
            }
        }
        return std::nullopt;
    }

    // Matches by sequence and destination but not by identifier, which FId does not hold for a
    // datagram socket. Entries without a report, or about another request, are passed over.
    std::optional<TEchoAnswer> ReadErrorQueue(TEchoId echo, uint32_t address)
    {
        for (int i = 0; i < 256; ++i) {
            const auto entry = FIcmp.ReadErrorQueueEntry();
            if (!entry)
                return std::nullopt;
            const auto &report = entry->Report;
            if (report && report->Echo.Sequence == echo.Sequence && report->Destination == address)
                return TEchoAnswer{report->From.V4(), report->Kind};
        }
        return std::nullopt;
    }

    // Answers that came after their request's time-out are of no use.
    void Drain()
    {
        if (!FIcmp.Raw()) {
            for (int i = 0; i < 256; ++i) {
                if (!FIcmp.ReadErrorQueueEntry())
                    break;
            }
        }
        uint8_t buffer[1500];
        for (int i = 0; i < 256; ++i) {
            // Only an empty queue ends the loop early. Any other error uses up one turn, which
            // also clears a pending error that could otherwise fail the next sendto.
            if (recv(FIcmp.Socket(), buffer, sizeof buffer, MSG_DONTWAIT) < 0
                && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
        }
    }

    TIcmpSocket FIcmp;
    uint16_t FId;
    uint16_t FSequence = 0;
};

} // namespace

TResult<std::unique_ptr<IIcmpEcho>> TSocketIcmpEchoFactory::Open()
{
    auto opened = OpenIcmpSocket();
    if (!opened)
        return opened.Error();
    return std::unique_ptr<IIcmpEcho>(std::make_unique<TSocketIcmpEcho>(std::move(*opened)));
}

} // namespace kelvora
