// Requests are timed when the kernel lets them go, not when the sender read
// its clock: real sockets of both kinds on a namespace's loopback, with the
// sender stalled between its clock and the send.

#include "Ipv4Address.h"
#include "NetworkNamespace.h"
#include "SocketIcmpProbes.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace kelvora;
using namespace kelvora::testing;
using namespace std::chrono;

namespace {

uint32_t Loopback()
{
    in_addr a{};
    inet_pton(AF_INET, "127.0.0.1", &a);
    return Ipv4FromOctets(reinterpret_cast<const uint8_t *>(&a.s_addr));
}

bool DatagramSocketAllowed()
{
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (s < 0)
        return false;
    close(s);
    return true;
}

} // namespace

TEST(IcmpSendStamp, ARequestIsTimedWhenItLeavesOnBothSocketKinds)
{
    if (!RunningAsRoot())
        GTEST_SKIP() << "network namespaces need root";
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
        ASSERT_EQ(ns.Exec(std::string("sysctl -qw net.ipv4.ping_group_range='") + kind.PingGroups + "'"), 0);
        ns.Enter();
        ASSERT_EQ(DatagramSocketAllowed(), kind.Datagram);
        for (const TSendStamps stamps : {TSendStamps::On, TSendStamps::Off}) {
            SCOPED_TRACE(stamps == TSendStamps::On ? "kernel stamps" : "sender's clock");
            TSocketIcmpProbesFactory factory;
            factory.SendStamps = stamps;
            // A sender descheduled after reading its clock: the request goes
            // out that much later.
            factory.BeforeSend = [&] { std::this_thread::sleep_for(stall); };
            auto probes = factory.OpenProbes();
            ASSERT_TRUE(probes) << probes.Error().Text();
            for (uint16_t sequence = 1; sequence <= 3; ++sequence) {
                const auto sent = (*probes)->Send(Loopback(), 64, sequence, 36);
                ASSERT_TRUE(sent) << sent.Error().Text();
                const auto answer = (*probes)->Receive(steady_clock::now() + seconds(5), {});
                ASSERT_TRUE(answer);
                EXPECT_EQ(answer->Kind, TIcmpAnswerKind::EchoReply);
                EXPECT_EQ(answer->Probe, sent->Probe);
                const auto roundTrip = answer->Received - sent->At;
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
