// The path monitor's bookkeeping, driven by hand with a clock of the test's:
// which probes a round sends, which answers count, and the statistics.

#include "tests/fakes/FakeIfTableSource.h" // Ip()
#include "trace/path/PathRounds.h"

#include <gtest/gtest.h>

using namespace kelvora;
using kelvora::testing::Ip;
using TClock = TPathRounds::TClock;
using std::chrono::milliseconds;

namespace {

// Target is what every TPath monitors, and it is also the destination that Answer() quotes by
// default. The other addresses differ from it and from each other, so a responder list shows
// exactly who was credited.
const uint32_t Target = Ip("10.0.0.9");
const uint32_t Router1 = Ip("10.0.1.1");
const uint32_t Router2 = Ip("10.0.2.1");
const uint32_t Other = Ip("10.0.0.77");
constexpr uint16_t OwnId = 7;

// Holds one monitor under test. Only the hop limit and the time-out are set here; the other
// options keep their defaults.
struct TPath {
    explicit TPath(int maxHops = 4, int timeoutMs = 1000)
        : Rounds(Target, [&] {
            TPathOptions o;
            o.MaxHops = maxHops;
            o.TimeoutMs = timeoutMs;
            return o;
        }())
    {}

    // Starts a round at `at` and sends all its probes then.
    std::vector<TPathRounds::TProbe> Round(TClock::time_point at)
    {
        // StartRound() hands out the probes, and Sent() then tells the monitor the identifier and
        // send time of each. Both are needed: Take() matches an answer by that identifier and
        // sequence, and the round-trip time runs from `at`.
        auto probes = Rounds.StartRound();
        for (const auto &probe : probes)
            Rounds.Sent(probe, {OwnId, probe.Sequence}, at);
        return probes;
    }

    // Builds an answer that fits the probe in identifier, sequence and quoted destination, whoever
    // `from` is. A test that wants a mismatch changes one of these fields afterwards.
    static TProbeAnswer Answer(const TPathRounds::TProbe &probe, uint32_t from, TClock::time_point at,
                               TIcmpAnswerKind kind = TIcmpAnswerKind::TimeExceeded, uint8_t code = 0)
    {
        return {kind, code, from, {OwnId, probe.Sequence}, Target, at};
    }
    static TProbeAnswer Reply(const TPathRounds::TProbe &probe, TClock::time_point at)
    {
        return Answer(probe, Target, at, TIcmpAnswerKind::EchoReply);
    }

    // `ttl` counts from 1, and at() throws if the snapshot shows fewer hops. The reference points
    // into Last, which the next call replaces, so fetch the hop again after any further call.
    const TPathHop &Hop(int ttl) const
    {
        Last = Rounds.Snapshot();
        return Last.Hops.at(size_t(ttl - 1));
    }

    TPathRounds Rounds;
    // Keeps the snapshot alive for the reference Hop() returns. Tests also read it directly after
    // a Hop() call; until one is made it is empty. It is mutable because Hop() is const.
    mutable TPathSnapshot Last;
};

// An arbitrary zero: the tests use only offsets from it, so no real time passes and the results do
// not depend on the machine's speed.
const TClock::time_point T0{};

} // namespace

TEST(PathRounds, EveryProbeOfARoundHasASequenceOfItsOwnAndEveryTtlUpToTheLimit)
{
    TPath path(4);
    const auto first = path.Round(T0);
    const auto second = path.Round(T0 + milliseconds(100));
    ASSERT_EQ(first.size(), 4u);
    ASSERT_EQ(second.size(), 4u);
    std::set<uint16_t> sequences;
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(first[i].Ttl, int(i) + 1);
        EXPECT_EQ(second[i].Ttl, int(i) + 1);
        sequences.insert(first[i].Sequence);
        sequences.insert(second[i].Sequence);
    }
    // Two rounds of four probes must give eight different sequences. A number reused in the second
    // round would make the set smaller, and a late answer could then be credited to the wrong
    // round.
    EXPECT_EQ(sequences.size(), 8u);
}

TEST(PathRounds, StatisticsOfAHopInMilliseconds)
{
    TPath path(1, 1000);
    const double rtts[] = {10.0, 12.5, 14.0, 20.0};
    for (int i = 0; i < 4; ++i) {
        const auto at = T0 + milliseconds(1000 * i);
        const auto probes = path.Round(at);
        // The answer time is built in microseconds because 12.5 ms is not a whole number of
        // milliseconds; it becomes 12500 us.
        ASSERT_TRUE(path.Rounds.Take(
            TPath::Answer(probes[0], Router1, at + std::chrono::microseconds(int64_t(rtts[i] * 1000)))));
    }
    const TPathHop &hop = path.Hop(1);
    EXPECT_EQ(hop.Sent, 4);
    EXPECT_EQ(hop.Received, 4);
    EXPECT_DOUBLE_EQ(hop.Rtt.Last(), 20.0);
    EXPECT_DOUBLE_EQ(hop.Rtt.Best(), 10.0);
    EXPECT_DOUBLE_EQ(hop.Rtt.Worst(), 20.0);
    EXPECT_DOUBLE_EQ(hop.Rtt.Average(), 14.125);
    // Sample deviation: squares 17.015625 + 2.640625 + 0.015625 + 34.515625 over 3.
    EXPECT_NEAR(hop.Rtt.StdDev(), std::sqrt(54.1875 / 3.0), 1e-9);
    // Four answers from one address make one entry with a count of 4, not four entries.
    EXPECT_EQ(hop.Responders, (std::vector<TPathResponder>{{Router1, 4}}));
}

TEST(PathRounds, WelfordKeepsTheSpreadOfLargeCloseValues)
{
    // The textbook sum of squares loses every digit here.
    TRttStatistics rtt;
    // The mean is 1e9 + 10 and the deviations are -6, -3, 3 and 6, so the squares add up to 90,
    // and 90 / 3 = 30. Squaring the raw values gives about 1e18, where neighbouring doubles are
    // 128 apart, more than the whole sum sought.
    for (double ms : {1e9 + 4, 1e9 + 7, 1e9 + 13, 1e9 + 16})
        rtt.Add(ms);
    EXPECT_NEAR(rtt.StdDev(), std::sqrt(30.0), 1e-6);
    EXPECT_NEAR(rtt.Average(), 1e9 + 10, 1e-6);
}

TEST(PathRounds, LossCountsOnlyProbesNoLongerInFlight)
{
    TPath path(1, 1000);
    // Round 1 answered, round 2 given up, round 3 still waiting.
    auto r1 = path.Round(T0);
    ASSERT_TRUE(path.Rounds.Take(TPath::Answer(r1[0], Router1, T0 + milliseconds(5))));
    path.Round(T0 + milliseconds(1000));
    path.Round(T0 + milliseconds(2500));
    // With a time-out of 1000 ms, round 2 was due at 2000 and is given up here, while round 3,
    // sent at 2500, is due only at 3500.
    path.Rounds.Expire(T0 + milliseconds(2600));
    const TPathHop &hop = path.Hop(1);
    EXPECT_EQ(hop.Sent, 3);
    EXPECT_EQ(hop.InFlight, 1);
    EXPECT_EQ(hop.Lost(), 1);
    // One lost out of the two settled probes: 1 / (3 sent - 1 in flight) = 50 %. Dividing by all
    // three sent would give 33 % and show loss that has not happened.
    EXPECT_DOUBLE_EQ(hop.LossPercent(), 50.0);
    EXPECT_EQ(path.Rounds.NextExpiry(), T0 + milliseconds(3500));
}

// Each row is an answer that must not count; after it, the probe's own
// answer still does, once.
TEST(PathRounds, AnAnswerCountsOnlyForItsOwnProbe)
{
    // Make gets the current round's probe and the one from the round before, so a row can spoil an
    // answer to the first or send a late one for the second.
    struct TCase {
        const char *Name;
        std::function<TProbeAnswer(const TPathRounds::TProbe &probe, const TPathRounds::TProbe &earlier)> Make;
    };
    // At 1500 ms the probe sent at T0 is past its 1000 ms time-out, while the one sent at 1000 ms
    // still waits.
    const TClock::time_point now = T0 + milliseconds(1500);
    const TCase cases[] = {
        {"another identifier (another program's socket)",
         [&](auto probe, auto) {
             auto a = TPath::Answer(probe, Router1, now);
             a.Probe.Id = OwnId + 1;
             return a;
         }},
        {"a sequence never sent",
         [&](auto probe, auto) {
             auto a = TPath::Answer(probe, Router1, now);
             a.Probe.Sequence = uint16_t(probe.Sequence + 100);
             return a;
         }},
        {"a report quoting another destination",
         [&](auto probe, auto) {
             auto a = TPath::Answer(probe, Router1, now);
             a.Destination = Other;
             return a;
         }},
        {"an echo reply from another host",
         [&](auto probe, auto) {
             // Identifier and sequence are right here; only the sender is wrong. An echo reply has
             // to come from the target itself, unlike a time-exceeded report, which any router may
             // send.
             auto a = TPath::Answer(probe, Other, now, TIcmpAnswerKind::EchoReply);
             a.Destination = Other;
             return a;
         }},
        {"the late answer of the earlier round's probe",
         [&](auto, auto earlier) { return TPath::Answer(earlier, Router2, now); }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TPath path(1, 1000);
        const auto earlier = path.Round(T0)[0];
        const auto probe = path.Round(T0 + milliseconds(1000))[0];
        path.Rounds.Expire(now); // the earlier round's probe is given up
        // A refused answer must leave no trace: nothing received, no responder listed, and the
        // current probe still in flight so that its real answer can be taken below.
        EXPECT_FALSE(path.Rounds.Take(c.Make(probe, earlier)));
        EXPECT_EQ(path.Hop(1).Received, 0);
        EXPECT_EQ(path.Hop(1).InFlight, 1);
        EXPECT_TRUE(path.Last.Hops[0].Responders.empty());

        ASSERT_TRUE(path.Rounds.Take(TPath::Answer(probe, Router1, now)));
        EXPECT_EQ(path.Hop(1).Received, 1);
        // Sent at 1000 ms and answered at 1500 ms. Measured from the earlier round's probe it
        // would be 1500.
        EXPECT_DOUBLE_EQ(path.Last.Hops[0].Rtt.Last(), 500.0);
    }
}

TEST(PathRounds, ADuplicateAnswerCountsOnce)
{
    TPath path(1);
    const auto probe = path.Round(T0)[0];
    ASSERT_TRUE(path.Rounds.Take(TPath::Answer(probe, Router1, T0 + milliseconds(3))));
    // The first answer settled the probe, so the copy finds nothing waiting. If it counted, the
    // last time would become 9 ms and the responder's count 2.
    EXPECT_FALSE(path.Rounds.Take(TPath::Answer(probe, Router1, T0 + milliseconds(9))));
    const TPathHop &hop = path.Hop(1);
    EXPECT_EQ(hop.Received, 1);
    EXPECT_EQ(hop.InFlight, 0);
    EXPECT_EQ(hop.Rtt.Count(), 1);
    EXPECT_DOUBLE_EQ(hop.Rtt.Last(), 3.0);
    EXPECT_EQ(hop.Responders, (std::vector<TPathResponder>{{Router1, 1}}));
}

TEST(PathRounds, ThePathEndsWhereTheTargetFirstAnswers)
{
    TPath path(6);
    const auto first = path.Round(T0);
    ASSERT_EQ(first.size(), 6u);
    // The target answers every probe that reaches it; the first of those ends
    // the path, whatever the order of arrival.
    for (int i = 5; i >= 2; --i)
        ASSERT_TRUE(path.Rounds.Take(TPath::Reply(first[size_t(i)], T0 + milliseconds(8))));
    // The replies above came for TTL 6, 5, 4 and 3 in that order, so the end had to move down with
    // each one. TTL 2 gets no answer at all.
    ASSERT_TRUE(path.Rounds.Take(TPath::Answer(first[0], Router1, T0 + milliseconds(2))));
    EXPECT_EQ(path.Rounds.EndTtl(), 3);
    const auto snapshot = path.Rounds.Snapshot();
    EXPECT_TRUE(snapshot.TargetAnswered);
    ASSERT_EQ(snapshot.Hops.size(), 3u);
    EXPECT_EQ(snapshot.Hops[1].Received, 0); // silent
    // The target answered four probes, but hop 3 is credited only with its own; the replies to TTL
    // 4 to 6 lie beyond the end and are not shown.
    EXPECT_EQ(snapshot.Hops[2].Responders, (std::vector<TPathResponder>{{Target, 1}}));
    // Later rounds probe up to one past the end, to see the path grow.
    EXPECT_EQ(path.Round(T0 + milliseconds(1000)).size(), 4u);
}

TEST(PathRounds, AnUnreachableReportEndsThePathAndKeepsItsKind)
{
    // Codes 10 and 13 share one kind, and code 4 stands for those without a kind of their own.
    const struct {
        uint8_t Code;
        TUnreachableKind Kind;
    } cases[] = {{0, TUnreachableKind::Network},     {1, TUnreachableKind::Host},
                 {3, TUnreachableKind::Port},        {10, TUnreachableKind::Prohibited},
                 {13, TUnreachableKind::Prohibited}, {2, TUnreachableKind::Protocol},
                 {4, TUnreachableKind::Other}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.Code));
        TPath path(5);
        const auto round = path.Round(T0);
        ASSERT_TRUE(path.Rounds.Take(TPath::Answer(round[0], Router1, T0 + milliseconds(1))));
        ASSERT_TRUE(path.Rounds.Take(
            TPath::Answer(round[1], Router2, T0 + milliseconds(2), TIcmpAnswerKind::Unreachable, c.Code)));
        // The report for TTL 2 ends the path although five hops were probed and the target never
        // answered. The kind stays with the hop that reported it, so hop 1 has none.
        EXPECT_EQ(path.Rounds.EndTtl(), 2);
        const auto snapshot = path.Rounds.Snapshot();
        EXPECT_FALSE(snapshot.TargetAnswered);
        ASSERT_EQ(snapshot.Hops.size(), 2u);
        EXPECT_EQ(snapshot.Hops[1].Unreachable, c.Kind);
        EXPECT_FALSE(snapshot.Hops[0].Unreachable.has_value());
    }
}

TEST(PathRounds, WithoutAnEndThePathShowsOneSilentHopAfterTheLastAnswer)
{
    TPath path(8, 500);
    const auto round = path.Round(T0);
    ASSERT_TRUE(path.Rounds.Take(TPath::Answer(round[1], Router2, T0 + milliseconds(1))));
    path.Rounds.Expire(T0 + milliseconds(600));
    const auto snapshot = path.Rounds.Snapshot();
    // Only TTL 2 answered, so the snapshot shows hops 1 to 3 and leaves out the silent hops 4 to
    // 8. As no end is known, the next round still probes all eight.
    ASSERT_EQ(snapshot.Hops.size(), 3u);
    EXPECT_DOUBLE_EQ(snapshot.Hops[0].LossPercent(), 100.0);
    EXPECT_DOUBLE_EQ(snapshot.Hops[2].LossPercent(), 100.0);
    EXPECT_EQ(path.Round(T0 + milliseconds(1000)).size(), 8u);
}

TEST(PathRounds, TwoRespondersAtOneTtlEachWithItsCount)
{
    TPath path(1);
    for (int i = 0; i < 5; ++i) {
        const auto at = T0 + milliseconds(1000 * i);
        const auto probe = path.Round(at)[0];
        ASSERT_TRUE(path.Rounds.Take(TPath::Answer(probe, i % 2 ? Router2 : Router1, at + milliseconds(1))));
    }
    // Even rounds (0, 2, 4) go to Router1 and odd ones (1, 3) to Router2. Router1 is both the
    // first seen and the more frequent, so this does not tell which of the two sets the order.
    EXPECT_EQ(path.Hop(1).Responders, (std::vector<TPathResponder>{{Router1, 3}, {Router2, 2}}));
}

TEST(PathRounds, RecentTimesCoverTheLastHundredRounds)
{
    TPath path(1, 1000);
    // Round r is answered in r ms: after 150 rounds the window holds 51..150.
    for (int r = 1; r <= 150; ++r) {
        const auto at = T0 + milliseconds(1000 * r);
        const auto probe = path.Round(at)[0];
        ASSERT_TRUE(path.Rounds.Take(TPath::Answer(probe, Router1, at + milliseconds(r))));
    }
    const TPathHop &hop = path.Hop(1);
    EXPECT_EQ(hop.Rtt.Count(), 150);
    EXPECT_EQ(hop.RecentRtt.Count(), 100);
    EXPECT_DOUBLE_EQ(hop.RecentRtt.Best(), 51.0);
    EXPECT_DOUBLE_EQ(hop.RecentRtt.Worst(), 150.0);
    // The mean of 51 to 150 is (51 + 150) / 2 = 100.5, whereas Rtt still covers all 150 rounds.
    EXPECT_DOUBLE_EQ(hop.RecentRtt.Average(), 100.5);
    EXPECT_DOUBLE_EQ(hop.RecentRtt.Last(), 150.0);
    // A late arrival of an old round counts in its own round, and leaves with it.
    path.Round(T0 + milliseconds(151000));
    // The window is counted in rounds, not answers: the new round, still unanswered, pushes out
    // round 51 and leaves the 99 answers of rounds 52 to 150.
    EXPECT_EQ(path.Hop(1).RecentRtt.Count(), 99);
}

namespace {

// What answers a probe of a time-to-live, as a network of the test's says.
struct THopAnswer {
    TIcmpAnswerKind Kind;
    uint32_t From;
    uint8_t Code = 0;
};
using TNetwork = std::function<std::optional<THopAnswer>(int ttl)>;

const uint32_t Router3 = Ip("10.0.3.1");

// Hops answer "time exceeded" up to the last router, then the target replies.
TNetwork Routers(std::vector<uint32_t> routers)
{
    // The list is captured by value because the returned function outlives the parameter.
    // Routers({Router1, 0}) answers at TTL 1, is silent at 2, and the target replies from 3 on.
    return [routers](int ttl) -> std::optional<THopAnswer> {
        if (ttl <= int(routers.size())) {
            if (routers[size_t(ttl - 1)] == 0)
                return std::nullopt; // a silent router
            return THopAnswer{TIcmpAnswerKind::TimeExceeded, routers[size_t(ttl - 1)]};
        }
        return THopAnswer{TIcmpAnswerKind::EchoReply, Target};
    };
}

// Rounds a second apart from `first`, each answered at once as `network`
// says, the probes of the round before given up as it starts (a half-second
// time-out).
void RunRounds(TPath &path, const TNetwork &network, int first, int count)
{
    for (int r = first; r < first + count; ++r) {
        const auto at = T0 + milliseconds(1000 * r);
        // Expire() comes before the new round, so the previous probes, now 1000 ms old, are
        // settled before new ones go out.
        path.Rounds.Expire(at);
        for (const auto &probe : path.Round(at))
            if (const auto answer = network(probe.Ttl))
                path.Rounds.Take(TPath::Answer(probe, answer->From, at + milliseconds(1), answer->Kind, answer->Code));
    }
    // Settles the last round too, at the moment the next would start. A second call with `first`
    // set to the old first + count continues the same timeline.
    path.Rounds.Expire(T0 + milliseconds(1000 * (first + count)));
}

} // namespace

// The path changes after five rounds; five more, and the monitor must say
// what the path is now.
TEST(PathRounds, TheEndFollowsThePathWhenItChanges)
{
    // Makes a network that is ordinary below `ttl`; from there on `router` refuses every probe
    // with code 1, which is the Host kind.
    const auto refusing = [](uint32_t router, int ttl) {
        return [=](int t) -> std::optional<THopAnswer> {
            if (t < ttl)
                return Routers({Router1, Router2, Router3})(t);
            return THopAnswer{TIcmpAnswerKind::Unreachable, router, 1};
        };
    };
    const struct {
        const char *Name;
        TNetwork Before, After;
        // The number of hops expected includes the target's own, so two routers before the target
        // make 3.
        size_t Hops;
        bool Reached;
        // The kind expected on the last hop; empty means that no hop may carry one.
        std::optional<TUnreachableKind> Mark;
    } cases[] = {
        {"grows by a router that answers", Routers({Router1}), Routers({Router1, Router2}), 3, true, {}},
        {"grows by two routers", Routers({Router1}), Routers({Router1, Router2, Router3}), 4, true, {}},
        {"grows by a silent router", Routers({Router1}), Routers({Router1, 0}), 3, true, {}},
        {"shrinks", Routers({Router1, Router2}), Routers({Router1}), 2, true, {}},
        {"a router stops refusing and answers", refusing(Router2, 2), Routers({Router1, Router2}), 3, true, {}},
        {"a router stops refusing and is silent", refusing(Router2, 2), Routers({Router1, 0}), 3, true, {}},
        {"a router starts refusing", Routers({Router1, Router2}), refusing(Router2, 2), 2, false,
         TUnreachableKind::Host},
        {"the target goes silent",
         Routers({Router1}),
         [](int t) { return t == 1 ? Routers({Router1})(t) : std::nullopt; },
         2,
         false,
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TPath path(8, 500);
        RunRounds(path, c.Before, 0, 5);
        // The same monitor goes on, with the old path's answers still in its statistics. In "grows
        // by two routers" the target moves from TTL 2 to 4, further than the single hop probed
        // past a known end, and five rounds must be enough to catch up.
        RunRounds(path, c.After, 5, 5);
        const auto snapshot = path.Rounds.Snapshot();
        EXPECT_EQ(snapshot.Hops.size(), c.Hops);
        EXPECT_EQ(snapshot.TargetAnswered, c.Reached);
        for (const TPathHop &hop : snapshot.Hops) {
            // Checks every hop, not just the last, so a refusal that has ended cannot linger on a
            // hop that is now in the middle of the path.
            EXPECT_EQ(hop.Unreachable, hop.Ttl == int(snapshot.Hops.size()) ? c.Mark : std::nullopt) << hop.Ttl;
        }
        if (c.Reached) {
            // In "shrinks" hop 2 has five answers from Router2 and then five from the target. The
            // count alone cannot decide, and the hop must show who answers there now.
            EXPECT_EQ(snapshot.Hops.back().Shown()->Address, Target);
        }
    }
}

TEST(PathRounds, ARefusalTheRouterLimitsStaysTheEnd)
{
    // The router refuses the first probes and then drops the rest, as a
    // kernel limiting its reports does; nothing beyond it answers.
    TPath path(8, 500);
    int reports = 0;
    RunRounds(
        path,
        [&](int t) -> std::optional<THopAnswer> {
            if (t == 1)
                return THopAnswer{TIcmpAnswerKind::TimeExceeded, Router1};
            // The TTL is tested first, so only probes of hop 2 raise the counter: rounds 0 to 2
            // get a refusal, rounds 3 to 9 get nothing.
            if (t == 2 && reports++ < 3)
                return THopAnswer{TIcmpAnswerKind::Unreachable, Router2, 13};
            return std::nullopt;
        },
        0, 10);
    const auto snapshot = path.Rounds.Snapshot();
    // Two hops, not three: the remembered refusal still ends the path, so no silent hop is added
    // after the last answer, as happens when no end is known.
    ASSERT_EQ(snapshot.Hops.size(), 2u);
    EXPECT_EQ(snapshot.Hops[1].Unreachable, TUnreachableKind::Prohibited);
    EXPECT_FALSE(snapshot.TargetAnswered);
}

TEST(PathRounds, AProbeIsLostOnlyAfterItsTimeOutNotAtTheNextRound)
{
    // Rounds every second, a three-second time-out: an answer 2.5 s late
    // still counts, after two more rounds began.
    TPath path(1, 3000);
    const auto probe = path.Round(T0)[0];
    path.Rounds.Expire(T0 + milliseconds(1000));
    path.Round(T0 + milliseconds(1000));
    path.Rounds.Expire(T0 + milliseconds(2000));
    path.Round(T0 + milliseconds(2000));
    path.Rounds.Expire(T0 + milliseconds(2500));
    // The three probes fall due at 3000, 4000 and 5000 ms, so at 2500 none may be lost, although
    // two newer rounds have begun.
    EXPECT_EQ(path.Hop(1).Lost(), 0);
    ASSERT_TRUE(path.Rounds.Take(TPath::Reply(probe, T0 + milliseconds(2500))));
    EXPECT_EQ(path.Hop(1).Received, 1);
    EXPECT_DOUBLE_EQ(path.Last.Hops[0].Rtt.Last(), 2500.0);
    path.Rounds.Expire(T0 + milliseconds(5000));
    // The first probe was answered; the other two are lost. The third falls due at exactly 5000
    // ms, so a probe counts as expired at its deadline, not only after it.
    EXPECT_EQ(path.Hop(1).Lost(), 2);
}
