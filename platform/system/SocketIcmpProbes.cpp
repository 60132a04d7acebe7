#include "platform/system/SocketIcmpProbes.h"

#include "platform/system/IcmpPacket.h"
#include "platform/system/IcmpSocket.h"
#include "platform/interfaces/Ipv4Address.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <utility>

namespace kelvora {

namespace {

class TSocketIcmpProbes final : public IIcmpProbes {
public:
    explicit TSocketIcmpProbes(TIcmpSocket icmp)
        : FIcmp(std::move(icmp))
        , FId(FIcmp.Raw() ? NextRawIcmpId() : 0)
    {}

    TSocketIcmpProbes(TIcmpSocket icmp, std::function<void()> beforeSend)
        : TSocketIcmpProbes(std::move(icmp))
    {
        FBeforeSend = std::move(beforeSend);
    }

    TResult<TSentProbe> Send(const TIpAddress &address, uint8_t ttl, uint16_t sequence, size_t dataBytes) override
    {
        if (address.IsV6() != FIcmp.V6())
            return TOsError{EAFNOSUPPORT, "Не удалось отправить ICMP-запрос",
                            "Address family not supported by protocol"};
        const int ttlValue = ttl;
        // IPv6 calls the time-to-live the hop limit.
        const int set = FIcmp.V6()
            ? setsockopt(FIcmp.Socket(), IPPROTO_IPV6, IPV6_UNICAST_HOPS, &ttlValue, sizeof ttlValue)
            : setsockopt(FIcmp.Socket(), IPPROTO_IP, IP_TTL, &ttlValue, sizeof ttlValue);
        if (set != 0)
            return TOsError::FromErrno(errno, "Не удалось задать время жизни запроса");
        const auto request =
            FIcmp.V6() ? BuildEcho6Request({FId, sequence}, dataBytes) : BuildEchoRequest({FId, sequence}, dataBytes);
        sockaddr_storage toStorage{};
        socklen_t toSize = 0;
        if (FIcmp.V6()) {
            const sockaddr_in6 to6 = address.V6SocketAddress();
            std::memcpy(&toStorage, &to6, sizeof to6);
            toSize = sizeof to6;
        } else {
            const sockaddr_in to4 = Ipv4SocketAddress(address.V4());
            std::memcpy(&toStorage, &to4, sizeof to4);
            toSize = sizeof to4;
        }
        const auto *to = reinterpret_cast<const sockaddr *>(&toStorage);
        // The sender's own clock, for a kernel without send stamps: read
        // right before the request goes.
        const auto before = std::chrono::steady_clock::now();
        if (FBeforeSend)
            FBeforeSend();
        auto sent = sendto(FIcmp.Socket(), request.data(), request.size(), 0, to, toSize);
        // A router's report that came since the last read is pending on a
        // datagram socket as its error, and the kernel fails the next send
        // with it once (the report itself waits on the error queue): that
        // failure is not this request's.
        if (sent < 0 && !FIcmp.Raw() && errno != EPERM && errno != EACCES)
            sent = sendto(FIcmp.Socket(), request.data(), request.size(), 0, to, toSize);
        if (sent < 0)
            return TOsError::FromErrno(errno, "Не удалось отправить ICMP-запрос");
        if (!FIcmp.Raw() && !FIdKnown) {
            // The kernel writes the datagram socket's own identifier into
            // every request; it is the socket's port once the first has gone.
            sockaddr_storage own{};
            socklen_t size = sizeof own;
            if (getsockname(FIcmp.Socket(), reinterpret_cast<sockaddr *>(&own), &size) == 0) {
                FId = ntohs(own.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6 &>(own).sin6_port
                                                      : reinterpret_cast<const sockaddr_in &>(own).sin_port);
                FIdKnown = true;
            }
        }
        const uint32_t key = FNextStampKey++;
        return TSentProbe{TProbeId{FId, sequence}, SendStamp(key).value_or(before)};
    }

    std::optional<TProbeAnswer> Receive(std::chrono::steady_clock::time_point deadline, std::stop_token stop) override
    {
        std::stop_callback wake(stop, [this] { FIcmp.Wake(); });
        for (;;) {
            if (stop.stop_requested())
                return std::nullopt;
            // Reading comes before the deadline check, so an answer already queued is returned
            // even when the deadline has passed.
            if (auto answer = ReadOne())
                return answer;
            // Rounds up: with 0.3 ms left poll waits 1 ms, where rounding down would give 0 and
            // end the wait early.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd fds[2] = {{FIcmp.Socket(), POLLIN, 0}, {FIcmp.WakeEvent(), POLLIN, 0}};
            // The cap keeps the value within an int; a deadline 150 s away is waited for in rounds
            // of 60, 60 and 30 s. The result needs no further look, because the next round checks
            // the stop request, the socket and the deadline anyway.
            const int n = poll(fds, 2, int(std::min<int64_t>(left.count(), 60000)));
            if (n < 0 && errno != EINTR)
                return std::nullopt;
        }
    }

private:
    // When the request with this stamp number left, by the kernel's stamp.
    // The card takes it as the request goes out, on the sending thread
    // almost always, so it is on the error queue by now; one that is not (a
    // queue in front of the card) is not waited for. Router reports met on
    // the way wait for Receive.
    std::optional<std::chrono::steady_clock::time_point> SendStamp(uint32_t key)
    {
        if (!FIcmp.SendStamps())
            return std::nullopt;
        std::optional<std::chrono::steady_clock::time_point> at;
        for (int i = 0; i < 64; ++i) {
            auto entry = FIcmp.ReadErrorQueueEntry();
            if (!entry)
                break;
            if (const auto &report = entry->Report)
                FPendingReports.push_back(TProbeAnswer{report->Kind, report->Code, report->From, report->Echo,
                                                       report->Destination, entry->Received});
            // A late stamp of an earlier request is of no use now. A number
            // past the one expected means a send the kernel counted and
            // then failed: the count follows the kernel's.
            if (entry->SendStamp && entry->SendStamp->Key - key < 0x80000000u) {
                at = entry->SendStamp->At;
                FNextStampKey = entry->SendStamp->Key + 1;
            }
        }
        return at;
    }

    std::optional<TProbeAnswer> ReadOne()
    {
        if (!FPendingReports.empty()) {
            auto answer = FPendingReports.front();
            FPendingReports.pop_front();
            return answer;
        }
        // A raw socket's error queue holds only late send stamps, read to
        // be rid of them: left there, they would keep waking the wait.
        if (!FIcmp.Raw() || FIcmp.SendStamps()) {
            if (auto reported = ReadErrorQueue())
                return reported;
        }
        // Bounded: packets of no use are skipped, errors must not spin forever.
        for (int i = 0; i < 64; ++i) {
            uint8_t buffer[1500];
            TIpAddress from;
            std::chrono::steady_clock::time_point received;
            const ssize_t n = FIcmp.Receive(buffer, sizeof buffer, from, received);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    return std::nullopt;
                // A datagram socket's pending report surfaces here as an
                // error once; it waits on the error queue.
                if (!FIcmp.Raw()) {
                    if (auto reported = ReadErrorQueue())
                        return reported;
                }
                continue;
            }
            if (!FIcmp.Raw()) {
                const auto reply =
                    FIcmp.V6() ? ParseDatagram6Reply(buffer, size_t(n)) : ParseDatagramReply(buffer, size_t(n));
                if (!reply)
                    continue;
                return TProbeAnswer{TIcmpAnswerKind::EchoReply, 0, from, *reply, from, received};
            }
            if (FIcmp.V6()) {
                // No IP header: the sender comes with the socket address.
                const auto answer = ParseRaw6Packet(buffer, size_t(n));
                if (!answer)
                    continue;
                if (answer->Kind == TIcmpAnswerKind::EchoReply)
                    return TProbeAnswer{answer->Kind, 0, from, answer->Echo, from, received};
                const uint8_t code =
                    answer->Kind == TIcmpAnswerKind::Unreachable ? Unreachable6CodeAsIpv4(answer->Code) : answer->Code;
                return TProbeAnswer{
                    answer->Kind, code, from, answer->Echo, TIpAddress::FromV6(answer->Destination.data()), received};
            }
            const auto answer = ParseRawPacket(buffer, size_t(n));
            if (!answer)
                continue;
            const TIpAddress destination =
                answer->Kind == TIcmpAnswerKind::EchoReply ? answer->From : answer->Destination;
            return TProbeAnswer{answer->Kind, answer->Code, answer->From, answer->Echo, destination, received};
        }
        return std::nullopt;
    }

    std::optional<TProbeAnswer> ReadErrorQueue()
    {
        for (int i = 0; i < 64; ++i) {
            const auto entry = FIcmp.ReadErrorQueueEntry();
            if (!entry)
                return std::nullopt;
            if (const auto &report = entry->Report)
                return TProbeAnswer{report->Kind, report->Code,        report->From,
                                    report->Echo, report->Destination, entry->Received};
        }
        return std::nullopt;
    }

    TIcmpSocket FIcmp;
    uint16_t FId;
    bool FIdKnown = false;
    uint32_t FNextStampKey = 0; // the kernel numbers the stamped requests from 0
    std::deque<TProbeAnswer> FPendingReports;
    std::function<void()> FBeforeSend;
};

} // namespace

TResult<std::unique_ptr<IIcmpProbes>> TSocketIcmpProbesFactory::OpenProbes(TAddressFamily family)
{
    auto opened = OpenIcmpSocket(SendStamps, family == TAddressFamily::V6 ? TAddressFamily::V6 : TAddressFamily::V4);
    if (!opened)
        return opened.Error();
    return std::unique_ptr<IIcmpProbes>(std::make_unique<TSocketIcmpProbes>(std::move(*opened), BeforeSend));
}

} // namespace kelvora
