// One run of the monitor without a window: the poll's snapshot and its
// accounting, the periodic save, and runs of the same boot one after another.

#include "tests/fakes/FakeIfTableSource.h"
#include "stats/MonitorSession.h"
#include "tests/fakes/TempFolder.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

using TFigures = std::pair<int64_t, int64_t>; // received, sent

// Holds one fake interface table, one fake clock and one database path for all sessions of a test,
// so a second session reads what the first one saved.
class MonitorSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        source.Links = {Row(1, "lo", IF_TYPE_SOFTWARE_LOOPBACK), Row(2, "eth0")};
        source.AddAddress(2, "10.0.0.1");
    }
    std::unique_ptr<TMonitorSession> Start(const std::string &boot)
    {
        auto session = std::make_unique<TMonitorSession>(source, clock);
        session->OpenStatistics(db, boot);
        return session;
    }
    // Sets eth0's running totals, not amounts to add: 5000 followed by 5600 half a second later
    // means 600 new bytes.
    void Tick(TMonitorSession &session, int64_t in, int64_t out)
    {
        clock.Tick += 500;
        source.Links[1].InOctets = uint64_t(in);
        source.Links[1].OutOctets = uint64_t(out);
        session.Poll();
    }
    // Loads the file into a manager of its own, so the figures are those on disk and not a running
    // session's; -1, -1 tells a missing record from one that counted nothing.
    TFigures SavedToday() const
    {
        TTraficStatisticManager manager(clock);
        manager.LoadFromFile(db);
        const TTraficStatistic *stat = manager.Find(Ip("10.0.0.1"), clock.Day);
        return stat ? TFigures(stat->Received, stat->Sent) : TFigures(-1, -1);
    }

    // Must stay above the path, whose initialiser calls it: members are built in the order they
    // are declared.
    TTempFolder folder;
    std::string db = folder.File("kelvora.db");
    TFakeIfTableSource source;
    TFakeClock clock;
};

TEST_F(MonitorSession, APollListsTheInterfacesWithAnAddressAndAccountsThem)
{
    TMonitorSession session(source, clock);
    source.Links[1].InOctets = 3000;
    const TMonitorSnapshot &snapshot = session.Poll();
    // Loopback has no address here and is left out. The remaining entry is eth0, interface index 2
    // but position 1 in Links.
    ASSERT_EQ(snapshot.size(), 1u);
    EXPECT_EQ(snapshot[0].Index, 1) << "the row of the interface snapshot";
    EXPECT_EQ(snapshot[0].Info.Address, Ip("10.0.0.1"));
    EXPECT_EQ(snapshot[0].Info.InOctets, 3000);
    const TTraficStatistic *stat = session.StatisticManager().Find(Ip("10.0.0.1"), clock.Day);
    ASSERT_NE(stat, nullptr);
    EXPECT_EQ(stat->Received, 3000);
    EXPECT_EQ(&session.Snapshot(), &snapshot);
}

TEST_F(MonitorSession, ARestartInTheSameBootCountsOnlyNewTrafficAndAfterARebootAllAgain)
{
    auto session = Start("boot-1");
    Tick(*session, 5000, 1000);
    EXPECT_EQ(session->SaveStatistics().Status, TStatisticsSaveStatus::Saved);
    // The new session opens the file before the assignment destroys the old one, so the save above
    // has to come first.
    session = Start("boot-1");
    Tick(*session, 5000, 1000); // the base
    Tick(*session, 5600, 1100);
    session->SaveStatistics();
    // The first poll after the restart adds nothing to the saved 5000 and 1000; the second adds
    // the 600 and 100 bytes since.
    EXPECT_EQ(SavedToday(), TFigures(5600, 1100));

    session = Start("boot-2");
    Tick(*session, 300, 30); // counters since the new boot
    session->SaveStatistics();
    // Under a new boot name the counters count from zero again, so 300 and 30 are added whole to
    // 5600 and 1100.
    EXPECT_EQ(SavedToday(), TFigures(5900, 1130));
}

TEST_F(MonitorSession, TheTimeAnAddressWasRemovedIsNoOnlineTime)
{
    TMonitorSession session(source, clock);
    Tick(session, 3000, 300); // the run's first poll: 1.5 s since boot
    Tick(session, 4000, 400);
    const auto addresses = source.Addresses;
    // Only the address goes; the row stays in Links, since Tick writes to its second entry.
    source.Addresses.clear();
    for (int i = 1; i <= 24; ++i) // 12 s without the address; the counters go on
        Tick(session, 4000 + 1000 * i, 400 + 10 * i);
    source.Addresses = addresses;
    Tick(session, 30000, 700); // back
    Tick(session, 31000, 800);
    const TTraficStatistic *stat = session.StatisticManager().Find(Ip("10.0.0.1"), clock.Day);
    ASSERT_NE(stat, nullptr);
    EXPECT_DOUBLE_EQ(stat->Duration, 1.0) << "the two polls that followed a listed one";
    EXPECT_EQ(stat->Received, 31000) << "the bytes of the absence are kept";
    EXPECT_EQ(stat->Sent, 800);
    // 3000 bytes over 1.5 s, then 1000 over 0.5 s twice. The poll that brings the address back
    // adds its 26000 bytes but neither a sample nor time.
    EXPECT_EQ(stat->Samples, (std::vector<int32_t>{2000, 2000, 2000}));
}

TEST_F(MonitorSession, AnAddressOnTwoInterfacesHasOneSampleOfTheirWholeRate)
{
    source.Links.push_back(Row(3, "eth1"));
    source.AddAddress(3, "10.0.0.1");
    TMonitorSession session(source, clock);
    clock.Tick = 2000;
    session.Poll(); // nothing since boot on either
    Tick(session, 1000, 0);
    source.Links[2].InOctets = 500;
    Tick(session, 2000, 0);
    const TTraficStatistic *stat = session.StatisticManager().Find(Ip("10.0.0.1"), clock.Day);
    ASSERT_NE(stat, nullptr);
    EXPECT_EQ(stat->Received, 2500);
    // The last step is 1000 bytes on eth0 and 500 on eth1 in half a second: one sample of 3000,
    // not one of 2000 and one of 1000.
    EXPECT_EQ(stat->Samples, (std::vector<int32_t>{0, 2000, 3000}));
    EXPECT_EQ(stat->MaxSpeed, 3000);
    EXPECT_DOUBLE_EQ(stat->Duration, 1.0) << "time is the address's, not each interface's";
}

TEST_F(MonitorSession, TheDatabaseIsSavedEveryFiveMinutesWhileRunning)
{
    auto session = Start("boot-1");
    auto *saveTimer = session->findChild<QTimer *>("SaveTimer");
    ASSERT_NE(saveTimer, nullptr);
    EXPECT_EQ(saveTimer->interval(), 5 * 60 * 1000);
    EXPECT_TRUE(saveTimer->isActive());
    Tick(*session, 5000, 1000);
    std::vector<TStatisticsSaveStatus> saves;
    QObject::connect(session.get(), &TMonitorSession::PeriodicSaveFinished,
                     [&saves](const TStatisticsSaveOutcome &outcome) { saves.push_back(outcome.Status); });
    // Cuts the five minutes to 10 ms. The timer fires only while qWaitFor runs the event loop, and
    // may do so more than once, so just the first outcome is checked.
    saveTimer->setInterval(10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !saves.empty(); }, 5000));
    EXPECT_EQ(saves.front(), TStatisticsSaveStatus::Saved);
    EXPECT_EQ(SavedToday(), TFigures(5000, 1000));
}

TEST_F(MonitorSession, WithoutADatabaseThereIsNoPeriodicSave)
{
    TMonitorSession session(source, clock);
    EXPECT_EQ(session.OpenStatistics("", "boot-1").Status, TStatisticsLoadStatus::MemoryOnly);
    EXPECT_EQ(session.findChild<QTimer *>("SaveTimer"), nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    // Timers and qWaitFor need an application object, so it is built before the tests run.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
