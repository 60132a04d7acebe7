// What a tick does after the poll, without a window: the pace of the caps
// and the tray, an edit of the caps' rules, the tray's levels and tooltip
// from one sum of the snapshot, and the metrics files' failures.

#include "tests/fakes/FakeIfTableSource.h"
#include "report/MetricsFile.h"
#include "run/MonitorRun.h"
#include "stats/MonitorSession.h"
#include "tests/trace/PathFakes.h"
#include "run/PathTextfile.h"
#include "run/QuotaCheck.h"
#include "stats/quota/QuotaLiveState.h"
#include "tests/fakes/TempFolder.h"
#include "report/TextfileExport.h"
#include "run/TrayToolTip.h"
#include "tests/trace/TraceFakes.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

// Caps whose check leaves what the test says, and counts how often it ran.
class TRecordedQuotas : public IQuotaCheck {
public:
    void Check(const TTraficStatisticManager &, const IClock &) override
    {
        ++Checks;
        FStates = Next;
    }
    const std::vector<TQuotaState> &States() const override { return FStates; }

    int Checks = 0;
    std::vector<TQuotaState> Next;

private:
    std::vector<TQuotaState> FStates;
};

TQuotaState CapAt(const QString &name, int64_t used, int64_t limit, int fired)
{
    TQuotaState state;
    state.Rule.Name = name;
    state.Rule.LimitBytes = limit;
    state.Usage.UsedBytes = used;
    state.Usage.LimitBytes = limit;
    state.Usage.Percent = 100.0 * double(used) / double(limit);
    state.HighestFired = fired;
    return state;
}

class MonitorRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        source.Links = {Row(1, "lo", IF_TYPE_SOFTWARE_LOOPBACK), Row(2, "eth0"), Row(3, "docker0"), Row(4, "wlan0")};
        source.Links[0].Role = TLinkRole::Loopback;
        source.Links[2].Role = TLinkRole::Local;
        source.AddAddress(1, "127.0.0.1");
        source.AddAddress(2, "10.0.0.1");
        source.AddAddress(3, "172.17.0.1");
        source.AddAddress(4, "192.168.1.5");
        run.SetQuotas(&quotas);
    }
    // A poll at the tick given, then the run's part of the tick.
    TTickOutcome TickAt(uint32_t tick, const TTickInput &input = {})
    {
        clock.Tick = tick;
        session.Poll();
        return run.Tick(input);
    }

    TFakeIfTableSource source;
    TFakeClock clock;
    TMonitorSession session{source, clock};
    TMonitorRun run{session, clock};
    TRecordedQuotas quotas;
};

struct TPaceCase {
    const char *name;
    std::vector<uint32_t> ticks;
    std::vector<bool> due;
};

TEST_F(MonitorRun, TheCapsAndTheTrayGoAtMostOnceASecondWhateverTheTickDoes)
{
    const std::vector<TPaceCase> cases = {
        {"half-second ticks", {1000, 1500, 2000, 2500, 3000}, {true, false, true, false, true}},
        // A timer that fires a little early: 999 ms after is not a second.
        {"a millisecond short of the second",
         {1000, 1499, 1999, 2000, 2999, 3000},
         {true, false, false, true, false, true}},
        {"a late tick", {1000, 2700, 3200, 3700}, {true, true, false, true}},
        // The 32-bit tick wraps after 49 days: the second goes on across it.
        {"the tick wraps",
         {0xFFFFFD00u, 0xFFFFFE00u, 0x000000E7u, 0x000000E8u, 0x000004CFu, 0x000004D0u},
         {true, false, false, true, false, true}},
        // A clock that goes back does not stop the updates for 49 days.
        {"the tick goes back", {50000, 20000, 20500, 21000}, {true, true, false, true}},
    };
    for (const TPaceCase &c : cases) {
        TMonitorRun fresh(session, clock);
        TRecordedQuotas checks;
        fresh.SetQuotas(&checks);
        for (size_t i = 0; i < c.ticks.size(); ++i) {
            clock.Tick = c.ticks[i];
            session.Poll();
            const int before = checks.Checks;
            const TTickOutcome outcome = fresh.Tick({});
            EXPECT_EQ(outcome.Due, c.due[i]) << c.name << ", tick " << i;
            if (!c.due[i]) {
                EXPECT_FALSE(outcome.ToolTip) << c.name << ", tick " << i;
            }
            EXPECT_EQ(checks.Checks - before, c.due[i] ? 1 : 0) << c.name << ", tick " << i;
        }
    }
}

TEST_F(MonitorRun, AnEditOfTheRulesIsCheckedAtTheNextTickAndThePaceGoesOnFromThere)
{
    TickAt(1000);
    ASSERT_EQ(quotas.Checks, 1);
    quotas.Next = {CapAt(QStringLiteral("Мобильный"), 900, 1000, 80)};
    EXPECT_FALSE(TickAt(1500).Due) << "nothing edited: the second has not passed";
    run.QuotaRulesChanged();
    const TTickOutcome edited = TickAt(1600);
    EXPECT_EQ(quotas.Checks, 2) << "the edited rules wait for the next second";
    ASSERT_TRUE(edited.ToolTip);
    EXPECT_TRUE(edited.ToolTip->contains(QStringLiteral("Мобильный"))) << edited.ToolTip->toStdString();
    EXPECT_EQ(edited.Mark, TTrayMark::Warning);
    // The second counts from the edit's check.
    EXPECT_FALSE(TickAt(2000).Due);
    EXPECT_EQ(quotas.Checks, 2);
    EXPECT_TRUE(TickAt(2600).Due);
    EXPECT_EQ(quotas.Checks, 3);
}

TEST_F(MonitorRun, TheMarkFollowsTheHighestNoticeOfAnyCap)
{
    const struct {
        std::vector<int> fired;
        TTrayMark mark;
    } cases[] = {
        {{}, TTrayMark::None},         {{0, 0}, TTrayMark::None},     {{0, 80}, TTrayMark::Warning},
        {{80, 100}, TTrayMark::Limit}, {{100, 50}, TTrayMark::Limit},
    };
    uint32_t tick = 1000;
    for (const auto &c : cases) {
        quotas.Next.clear();
        for (int fired : c.fired)
            quotas.Next.push_back(CapAt(QStringLiteral("cap"), 1, 10, fired));
        const TTickOutcome outcome = TickAt(tick += 1000);
        EXPECT_EQ(outcome.Mark, c.mark) << c.fired.size();
    }
}

// The meter adds the uplinks' counters and leaves out the links that are
// not uplinks; the tooltip adds the uplinks' records, from the same sum.
TEST_F(MonitorRun, TheTraysLevelsAndTooltipComeFromOneSumOfTheUplinks)
{
    TickAt(1000);
    // 600 + 700 bytes a second in: level 2, where either alone is level 1;
    // 100 a second out: level 1. The loopback and the bridge move a lot.
    source.Links[1].InOctets += 600;
    source.Links[3].InOctets += 700;
    source.Links[3].OutOctets += 100;
    source.Links[0].InOctets += 50000000;
    source.Links[2].OutOctets += 50000000;
    const TTickOutcome outcome = TickAt(2000);
    ASSERT_TRUE(outcome.Icon);
    EXPECT_EQ(*outcome.Icon, (TSpeedLevels{2, 1}));
    ASSERT_TRUE(outcome.ToolTip);
    const TTraySums sums =
        TraySums(session.Snapshot(), session.StatisticManager(), clock.Day, {}, &session.RecentSpeeds());
    const TTraficStatistic *eth0 = session.StatisticManager().Find(Ip("10.0.0.1"), clock.Day);
    const TTraficStatistic *wlan0 = session.StatisticManager().Find(Ip("192.168.1.5"), clock.Day);
    ASSERT_TRUE(eth0 && wlan0);
    EXPECT_EQ(sums.Received, eth0->Received + wlan0->Received);
    EXPECT_EQ(sums.SendSpeed,
              session.RecentSpeeds().SendSpeedOf(Ip("10.0.0.1"))
                  + session.RecentSpeeds().SendSpeedOf(Ip("192.168.1.5")));
    EXPECT_EQ(sums.UplinkInOctets, int64_t(source.Links[1].InOctets + source.Links[3].InOctets));
    EXPECT_EQ(sums.Uplinks, (QStringList{QStringLiteral("eth0"), QStringLiteral("wlan0")}));
    EXPECT_EQ(*outcome.ToolTip, TrayToolTipText(sums, {}));

    // The same levels: no new icon for the panel to draw.
    source.Links[1].InOctets += 600;
    source.Links[3].InOctets += 700;
    source.Links[3].OutOctets += 100;
    EXPECT_FALSE(TickAt(3000).Icon);
    // The speed left out of the icon: the program's own, once.
    source.Links[1].InOctets += 5000;
    const TTickOutcome off = TickAt(4000, {QString(), false});
    ASSERT_TRUE(off.Icon);
    EXPECT_EQ(*off.Icon, TSpeedLevels{});
    EXPECT_FALSE(TickAt(5000, {QString(), false}).Icon);
}

TEST_F(MonitorRun, TheTooltipTellsTheSelectedConnectionAlone)
{
    TickAt(1000);
    source.Links[2].InOctets += 7000;
    const TTickOutcome outcome = TickAt(2000, {QStringLiteral("172.17.0.1"), true});
    ASSERT_TRUE(outcome.ToolTip);
    EXPECT_TRUE(outcome.ToolTip->contains(QStringLiteral("Получено за сегодня: 6.84 Kb")))
        << outcome.ToolTip->toStdString();
}

// The tooltip is made again exactly when a figure in it changed, and then
// says what the whole text made afresh says; an unchanged one is not handed
// to the tray again.
TEST(TrayToolTip, IsMadeAgainExactlyWhenAFigureInItChanges)
{
    TTraySums sums;
    sums.Received = 5000;
    sums.Sent = 700;
    sums.Speed = 1200;
    sums.SendSpeed = 300;
    std::vector<TQuotaState> caps = {CapAt(QStringLiteral("Мобильный"), 900, 1000, 0),
                                     CapAt(QStringLiteral("Домашний"), 2000, 1000000, 0)};
    // Each step changes what it says to the figures of the step before.
    const struct {
        const char *name;
        std::function<void()> change;
        bool changed;
    } steps[] = {
        {"the first", [] {}, true},
        {"nothing", [] {}, false},
        // Figures that make other words in the text and those that do not.
        {"received", [&] { sums.Received += 1; }, true},
        {"sent", [&] { sums.Sent = 1 << 20; }, true},
        {"the speed", [&] { sums.Speed = 0; }, true},
        {"the send speed", [&] { sums.SendSpeed = 301; }, true},
        {"the uplinks and their counters are not in it",
         [&] {
             sums.UplinkInOctets += 100000;
             sums.Uplinks = {QStringLiteral("eth0")};
         },
         false},
        {"a cap's use", [&] { caps[1].Usage.UsedBytes += 1; }, true},
        {"a cap's limit", [&] { caps[0].Usage.LimitBytes = 2000; }, true},
        {"a cap's percentage", [&] { caps[0].Usage.Percent = 45.0; }, true},
        {"a cap's units", [&] { caps[1].Usage.Decimal = true; }, true},
        {"a cap's name", [&] { caps[1].Rule.Name = QStringLiteral("Дача"); }, true},
        {"a notice fired is not in it", [&] { caps[0].HighestFired = 80; }, false},
        {"a cap more", [&] { caps.push_back(CapAt(QStringLiteral("Месяц"), 1, 10, 0)); }, true},
        {"a cap less", [&] { caps.pop_back(); }, true},
        {"two caps change places", [&] { std::swap(caps[0], caps[1]); }, true},
        {"no caps", [&] { caps.clear(); }, true},
        {"nothing, with no caps", [] {}, false},
    };
    TTrayToolTip toolTip;
    for (const auto &step : steps) {
        step.change();
        const std::optional<QString> text = toolTip.Update(sums, caps);
        EXPECT_EQ(text.has_value(), step.changed) << step.name;
        if (text) {
            EXPECT_EQ(*text, TrayToolTipText(sums, caps)) << step.name;
        }
    }
}

// A run hands the tray its tooltip when it changes, not on every second.
TEST_F(MonitorRun, AnUnchangedTooltipIsNotHandedToTheTrayAgain)
{
    quotas.Next = {CapAt(QStringLiteral("Мобильный"), 900, 1000, 0)};
    ASSERT_TRUE(TickAt(1000).ToolTip);
    const TTickOutcome still = TickAt(2000);
    EXPECT_TRUE(still.Due);
    EXPECT_FALSE(still.ToolTip) << "no traffic, the same caps";
    quotas.Next[0].Usage.UsedBytes = 950;
    const TTickOutcome used = TickAt(3000);
    ASSERT_TRUE(used.ToolTip);
    EXPECT_EQ(*used.ToolTip,
              TrayToolTipText(
                  TraySums(session.Snapshot(), session.StatisticManager(), clock.Day, {}, &session.RecentSpeeds()),
                  quotas.States()));
    source.Links[1].InOctets += 7000;
    EXPECT_TRUE(TickAt(4000).ToolTip) << "today's received total grew";
}

// The monitoring check reads what the window counts; with no caps there is
// nothing to tell it, and caps that go are told once as none.
TEST_F(MonitorRun, EachCheckOfTheCapsLeavesWhatItCountsForTheMonitoringCheck)
{
    TTempFolder folder;
    const QString file = QString::fromStdString(folder.File("kelvora-quotas.json"));
    run.SetQuotaLiveState(file, QStringLiteral("/data/kelvora.db"));
    TickAt(1000);
    EXPECT_FALSE(QFile::exists(file)) << "no caps, nothing written";
    quotas.Next = {CapAt(QStringLiteral("Мобильный"), 900, 1000, 80)};
    TickAt(2000);
    auto state = ReadQuotaLiveState(file);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->Database, QStringLiteral("/data/kelvora.db"));
    ASSERT_EQ(state->Caps.size(), 1u);
    EXPECT_EQ(state->Caps[0].UsedBytes, 900);
    quotas.Next.clear();
    TickAt(3000);
    state = ReadQuotaLiveState(file);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->Caps.empty()) << "the caps that went stayed in the check's view";
    ASSERT_TRUE(QFile::remove(file));
    TickAt(4000);
    EXPECT_FALSE(QFile::exists(file)) << "still no caps: written once";
}

// A path whose parent is a file cannot become a folder, also for root.
TEST(MetricsFile, AFailureIsWarnedOncePerSpellAndTheNextWriteThatWorksEndsIt)
{
    TTempFolder folder;
    const QString blocked = QString::fromStdString(folder.File("blocked"));
    ASSERT_TRUE(QFile(blocked).open(QIODevice::WriteOnly));
    TMetricsFile file(blocked + QStringLiteral("/metrics"), QStringLiteral("kelvora.prom"));

    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
            if (type == QtWarningMsg)
                warnings.append(text);
        });
    const QString first = file.Write("a 1\n");
    const QString second = file.Write("a 2\n");
    ASSERT_TRUE(QFile::remove(blocked));
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/metrics")));
    const QString recovered = file.Write("a 3\n");
    ASSERT_TRUE(QFile::remove(file.Path()));
    ASSERT_TRUE(QDir(blocked).removeRecursively());
    ASSERT_TRUE(QFile(blocked).open(QIODevice::WriteOnly));
    const QString again = file.Write("a 4\n");
    qInstallMessageHandler(previous);

    EXPECT_FALSE(first.isEmpty());
    EXPECT_TRUE(first.contains(QStringLiteral("Not a directory"))) << first.toStdString();
    EXPECT_TRUE(second.isEmpty()) << "told once per spell";
    EXPECT_TRUE(recovered.isEmpty());
    EXPECT_FALSE(again.isEmpty()) << "a new spell is told again";
    EXPECT_EQ(warnings.size(), 2) << warnings.join(QLatin1Char('\n')).toStdString();
}

TEST_F(MonitorRun, AMetricsFolderThatCannotBeWrittenIsToldOnceAndTheFileComesWhenItCan)
{
    TTempFolder folder;
    const QString blocked = QString::fromStdString(folder.File("blocked"));
    ASSERT_TRUE(QFile(blocked).open(QIODevice::WriteOnly));
    QSignalSpy told(&run, &TMonitorRun::MetricsWriteFailed);
    run.StartMetrics(blocked, QString(), nullptr, nullptr);
    ASSERT_TRUE(run.TextfileExport());
    EXPECT_EQ(run.PathTextfile(), nullptr) << "no target named";
    auto *timer = run.findChild<QTimer *>(QStringLiteral("TextfileTimer"));
    ASSERT_TRUE(timer);
    timer->setInterval(10);
    int writes = 0;
    QObject::connect(timer, &QTimer::timeout, [&] { ++writes; });
    // Several writes fail; the first is told.
    ASSERT_TRUE(QTest::qWaitFor([&] { return writes >= 5; }, 10000));
    EXPECT_EQ(told.count(), 1);
    ASSERT_TRUE(QFile::remove(blocked));
    ASSERT_TRUE(QDir().mkpath(blocked));
    const QString path = blocked + QStringLiteral("/kelvora.prom");
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(path); }, 10000));
    EXPECT_FALSE(run.TextfileExport()->Failing());
    EXPECT_EQ(told.count(), 1);
    run.FinishMetrics();
    EXPECT_TRUE(QFile::exists(path)) << "the traffic's totals stay true after the end";
}

// Both files live in one folder: one that cannot be written is told once,
// not once per file, and both files come once it can be.
TEST_F(MonitorRun, AFolderNeitherFileCanBeWrittenToIsToldOnce)
{
    TTempFolder folder;
    const QString blocked = QString::fromStdString(folder.File("blocked"));
    ASSERT_TRUE(QFile(blocked).open(QIODevice::WriteOnly));
    auto resolver = std::make_shared<TFakeResolver>();
    resolver->Forward[QStringLiteral("target.example")] = {QStringLiteral("target.example"), Ip("10.0.0.9")};
    auto probes = std::make_shared<TScriptedProbes>(
        [](uint32_t to, uint8_t, TProbeId id) { return TProbeAnswer{TIcmpAnswerKind::EchoReply, 0, to, id, to, {}}; });
    QSignalSpy told(&run, &TMonitorRun::MetricsWriteFailed);
    run.StartMetrics(blocked, QStringLiteral(" target.example "), resolver, probes);
    ASSERT_TRUE(run.PathTextfile());
    for (const char *name : {"TextfileTimer", "PathTextfileTimer"})
        run.findChild<QTimer *>(QString::fromLatin1(name))->setInterval(10);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return run.TextfileExport()->Failing() && run.PathTextfile()->Failing(); }, 10000));
    EXPECT_EQ(told.count(), 1);
    ASSERT_TRUE(QFile::remove(blocked));
    ASSERT_TRUE(QDir().mkpath(blocked));
    const QString path = blocked + QStringLiteral("/kelvora-path.prom");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QFile::exists(path) && QFile::exists(blocked + QStringLiteral("/kelvora.prom")); }, 10000));
    EXPECT_EQ(told.count(), 1);
    run.FinishMetrics();
    EXPECT_FALSE(QFile::exists(path)) << "a path no longer measured leaves no figures";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
