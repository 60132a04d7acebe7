// The path monitor's table without a window, and the window's session
// behind it: look-up, monitor and names on their own thread.

#include "tests/fakes/FakeIfTableSource.h" // Ip()
#include "tests/trace/PathFakes.h"
#include "trace/path/PathSession.h"
#include "trace/path/PathTableModel.h"
#include "tests/trace/TraceFakes.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <thread>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

// Builds a settled hop: nothing is in flight, so whatever was not received counts as lost. The
// times run 10, 11, 12... ms, which makes the expected cells easy to work out; with nothing
// received the statistics stay empty.
TPathHop Hop(int ttl, int64_t sent, int64_t received, std::vector<TPathResponder> responders = {})
{
    TPathHop hop;
    hop.Ttl = ttl;
    hop.Sent = sent;
    hop.Received = received;
    hop.Responders = std::move(responders);
    for (int64_t i = 0; i < received; ++i)
        hop.Rtt.Add(10.0 + double(i));
    return hop;
}

QStringList Row(const TPathTableModel &model, int row)
{
    QStringList cells;
    for (int c = 0; c < model.columnCount(); ++c)
        cells << model.data(model.index(row, c)).toString();
    return cells;
}

// Polls the condition until it holds or 10 s have gone: the session's
// thread gives no signal to wait on.
bool WaitFor(const std::function<bool()> &done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return done();
}

} // namespace

TEST(PathTableModel, RowsForHopsRespondersAndTheEnd)
{
    TPathTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    TPathSnapshot snapshot;
    // Hop 1 loses half its answers but hop 3 none over 40 rounds:
    // rate-limited ICMP. Hop 2 is silent, hop 3 has two responders, hop 4
    // refuses.
    snapshot.Hops = {Hop(1, 40, 20, {{Ip("10.0.1.1"), 20}}), Hop(2, 40, 0),
                     Hop(3, 40, 40, {{Ip("10.0.3.1"), 30}, {Ip("10.0.3.2"), 10}}),
                     Hop(4, 40, 40, {{Ip("10.0.4.1"), 40}})};
    snapshot.Hops[3].Unreachable = TUnreachableKind::Network;
    model.Update(snapshot, {{Ip("10.0.3.1"), QStringLiteral("core.example")}});

    ASSERT_EQ(model.rowCount(), 6);
    EXPECT_EQ(model.headerData(8, Qt::Horizontal).toString(), QStringLiteral("Откл."));
    EXPECT_EQ(model.headerData(8, Qt::Horizontal, Qt::ToolTipRole).toString(), QStringLiteral("Ст. откл."));
    EXPECT_EQ(Row(model, 0),
              (QStringList{"1", "10.0.1.1 (вероятно, ограничение ICMP)", "50.0", "40", "29.0", "19.5", "10.0", "29.0",
                           "5.9"}));
    EXPECT_FALSE(model.data(model.index(0, 1), Qt::ToolTipRole).toString().isEmpty());
    EXPECT_EQ(Row(model, 1), (QStringList{"2", "??? (вероятно, ограничение ICMP)", "100.0", "40", "", "", "", "", ""}));
    // The name may break after its dot, where the column is narrow; a
    // screen reader and the copied text have it whole.
    EXPECT_EQ(Row(model, 2)[1], QStringLiteral("core.\u200bexample [10.0.3.1]"));
    EXPECT_EQ(model.data(model.index(2, 1), Qt::AccessibleTextRole).toString(),
              QStringLiteral("core.example [10.0.3.1]"));
    EXPECT_EQ(Row(model, 2)[2], QStringLiteral("0.0"));
    EXPECT_EQ(Row(model, 3), (QStringList{"", "10.0.3.2", "", "", "", "", "", "", ""}));
    EXPECT_EQ(Row(model, 4)[1], QStringLiteral("10.0.4.1"));
    EXPECT_EQ(Row(model, 5)[1], QStringLiteral("Цель недостижима: сеть недоступна"));

    EXPECT_TRUE(model.Text().startsWith(QStringLiteral("№\tУзел\tПотери %\tОтправлено\t")));
    EXPECT_TRUE(model.Text().contains(QStringLiteral("\n\t10.0.3.2\n")));

    // The next second: same rows with new figures, then a hop more.
    snapshot.Hops[0].Sent = 41;
    model.Update(snapshot, {});
    EXPECT_EQ(Row(model, 0)[3], QStringLiteral("41"));
    snapshot.Hops.push_back(Hop(5, 1, 0));
    model.Update(snapshot, {});
    EXPECT_EQ(model.rowCount(), 7);
    model.Clear();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(PathTableModel, LossIsTheRoutersOnlyWhenALaterHopClearlyLosesLess)
{
    const struct {
        const char *Name;
        std::vector<std::pair<int64_t, int64_t>> SentReceived;
        std::vector<bool> Marked;
    } cases[] = {
        {"later hop whole: the router's answers", {{40, 20}, {40, 40}}, {true, false}},
        {"the loss goes on: real", {{40, 20}, {40, 20}}, {false, false}},
        {"two limiting routers before a whole target", {{40, 20}, {40, 16}, {40, 40}}, {true, true, false}},
        {"the last hop's loss is never marked", {{40, 40}, {40, 0}}, {false, false}},
        {"a later hop with nothing settled says nothing", {{40, 20}, {0, 0}}, {false, false}},
        {"too few rounds to tell", {{9, 4}, {9, 9}}, {false, false}},
        {"ten rounds: half against none is not yet clear", {{10, 5}, {10, 10}}, {false, false}},
        {"a little lower by chance is no sign", {{100, 70}, {100, 76}}, {false, false}},
        {"a third against a tenth over a hundred rounds is", {{100, 67}, {100, 90}}, {true, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TPathSnapshot snapshot;
        for (size_t i = 0; i < c.SentReceived.size(); ++i)
            snapshot.Hops.push_back(Hop(int(i) + 1, c.SentReceived[i].first, c.SentReceived[i].second));
        for (size_t i = 0; i < c.Marked.size(); ++i)
            EXPECT_EQ(LossProbablyRateLimited(snapshot, i), c.Marked[i]) << "hop " << i + 1;
    }
}

// Real loss at a router: every probe through it is lost with the same
// chance, so the hops after it lose as much, give or take chance. Over
// many runs of 100 rounds the note must (nearly) never show; a router that
// only limits its own answers must be found nearly every time.
TEST(PathTableModel, RealLossAtOneRouterIsNotTakenForALimit)
{
    std::mt19937 random(20270104);
    const auto lost = [&](int percent) { return int(random() % 100) < percent; };
    int realMarked = 0, limitMarked = 0;
    constexpr int Runs = 500;
    for (int run = 0; run < Runs; ++run) {
        for (const bool limit : {false, true}) {
            // Hop 2 drops 30 % of what passes it (real), or answers only 70 %
            // of the probes that end at it (a limit); hops 3 and 4 beyond.
            int64_t received[4] = {};
            for (int round = 0; round < 100; ++round) {
                for (int hop = 0; hop < 4; ++hop) {
                    const bool dropped = hop >= 1 && (limit ? hop == 1 : true) && lost(30);
                    received[hop] += dropped ? 0 : 1;
                }
            }
            TPathSnapshot snapshot;
            for (int hop = 0; hop < 4; ++hop)
                snapshot.Hops.push_back(Hop(hop + 1, 100, received[hop]));
            (limit ? limitMarked : realMarked) += LossProbablyRateLimited(snapshot, 1) ? 1 : 0;
        }
    }
    EXPECT_LE(realMarked, Runs / 100) << "real loss taken for a limit";
    EXPECT_GE(limitMarked, Runs * 95 / 100) << "a limit not found";
}

TEST(PathSession, LooksUpTheHostRunsTheMonitorAndNamesTheHops)
{
    const uint32_t target = Ip("10.0.0.9");
    auto resolver = std::make_shared<TFakeResolver>();
    resolver->Forward[QStringLiteral("target.example")] = {QStringLiteral("target.example"), target};
    resolver->Reverse[Ip("10.0.1.1")] = QStringLiteral("gw.example");
    auto probes = std::make_shared<TScriptedProbes>([](uint32_t to, uint8_t ttl, TProbeId id) {
        if (ttl == 1)
            return std::optional<TProbeAnswer>(
                TProbeAnswer{TIcmpAnswerKind::TimeExceeded, 0, Ip("10.0.1.1"), id, to, {}});
        return std::optional<TProbeAnswer>(TProbeAnswer{TIcmpAnswerKind::EchoReply, 0, to, id, to, {}});
    });
    TPathOptions options;
    options.IntervalMs = 100;
    TPathSession session(resolver, probes, QStringLiteral("target.example"), options);
    TPathSession::TView view;
    WaitFor([&] {
        view = session.View();
        return view.Snapshot && view.Snapshot->Rounds >= 2 && view.Names.size() >= 2;
    });
    ASSERT_TRUE(view.Snapshot);
    EXPECT_TRUE(view.Error.isEmpty());
    ASSERT_EQ(view.Snapshot->Hops.size(), 2u);
    EXPECT_EQ(view.Names[Ip("10.0.1.1")], QStringLiteral("gw.example"));
    EXPECT_EQ(view.Names[target], QString()); // looked up, no name
}

TEST(PathSession, AHostThatDoesNotResolveOrNoIcmpGivesTheReason)
{
    auto resolver = std::make_shared<TFakeResolver>();
    resolver->Forward[QStringLiteral("target.example")] = {QStringLiteral("target.example"), Ip("10.0.0.9")};
    auto probes = std::make_shared<TScriptedProbes>([](uint32_t, uint8_t, TProbeId) { return std::nullopt; });
    probes->OpenError = "ICMP not allowed";
    for (const auto &[host, reason] :
         {std::pair{"nosuch.example", "Name or service not known"}, std::pair{"target.example", "ICMP not allowed"}}) {
        TPathSession session(resolver, probes, QString::fromUtf8(host), {});
        TPathSession::TView view;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((view = session.View()).Error.isEmpty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(view.Error, QString::fromUtf8(reason));
        EXPECT_FALSE(view.Snapshot);
    }
}

// A router refuses the target, then lets it through: the window's table
// goes from "Цель недостижима" to the target at the hop after the router.
TEST(PathSession, TheTableFollowsARefusalThatEnds)
{
    const uint32_t target = Ip("10.0.0.9");
    const uint32_t router = Ip("10.0.2.1");
    auto resolver = std::make_shared<TFakeResolver>();
    resolver->Forward[QStringLiteral("target.example")] = {QStringLiteral("target.example"), target};
    auto refusing = std::make_shared<std::atomic<bool>>(true);
    auto probes = std::make_shared<TScriptedProbes>([=](uint32_t to, uint8_t ttl, TProbeId id) {
        if (ttl == 1)
            return std::optional<TProbeAnswer>(
                TProbeAnswer{TIcmpAnswerKind::TimeExceeded, 0, Ip("10.0.1.1"), id, to, {}});
        if (*refusing)
            return std::optional<TProbeAnswer>(TProbeAnswer{TIcmpAnswerKind::Unreachable, 1, router, id, to, {}});
        if (ttl == 2)
            return std::optional<TProbeAnswer>(TProbeAnswer{TIcmpAnswerKind::TimeExceeded, 0, router, id, to, {}});
        return std::optional<TProbeAnswer>(TProbeAnswer{TIcmpAnswerKind::EchoReply, 0, to, id, to, {}});
    });
    TPathOptions options;
    options.IntervalMs = 100;
    TPathSession session(resolver, probes, QStringLiteral("target.example"), options);
    TPathTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const auto shows = [&](const QString &text) {
        const auto view = session.View();
        if (view.Snapshot)
            model.Update(*view.Snapshot, view.Names);
        return model.Text().contains(text);
    };
    ASSERT_TRUE(WaitFor([&] { return shows(QStringLiteral("Цель недостижима: узел недоступен")); }))
        << model.Text().toStdString();
    *refusing = false;
    ASSERT_TRUE(WaitFor([&] { return shows(QStringLiteral("3\t10.0.0.9\t")); })) << model.Text().toStdString();
    EXPECT_FALSE(model.Text().contains(QStringLiteral("недостижима"))) << model.Text().toStdString();
    EXPECT_EQ(model.rowCount(), 4) << model.Text().toStdString(); // hop 2's second responder under it
}
