// The path monitor's thread against a scripted network: rounds at their
// interval, a stop that does not wait for silent hops.

#include "tests/fakes/FakeIfTableSource.h" // Ip()
#include "tests/trace/PathFakes.h"
#include "trace/path/PathMonitor.h"

#include <gtest/gtest.h>

using namespace kelvora;
using kelvora::testing::Ip;
using kelvora::testing::TScriptedProbes;

namespace {

const uint32_t Target = Ip("10.0.0.9");

// Hop 1 answers, hop 2 is silent, the target is hop 3.
std::optional<TProbeAnswer> ThreeHops(uint32_t to, uint8_t ttl, TProbeId id)
{
    if (ttl == 1)
        return TProbeAnswer{TIcmpAnswerKind::TimeExceeded, 0, Ip("10.0.1.1"), id, to, {}};
    if (ttl >= 3)
        return TProbeAnswer{TIcmpAnswerKind::EchoReply, 0, to, id, to, {}};
    return std::nullopt;
}

} // namespace

TEST(PathMonitor, RunsItsRoundsAndSettlesEveryProbe)
{
    TScriptedProbes probes(ThreeHops);
    TPathOptions options;
    options.IntervalMs = 100;
    options.TimeoutMs = 300;
    options.MaxHops = 5;
    options.Rounds = 3;
    const auto started = std::chrono::steady_clock::now();
    auto monitor = TPathMonitor::Start(probes, Target, options);
    ASSERT_TRUE(monitor);
    (*monitor)->Wait();
    const auto took = std::chrono::steady_clock::now() - started;
    const auto snapshot = (*monitor)->Snapshot();
    EXPECT_TRUE(snapshot.Finished);
    EXPECT_TRUE(snapshot.TargetAnswered);
    EXPECT_EQ(snapshot.Rounds, 3);
    ASSERT_EQ(snapshot.Hops.size(), 3u);
    for (const auto &hop : snapshot.Hops) {
        EXPECT_EQ(hop.Sent, 3);
        EXPECT_EQ(hop.InFlight, 0);
    }
    EXPECT_EQ(snapshot.Hops[0].Received, 3);
    EXPECT_EQ(snapshot.Hops[1].Received, 0);
    EXPECT_EQ(snapshot.Hops[2].Received, 3);
    // Two intervals between the rounds and the silent hop's time-out after
    // the last: the rounds did not run back to back.
    EXPECT_GE(took, std::chrono::milliseconds(200 + 300));
    // The first round probed up to the limit, later ones one past the target.
    EXPECT_EQ(probes.Sent(), 5 + 4 + 4);
}

TEST(PathMonitor, AProbeIsTimedFromWhenItLeftNotFromWhenItsSendBegan)
{
    // Every send stalls 50 ms before its request leaves, and the network
    // answers at once: the path itself takes no time.
    TScriptedProbes probes(ThreeHops);
    probes.SendStall = std::chrono::milliseconds(50);
    TPathOptions options;
    options.IntervalMs = 100;
    options.MaxHops = 3;
    options.Rounds = 2;
    auto monitor = TPathMonitor::Start(probes, Target, options);
    ASSERT_TRUE(monitor);
    (*monitor)->Wait();
    const auto snapshot = (*monitor)->Snapshot();
    ASSERT_EQ(snapshot.Hops.size(), 3u);
    for (const size_t answered : {0u, 2u}) {
        const auto &rtt = snapshot.Hops[answered].Rtt;
        EXPECT_EQ(rtt.Count(), 2);
        EXPECT_LT(rtt.Worst(), 25.0) << "hop " << answered + 1;
    }
}

TEST(PathMonitor, StopsAtOnceWhileProbesWaitForSilentHops)
{
    TScriptedProbes probes([](uint32_t, uint8_t, TProbeId) { return std::optional<TProbeAnswer>(); });
    TPathOptions options;
    options.TimeoutMs = 60000;
    auto monitor = TPathMonitor::Start(probes, Target, options);
    ASSERT_TRUE(monitor);
    while (probes.Sent() < 30)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto started = std::chrono::steady_clock::now();
    monitor->reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(PathMonitor, AFacilityThatWillNotOpenGivesItsReason)
{
    TScriptedProbes probes(ThreeHops);
    probes.OpenError = "no ICMP here";
    const auto monitor = TPathMonitor::Start(probes, Target, {});
    ASSERT_FALSE(monitor);
    EXPECT_EQ(monitor.Error().Text(), "no ICMP here");
}

TEST(PathMonitor, AnAnswerThatComesAfterTheNextRoundBeganStillCounts)
{
    // Rounds every 100 ms, answers 250 ms late, a time-out of a second:
    // each answer comes while two later rounds have begun.
    TScriptedProbes probes([](uint32_t to, uint8_t, TProbeId id) {
        return std::optional<TProbeAnswer>(TProbeAnswer{TIcmpAnswerKind::EchoReply, 0, to, id, to, {}});
    });
    probes.Delay = std::chrono::milliseconds(250);
    TPathOptions options;
    options.IntervalMs = 100;
    options.TimeoutMs = 1000;
    options.MaxHops = 1;
    options.Rounds = 4;
    auto monitor = TPathMonitor::Start(probes, Target, options);
    ASSERT_TRUE(monitor);
    (*monitor)->Wait();
    const auto snapshot = (*monitor)->Snapshot();
    ASSERT_EQ(snapshot.Hops.size(), 1u);
    EXPECT_EQ(snapshot.Hops[0].Sent, 4);
    EXPECT_EQ(snapshot.Hops[0].Received, 4);
    EXPECT_GE(snapshot.Hops[0].Rtt.Best(), 250.0);
    EXPECT_TRUE(snapshot.TargetAnswered);
}

TEST(PathMonitor, WhyProbesDoNotGoIsInTheSnapshotWhileTheyDoNot)
{
    TScriptedProbes probes(ThreeHops);
    probes.FailSends("Network is unreachable");
    TPathOptions options;
    options.IntervalMs = 100;
    options.TimeoutMs = 200;
    options.MaxHops = 3;
    options.Rounds = 2;
    auto monitor = TPathMonitor::Start(probes, Target, options);
    ASSERT_TRUE(monitor);
    (*monitor)->Wait();
    const auto snapshot = (*monitor)->Snapshot();
    EXPECT_EQ(snapshot.SendError, "Не удалось отправить ICMP-запрос: Network is unreachable");
    EXPECT_EQ((*monitor)->SendError(), snapshot.SendError);
    ASSERT_FALSE(snapshot.Hops.empty());
    EXPECT_DOUBLE_EQ(snapshot.Hops[0].LossPercent(), 100.0); // counted as sent and lost
}

TEST(PathMonitor, ARoundsProbesAreSpreadOverItsInterval)
{
    TScriptedProbes probes(ThreeHops);
    TPathOptions options;
    options.IntervalMs = 400;
    options.TimeoutMs = 300;
    options.MaxHops = 4;
    options.Rounds = 2;
    auto monitor = TPathMonitor::Start(probes, Target, options);
    ASSERT_TRUE(monitor);
    (*monitor)->Wait();
    // Four probes a round, one every 100 ms: the last goes no sooner than
    // 300 ms after the first (a late machine may send two at once, never
    // one early), and the next round's first after it. The rounds are due
    // by the monitor's clock and the times are the facility's, read a little
    // after: the first send of all, with its cold caches, may read later
    // after its due time than the second round's by a fraction of a
    // millisecond.
    const auto times = probes.SendTimes();
    ASSERT_EQ(times.size(), 8u);
    using std::chrono::milliseconds;
    EXPECT_GE(times[3] - times[0], milliseconds(250));
    EXPECT_GE(times[7] - times[4], milliseconds(250));
    EXPECT_GE(times[4] - times[0], milliseconds(399));
}
