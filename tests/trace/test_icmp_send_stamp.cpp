// Requests are timed when the kernel lets them go, not when the sender read
// its clock: real sockets of both kinds on a namespace's loopback, with the
// sender stalled between its clock and the send.

#include "platform/interfaces/Ipv4Address.h"
#include "tests/fakes/NetworkNamespace.h"
#include "platform/system/SocketIcmpProbes.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <sys/socket.h>
#include <thread>
#include <utility>
#include <unistd.h>

using namespace kelvora;
using namespace kelvora::testing;
using namespace std::chrono;

namespace {

// inet_pton leaves the address in network order, so its bytes in memory are already the octets
// both conversions take, whatever the machine's byte order.
TIpAddress Loopback(TAddressFamily family)
{
    if (family == TAddressFamily::V6) {
        in6_addr a{};
        inet_pton(AF_INET6, "::1", &a);
        return TIpAddress::FromV6(a.s6_addr);
    }
    in_addr a{};
    inet_pton(AF_INET, "127.0.0.1", &a);
    return Ipv4FromOctets(reinterpret_cast<const uint8_t *>(&a.s_addr));
}

// Finds out by opening such a socket and closing it again. The answer holds for the network
// namespace the caller is in, so it is asked after Enter.
bool DatagramSocketAllowed(TAddressFamily family)
{
    const int s = family == TAddressFamily::V6 ? socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMPV6)
                                               : socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (s < 0)
        return false;
    close(s);
    return true;
}

} // namespace

TEST(IcmpSendStamp, ARequestIsTimedWhenItLeavesOnBothSocketKindsOfBothFamilies)
{
    if (!RunningAsRoot())
        GTEST_SKIP() << "network namespaces need root";
    // Long against a loopback round trip, so half of it, 40 ms, separates a time that includes the
    // stall from one that does not.
    constexpr auto stall = milliseconds(80);
    const struct {
        const char *Kind;
        const char *PingGroups; // who may open the datagram socket
        bool Datagram;
    } kinds[] = {
        {"datagram", "0 2147483647", true},
        {"raw", "1 0", false},
    };
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.Kind);
        TNetworkNamespace ns(std::string("stamp-") + kind.Kind);
        // The range is of group ids. "1 0" has its low end above its high end and so admits no
        // group, not even root's; Linux applies the same setting to ICMPv6 datagram sockets.
        ASSERT_EQ(ns.Exec(std::string("sysctl -qw net.ipv4.ping_group_range='") + kind.PingGroups + "'"), 0);
        // With IPv6 disabled, lo would have no ::1 to send to.
        ns.Exec("sysctl -qw net.ipv6.conf.all.disable_ipv6=0 net.ipv6.conf.lo.disable_ipv6=0");
        ns.Enter();
        for (const auto &[family, stamps] : {std::pair{TAddressFamily::V4, TSendStamps::On},
                                             {TAddressFamily::V4, TSendStamps::Off},
                                             {TAddressFamily::V6, TSendStamps::On},
                                             {TAddressFamily::V6, TSendStamps::Off}}) {
            SCOPED_TRACE(family == TAddressFamily::V6 ? "IPv6" : "IPv4");
            SCOPED_TRACE(stamps == TSendStamps::On ? "kernel stamps" : "sender's clock");
            // The factory is not told which kind of socket to use, so this check makes sure that
            // the namespace permits the datagram socket in one run and denies it in the other.
            ASSERT_EQ(DatagramSocketAllowed(family), kind.Datagram);
            TSocketIcmpProbesFactory factory;
            factory.SendStamps = stamps;
            // A sender descheduled after reading its clock: the request goes
            // out that much later.
            factory.BeforeSend = [&] { std::this_thread::sleep_for(stall); };
            auto probes = factory.OpenProbes(family);
            ASSERT_TRUE(probes) << probes.Error().Text();
            for (uint16_t sequence = 1; sequence <= 3; ++sequence) {
                const auto sent = (*probes)->Send(Loopback(family), 64, sequence, 36);
                ASSERT_TRUE(sent) << sent.Error().Text();
                // The deadline only bounds a failing run; an answer normally ends the wait long
                // before.
                const auto answer = (*probes)->Receive(steady_clock::now() + seconds(5), {});
                ASSERT_TRUE(answer);
                EXPECT_EQ(answer->Kind, TIcmpAnswerKind::EchoReply);
                // Three requests go out through the same probes, so the id ties this answer to the
                // request just sent.
                EXPECT_EQ(answer->Probe, sent->Probe);
                EXPECT_EQ(answer->From, Loopback(family));
                // With kernel stamps, At comes after the stall and the difference is the
                // loopback's own time. With the sender's clock, At was read before the stall, so
                // the difference holds at least the full 80 ms.
                const auto roundTrip = answer->Received - sent->At;
                // A send stamp converted to a time later than the answer's would make this
                // negative.
                EXPECT_GE(roundTrip, nanoseconds(0));
                if (stamps == TSendStamps::On)
                    // Loopback answers in microseconds; the margin is for a
                    // loaded machine, far below the stall.
                    EXPECT_LT(roundTrip, stall / 2) << duration<double, std::milli>(roundTrip).count() << " ms";
                else
                    EXPECT_GE(roundTrip, stall) << duration<double, std::milli>(roundTrip).count() << " ms";
            }
        }
        ns.Leave();
    }
}
