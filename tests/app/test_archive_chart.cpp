// The archive's chart: a day as its local hours, received beside sent, from
// the history saved and the traffic counted since; a burst early in the day
// still stands as its hour's bar at the day's end; a month as its days, and
// a click on a day's bar chooses that day's rows.

#include "app/HistoryBarChart.h"
#include "stats/history/HistoryStore.h"
#include "tests/fakes/QStringPrinter.h"
#include "tests/app/StatisticsFixture.h"
#include "tests/app/WindowFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <cstdlib>
#include <ctime>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

const QDate Nov16(2011, 11, 16);

// Milliseconds since the epoch for a local time, in the zone the process has when it is called. A
// test that needs a fixed zone sets TZ and calls tzset first.
int64_t LocalMs(const QDate &date, int hour, int minute)
{
    tm t{};
    t.tm_year = date.year() - 1900;
    t.tm_mon = date.month() - 1;
    t.tm_mday = date.day();
    t.tm_hour = hour;
    t.tm_min = minute;
    // A negative value leaves it to mktime to find out whether summer time holds on that date.
    t.tm_isdst = -1;
    return int64_t(mktime(&t)) * 1000;
}

class ArchiveChart : public TWindowFixture {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale::c());
        // Must come before LocalMs below: the clock's 00:10 and the chart's hours are then UTC on
        // any machine.
        setenv("TZ", "UTC", 1);
        tzset();
        clock.Day = DayNumberOf(Nov16);
        clock.Wall = LocalMs(Nov16, 0, 10);
        services.DatabaseFileName = dir.filePath("kelvora.db");
        services.BootIdentity = QStringLiteral("test-boot");
        // Yesterday's 3000 bytes exist only in the database; the month test finds them on the
        // 15th.
        ASSERT_TRUE(
            WriteDatabase(services.DatabaseFileName, {Record(Ip("10.0.0.2"), Nov16.addDays(-1), 3000, 1000, 60.0)}));
        source.Links = {Row(2, "eth0")};
        source.AddAddress(2, "10.0.0.2");
        Open();
        tree = Find<QTreeWidget>("tvNavigation");
        chart = Find<THistoryBarChart>("HistoryBarChart");
        archive = Find<QTreeView>("lvArchiveView");
        ASSERT_NE(chart, nullptr);
        Tick();
    }
    void TearDown() override
    {
        // The base is taken down while TZ is still UTC; only then does the process go back to the
        // system's zone.
        TWindowFixture::TearDown();
        unsetenv("TZ");
        tzset();
        QLocale::setDefault(QLocale::c());
    }
    // Half a second passes on both clocks while the interface's running totals grow by the bytes
    // given. The day number is not moved, so a test that crosses midnight must set clock.Day
    // itself.
    void Tick(uint64_t received = 0, uint64_t sent = 0)
    {
        source.Links[0].InOctets += received;
        source.Links[0].OutOctets += sent;
        clock.Tick += 500;
        *clock.Wall += 500;
        window->TimerTimer();
    }
    // The archive's entry of the day, or of its month with day 0.
    void Choose(const QDate &day, bool month = false)
    {
        // The archive is the fourth top entry, with months below it and days below them. A month
        // is found through one of its days; a day with no entry leaves the selection as it was.
        QTreeWidgetItem *root = tree->topLevelItem(3);
        for (int m = 0; m < root->childCount(); ++m) {
            for (int d = 0; d < root->child(m)->childCount(); ++d) {
                QTreeWidgetItem *entry = root->child(m)->child(d);
                if (entry->data(0, Qt::UserRole + 1).toInt() == DayNumberOf(day))
                    tree->setCurrentItem(month ? root->child(m) : entry);
            }
        }
    }

    QTreeWidget *tree = nullptr;
    THistoryBarChart *chart = nullptr;
    QTreeView *archive = nullptr;
};

TEST_F(ArchiveChart, AnEarlyBurstStandsAsItsHourAtTheDaysEnd)
{
    Tick(60 * 1024 * 1024, 1024 * 1024); // a burst at 00:10
    // The periodic save, at once.
    auto *save = Find<QTimer>("SaveTimer");
    // A timeout of 1 ms fires as soon as the wait below runs the event loop.
    save->setInterval(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(dir.filePath("kelvora.history")); }, 5000));
    // No further save may run, or the evening's bytes would reach the file too and the test would
    // no longer join saved and unsaved traffic.
    save->stop();
    // Late in the day, past a save: the burst is read back from the file,
    // the evening's traffic is only counted yet.
    clock.Wall = LocalMs(Nov16, 23, 50);
    // The jump from 00:10 to 23:50 is passed by a tick without bytes. The next one brings 2048 and
    // 512 at 23:50:01, inside hour 23.
    Tick();
    Tick(2048, 512);
    Choose(Nov16);
    ASSERT_TRUE(chart->isVisible());
    EXPECT_EQ(chart->accessibleName(), QStringLiteral("По часам"));
    ASSERT_EQ(chart->Categories().size(), 24);
    EXPECT_EQ(chart->Categories().front(), QStringLiteral("00"));
    EXPECT_EQ(chart->Received()[0], 60 * 1024 * 1024);
    EXPECT_EQ(chart->Sent()[0], 1024 * 1024);
    EXPECT_EQ(chart->Received()[23], 2048);
    EXPECT_EQ(chart->Sent()[23], 512);
    // The hours between stay empty: neither the burst nor the evening's bytes are spread over the
    // day.
    for (int hour = 1; hour < 23; ++hour)
        EXPECT_EQ(chart->Received()[size_t(hour)], 0) << hour;
}

TEST_F(ArchiveChart, AMonthShowsItsDaysAndABarChoosesItsDay)
{
    Tick(5000, 700);
    Choose(Nov16, true);
    ASSERT_TRUE(chart->isVisible());
    EXPECT_EQ(chart->accessibleName(), QStringLiteral("По дням"));
    // November has 30 days and slots count from 0, so the 15th is slot 14, read from the database,
    // and the 16th is slot 15, counted in this run.
    ASSERT_EQ(chart->Categories().size(), 30);
    EXPECT_EQ(chart->Received()[14], 3000);
    EXPECT_EQ(chart->Sent()[15], 700);
    // The signal is emitted directly, without a mouse, so this checks what the window does with a
    // chosen slot and not how the chart finds the bar under a click.
    emit chart->BarChosen(15);
    ASSERT_TRUE(archive->currentIndex().isValid());
    EXPECT_EQ(archive->currentIndex().data().toString(), QStringLiteral("2011.11.16"));
}

// Kelvora.conf sets how long the history keeps its rows: a save drops the
// 5-minute rows of yesterday at one day, and keeps its hours.
class HistoryRetention : public ArchiveChart {
protected:
    void SetUp() override
    {
        // The settings and the seeded history have to be on disk before a window opens on them, so
        // the base SetUp, which opens it, runs last.
        window.reset();
        const QString config = dir.filePath(QStringLiteral("config"));
        ASSERT_TRUE(QDir().mkpath(config));
        QFile conf(config + QStringLiteral("/Kelvora.conf"));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("\"history-five-minutes-days\"=\"1\"\n\"history-hours-days\"=\"5\"\n");
        conf.close();
        services.Settings.UserConfigFolder = config;
        const std::string history = QFile::encodeName(dir.filePath(QStringLiteral("kelvora.history"))).toStdString();
        THistoryStore seed(history);
        // A row for noon of yesterday, with 77 bytes received, the figure by which the test knows
        // it again.
        seed.Pending().Add(Ip("10.0.0.2"), DayNumberOf(Nov16) - 1, LocalMs(Nov16.addDays(-1), 12, 0), 77, 7, 0, 0, 0);
        ASSERT_EQ(seed.Save(DayNumberOf(Nov16)).Status, THistorySaveStatus::Saved);
        ArchiveChart::SetUp();
    }
};

TEST_F(HistoryRetention, ComesFromTheSettings)
{
    Tick(100, 10);
    auto *save = Find<QTimer>("SaveTimer");
    const std::string history = QFile::encodeName(dir.filePath(QStringLiteral("kelvora.history"))).toStdString();
    // Opens the file anew on each call, so it sees what the latest save wrote. A read that fails
    // gives an empty list, which the size checks then catch.
    const auto rows = [&](bool hours) {
        THistoryReader reader(history);
        std::string error;
        EXPECT_TRUE(reader.Open(error)) << error;
        return (hours ? reader.Hours(0, 100000, std::nullopt, error)
                      : reader.FiveMinutes(0, 100000, std::nullopt, error))
            .value_or(std::vector<THistoryBucket>{});
    };
    // The seeded 5-minute row is still there before the window's save, so its absence afterwards
    // is the work of that save.
    ASSERT_EQ(rows(false).size(), 1u);
    save->setInterval(1);
    // The count is 1 before and after the save, so the day tells them apart: yesterday's row is
    // gone and today's has come. The size is tested first because rows(false)[0] needs a row.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return rows(false).size() == 1 && rows(false)[0].Day == DayNumberOf(Nov16); }, 5000));
    save->stop();
    const auto hours = rows(true);
    // With hours kept for 5 days, yesterday's hour stays beside today's, and the older comes
    // first.
    ASSERT_EQ(hours.size(), 2u);
    EXPECT_EQ(hours[0].Received, 77);
}

// Two February rows of different days and addresses fall into one slot: 10 + 5 received, 1 + 1
// sent. The slot carries the first day of its month, although the earliest row is of the 3rd.
TEST(HistoryChart, APeriodLongerThanTwoMonthsShowsItsMonths)
{
    THistoryBarChart chart;
    const int32_t first = DayNumberOf(QDate(2011, 1, 1));
    chart.ShowDays(first, DayNumberOf(QDate(2011, 12, 31)),
                   {TReportRow{DayNumberOf(QDate(2011, 2, 3)), Ip("10.0.0.1"), 10, 1, 0, 0},
                    TReportRow{DayNumberOf(QDate(2011, 2, 28)), Ip("10.0.0.2"), 5, 1, 0, 0}});
    EXPECT_EQ(chart.accessibleName(), QStringLiteral("По месяцам"));
    ASSERT_EQ(chart.Received().size(), 12u);
    EXPECT_EQ(chart.Received()[1], 15);
    EXPECT_EQ(chart.Sent()[1], 2);
    EXPECT_EQ(chart.SlotDays()[1], DayNumberOf(QDate(2011, 2, 1)));
}

// In Berlin the hour from 02:00 comes twice on the October date and is missing on the March one;
// the day after is an ordinary one. The checks are EXPECTs, so a failure still reaches the lines
// that undo TZ for later tests.
TEST(LocalHours, ADayThatSetsItsClockBackHasTwentyFiveAndForwardTwentyThree)
{
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    EXPECT_EQ(LocalHoursOfDay(DayNumberOf(QDate(2027, 10, 31))).size(), 25u);
    EXPECT_EQ(LocalHoursOfDay(DayNumberOf(QDate(2027, 3, 28))).size(), 23u);
    EXPECT_EQ(LocalHoursOfDay(DayNumberOf(QDate(2027, 3, 29))).size(), 24u);
    unsetenv("TZ");
    tzset();
}

} // namespace
