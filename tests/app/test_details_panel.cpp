// The details panel and the speed chart of the selected connection.

#include "tests/fakes/QStringPrinter.h"
#include "stats/TraficStatisticManager.h"
#include "tests/app/WindowFixture.h"

#include <QAction>
#include <QChartView>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QLineSeries>
#include <QItemSelectionModel>
#include <QLocale>
#include <QScatterSeries>
#include <QTest>
#include <QTreeView>
#include <QValueAxis>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

// Drives the main window by hand: a test changes the faked links and clock, calls TimerTimer for a
// poll, selects a row and reads the labels and chart series back. A poll comes before the first
// selection because it fills the list that RowOf searches. Some tests overwrite the record that
// Today returns instead of measuring; Select then draws it without a poll adding a sample of its
// own. The control pointers belong to the open window, so a test that reopens it must look them up
// again before using them.
class DetailsPanel : public TWindowFixture {
protected:
    void SetUp() override
    {
        // The expected texts have a decimal point, so the locale is fixed before the window draws
        // anything.
        QLocale::setDefault(QLocale::c());
        UseTwoConnectionsAndAnUnaddressedLink();
        // The name stays in services, so a window reopened within a test finds the same database.
        services.DatabaseFileName = dir.filePath("kelvora.db");
        // With a fixed identity, a window reopened in the same test counts as another run of the
        // same boot.
        services.BootIdentity = QStringLiteral("test-boot");
        Open();
        FindControls();
    }
    // Kept apart from SetUp because a test that reopens the window needs these lookups again. An
    // ASSERT leaves only this function; as SetUp's last step, its failure still keeps the test
    // body from running.
    void FindControls()
    {
        list = Find<QTreeView>("lvConnections");
        panel = window->findChild<QWidget *>("pnlInfo");
        auto *chart = window->findChild<QChartView *>("Chart1");
        ASSERT_NE(list, nullptr);
        ASSERT_NE(panel, nullptr);
        ASSERT_NE(chart, nullptr);
        series = chart->chart()->findChild<QLineSeries *>("Series1");
        peakLine = chart->chart()->findChild<QLineSeries *>("PeakLine");
        peakMark = chart->chart()->findChild<QScatterSeries *>("PeakMark");
        axisY = chart->chart()->findChild<QValueAxis *>("LeftAxis");
        ASSERT_TRUE(series && peakLine && peakMark && axisY);
        // The actions are children of the chart view, while the series and the axis are children
        // of the chart inside it.
        dayView = chart->findChild<QAction *>("actChartDay");
        recentView = chart->findChild<QAction *>("actChartRecent");
        ASSERT_TRUE(dayView && recentView);
    }
    void TearDown() override
    {
        TWindowFixture::TearDown();
        // The default locale is shared by the whole process. Without this, a case that chose ru_RU
        // or de_DE would hand its decimal comma to the next test.
        QLocale::setDefault(QLocale::c());
    }

    // A missing label yields a text naming it, so the comparison fails with the label's name
    // instead of dereferencing null.
    QString Text(const char *label) const
    {
        auto *widget = window->findChild<QLabel *>(label);
        return widget ? widget->text() : QStringLiteral("<no %1>").arg(QLatin1String(label));
    }
    // Compares the whole text of the first column and gives an invalid index when no row matches,
    // which Select turns into a failure.
    QModelIndex RowOf(const QString &caption) const
    {
        for (int i = 0; i < list->model()->rowCount(); ++i)
            if (list->model()->index(i, 0).data().toString() == caption)
                return list->model()->index(i, 0);
        return {};
    }
    // The user selects the row: the panel is drawn from the current snapshot
    // and today's record, without an accounting step in between.
    void Select(const QString &caption)
    {
        // Clearing first makes the next line a real change of selection even when the same row was
        // selected already. Tests that edit a record and select its row again rely on this for the
        // redraw.
        list->clearSelection();
        const QModelIndex row = RowOf(caption);
        ASSERT_TRUE(row.isValid()) << caption.toStdString();
        list->setCurrentIndex(row);
    }
    // Gives the live record, not a copy: what a test writes into it is what the panel draws next.
    // Once clock.Day moves on, a pointer taken earlier still means the old day.
    TTraficStatistic *Today(const char *dotted) { return window->StatisticManager()->TodayStatistic(Ip(dotted)); }
    // Asks whether the panel is hidden relative to the window, so the answer does not depend on
    // the window itself being on screen.
    bool PanelShown() const { return panel->isVisibleTo(window.get()); }

    QTreeView *list = nullptr;
    QWidget *panel = nullptr;
    QLineSeries *series = nullptr;
    QLineSeries *peakLine = nullptr;
    QScatterSeries *peakMark = nullptr;
    QValueAxis *axisY = nullptr;
    QAction *dayView = nullptr;
    QAction *recentView = nullptr;
};

TEST_F(DetailsPanel, IsHiddenUntilARowIsSelected)
{
    window->TimerTimer();
    EXPECT_FALSE(PanelShown());
    Select("192.168.0.10");
    EXPECT_TRUE(PanelShown());
    // Clearing the selection by hand hides the panel; a row that vanishes in a poll leaves it
    // shown, as KeepsItsLastContentWhenTheConnectionVanishes checks.
    list->clearSelection();
    EXPECT_FALSE(PanelShown());
}

TEST_F(DetailsPanel, ShowsTheInterfaceOfTheSelectedRow)
{
    source.Links[2].Mtu = 9000;
    window->TimerTimer();
    Select("192.168.0.10");
    EXPECT_EQ(Text("Label9"), "Ethernet");
    EXPECT_EQ(Text("Label12"), "95.37 Mb/sec");
    EXPECT_EQ(Text("Label6"), "00-1A-2B-3C-4D-03");
    EXPECT_EQ(Text("Label8"), "9000");
    EXPECT_EQ(Text("lbInterface"),
              QStringLiteral("%1, выход в интернет").arg(QString::fromStdString(source.Links[2].Descr)));
    // The role is read from the source by a poll, so the text can change only after the next
    // TimerTimer.
    source.Links[2].Role = TLinkRole::Tunnel;
    window->TimerTimer();
    Select("192.168.0.10");
    EXPECT_TRUE(Text("lbInterface").endsWith(QStringLiteral(", туннель (его трафик идёт и через выход в интернет)")))
        << qPrintable(Text("lbInterface"));
    // The fixed captions.
    EXPECT_EQ(Text("Label10"), "Тип:");
    EXPECT_EQ(Text("Label11"), "Скорость:");
    EXPECT_EQ(Text("Label5"), "MAC-Адрес:");
    EXPECT_EQ(Text("Label7"), "MTU:");
    EXPECT_EQ(Text("Label1"), "Получено:");
    EXPECT_EQ(Text("Label3"), "Отправлено:");
}

// One case feeds the same numbers to both directions, so a single expected line serves the
// received and the sent label.
struct TTrafficCase {
    const char *locale;
    uint64_t octets;
    uint64_t packets; // unicast; the other packets stay 0
    uint64_t errors;
    const char *line;
};

class TrafficLines : public DetailsPanel, public ::testing::WithParamInterface<TTrafficCase> {};

TEST_P(TrafficLines, WriteSizeThenPacketAndErrorCounts)
{
    const TTrafficCase &c = GetParam();
    // Changed while the window is already open: the lines must take the locale when they are
    // written, not when the window is built.
    QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
    TIfRow &eth1 = source.Links[2];
    eth1.InOctets = eth1.OutOctets = c.octets;
    eth1.InUcastPkts = eth1.OutUcastPkts = c.packets;
    eth1.InErrors = eth1.OutErrors = c.errors;
    window->TimerTimer();
    Select("192.168.0.10");
    EXPECT_EQ(Text("Label2"), QString::fromUtf8(c.line));
    EXPECT_EQ(Text("Label4"), QString::fromUtf8(c.line));
}

// The unit steps by 1024: 1023 stays in whole bytes, 1536 / 1024 gives 1.50 Kb and 123456789 /
// 1048576 gives 117.74 Mb, with a comma in ru_RU. 4000000000 packets lie beyond a signed 32-bit
// number and must not turn negative.
INSTANTIATE_TEST_SUITE_P(
    Sizes, TrafficLines,
    ::testing::Values(TTrafficCase{"C", 0, 0, 0, "0 b, пакетов: 0, из них с ошибкой: 0"},
                      TTrafficCase{"C", 512, 12, 0, "512 b, пакетов: 12, из них с ошибкой: 0"},
                      TTrafficCase{"C", 1023, 7, 1, "1023 b, пакетов: 7, из них с ошибкой: 1"},
                      TTrafficCase{"C", 1536, 3, 0, "1.50 Kb, пакетов: 3, из них с ошибкой: 0"},
                      TTrafficCase{"C", 3221225472ull, 4000000000ull, 17,
                                   "3.00 Gb, пакетов: 4000000000, из них с ошибкой: 17"},
                      TTrafficCase{"ru_RU", 1073741824ull, 5, 0, "1,00 Gb, пакетов: 5, из них с ошибкой: 0"},
                      TTrafficCase{"ru_RU", 123456789, 5, 0, "117,74 Mb, пакетов: 5, из них с ошибкой: 0"}));

TEST_F(DetailsPanel, ChartsTodaysSamplesInKilobytesPerSecond)
{
    window->TimerTimer();
    TTraficStatistic *stat = Today("192.168.0.10");
    // Samples are bytes per second and the chart divides them by 1024, with the sample's index as
    // x: the second one, 512, becomes the point (1, 0.5). The last one, 100, is also the current
    // speed.
    stat->Samples = {0, 512, 2048, 1536, 100};
    stat->MaxSpeed = 2048;
    // 3661 seconds are 3600 + 60 + 1, one of each unit, so a swapped or dropped field would show.
    stat->Duration = 3661.0;
    Select("192.168.0.10");

    const QList<QPointF> expected = {{0, 0.0}, {1, 0.5}, {2, 2.0}, {3, 1.5}, {4, 100 / 1024.0}};
    EXPECT_EQ(series->points(), expected);
    EXPECT_EQ(Text("Label13"), "Макс: 2.00 Kb/s");
    EXPECT_EQ(Text("Label14"), "Текущая: 100 b/s");
    EXPECT_EQ(Text("Label15"), "Длительность: 01:01:01");
}

TEST_F(DetailsPanel, ShowsTheSendSpeedBesideTheReceiveSpeed)
{
    window->TimerTimer();
    // Half a second: 3 Kb sent and 1 Kb received.
    source.Links[2].OutOctets += 3072;
    source.Links[2].InOctets += 1024;
    // Tick counts milliseconds. 1024 bytes in 0.5 s are 2048 b/s, shown as 2.00 Kb/s, and 3072
    // bytes are 6144 b/s, shown as 6.00 Kb/s.
    clock.Tick += 500;
    window->TimerTimer();
    Select("192.168.0.10");
    EXPECT_EQ(Text("Label14"), "Текущая: 2.00 Kb/s");
    EXPECT_EQ(Text("lbSendSpeed"), "Отправка: 6.00 Kb/s");
}

// What a screen reader reads: the chart's summary and each value with what
// it is, both following the data.
TEST_F(DetailsPanel, TellsAScreenReaderWhatTheChartAndTheValuesShow)
{
    window->TimerTimer();
    TTraficStatistic *stat = Today("192.168.0.10");
    stat->Samples = {0, 512, 2048, 1536, 100};
    stat->MaxSpeed = 2048;
    Select("192.168.0.10");
    auto *chart = window->findChild<QChartView *>("Chart1");
    EXPECT_EQ(chart->accessibleName(), "График скорости");
    EXPECT_EQ(chart->accessibleDescription(),
              "Скорость приёма за сегодня: текущая 100 b/s, наибольшая 2.00 Kb/s, замеров: 5");
    const auto name = [this](const char *label) { return window->findChild<QLabel *>(label)->accessibleName(); };
    EXPECT_EQ(name("Label9"), "Тип: Ethernet");
    EXPECT_EQ(name("Label12"), "Скорость: 95.37 Mb/sec");
    // The spoken caption is a text of its own: it has a small "а" where the visible Label5 has a
    // capital one.
    EXPECT_EQ(name("Label6"), "MAC-адрес: 00-1A-2B-3C-4D-03");
    EXPECT_EQ(name("Label2"), "Получено: " + Text("Label2"));

    // The day has not changed, so stat is still the record on show. The sixth sample becomes the
    // current speed, 4096 / 1024 = 4.00 Kb/s, and the summary must not keep the old figures.
    stat->Samples.push_back(4096);
    stat->MaxSpeed = 4096;
    Select("192.168.0.10");
    EXPECT_EQ(chart->accessibleDescription(),
              "Скорость приёма за сегодня: текущая 4.00 Kb/s, наибольшая 4.00 Kb/s, замеров: 6");

    // A new day's record before its first sample.
    clock.Day += 1;
    Select("192.168.0.10");
    EXPECT_EQ(chart->accessibleDescription(), "Замеров скорости пока нет");
}

struct TAxisCase {
    const char *locale;
    const char *fraction; // a label of an axis that rises to 1 KB/s
    const char *large;    // a label of an axis that rises to 12 MB/s
};

class AxisNumbers : public DetailsPanel, public ::testing::WithParamInterface<TAxisCase> {
protected:
    // The texts the chart has drawn along its left axis.
    QStringList AxisLabels() const
    {
        QStringList texts;
        auto *chart = window->findChild<QChartView *>("Chart1");
        // The scene also holds titles and other items, so only visible text items are gathered and
        // the caller looks for one exact label among them.
        for (const QGraphicsItem *item : chart->scene()->items())
            if (const auto *text = dynamic_cast<const QGraphicsTextItem *>(item); text && text->isVisible())
                texts << text->toPlainText();
        return texts;
    }
    bool Drawn(const char *label) const
    {
        // The labels may be drawn only once events have run, so this keeps the event loop going
        // and looks again until the label appears or 5 seconds pass.
        return QTest::qWaitFor([&] { return AxisLabels().contains(QString::fromUtf8(label)); }, 5000);
    }
};

TEST_P(AxisNumbers, FollowTheUsersLocaleWithoutGrouping)
{
    const TAxisCase &c = GetParam();
    // The window goes before the locale changes, so the new one is built entirely under the case's
    // locale. The pointers FindControls set are stale from here; only list is looked up again, and
    // only list is used.
    window.reset();
    QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
    Open();
    list = Find<QTreeView>("lvConnections");
    window->TimerTimer();
    Today("192.168.0.10")->Samples = {0, 512, 1024};
    Select("192.168.0.10");
    EXPECT_TRUE(Drawn(c.fraction)) << AxisLabels().join(QLatin1Char('|')).toStdString();

    // 12 << 20 bytes per second are 12288 on the chart's Kb/s scale, enough for a tick at 10000.
    // With grouping, en_US would write it "10,000" and the exact match would fail.
    Today("192.168.0.10")->Samples = {0, 12 << 20};
    Select("192.168.0.10");
    EXPECT_TRUE(Drawn(c.large)) << AxisLabels().join(QLatin1Char('|')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Locales, AxisNumbers,
                         ::testing::Values(TAxisCase{"C", "0.2", "10000"}, TAxisCase{"ru_RU", "0,2", "10000"},
                                           TAxisCase{"de_DE", "0,2", "10000"}, TAxisCase{"en_US", "0.2", "10000"}));

TEST_F(DetailsPanel, ARecordWithoutSamplesShowsNoSpeedAndAnEmptyChart)
{
    window->TimerTimer();
    Select("192.168.0.10");
    // The chart must hold a point first, or finding it empty after midnight would prove nothing.
    ASSERT_FALSE(series->points().isEmpty());
    // Local midnight passes; the user selects the row before the next tick,
    // so the panel itself creates the new day's record.
    clock.Day += 1;
    Select("192.168.0.10");
    EXPECT_TRUE(series->points().isEmpty());
    EXPECT_EQ(Text("Label13"), "Макс: 0 b/s");
    EXPECT_EQ(Text("Label14"), "Текущая: 0 b/s");
    EXPECT_EQ(Text("Label15"), "Длительность: 00:00:00");
}

TEST_F(DetailsPanel, DropsFrom99To50PointsWhenTheHistoryIsHalved)
{
    source.Links[2].InOctets = 1000000;
    window->TimerTimer();
    TTraficStatistic *stat = Today("192.168.0.10");
    stat->Samples.clear();
    // 99 samples are one short of the halving, and each is a whole number of Kb/s equal to its
    // index.
    for (int i = 0; i < 99; ++i)
        stat->Samples.push_back(i * 1024);
    Select("192.168.0.10");
    ASSERT_EQ(series->points().size(), 99);
    EXPECT_EQ(series->points().back(), QPointF(98, 98.0));

    // The next step measures 2048 bytes in half a second: the 100th sample,
    // 4096 b/s, and the halving in the same step.
    clock.Tick += 500;
    source.Links[2].InOctets += 2048;
    window->TimerTimer();
    ASSERT_EQ(stat->Samples.size(), 50u);
    const QList<QPointF> points = series->points();
    ASSERT_EQ(points.size(), 50);
    EXPECT_EQ(points.front(), QPointF(0, 0.5));
    // Neighbours are averaged in pairs: the first two, 0 and 1024, give 512 or 0.5 Kb/s, and the
    // last two, 98 and 4 Kb/s, give 51. The x values are numbered anew from 0 to 49.
    EXPECT_EQ(points.back(), QPointF(49, (98 * 1024 + 4096) / 2 / 1024.0));
    EXPECT_EQ(Text("Label14"), "Текущая: 51.00 Kb/s") << "the mean of the last two steps";
}

TEST_F(DetailsPanel, KeepsItsLastContentWhenTheConnectionVanishes)
{
    source.Links[2].InOctets = 512;
    window->TimerTimer();
    Select("192.168.0.10");
    const QString received = Text("Label2");
    const QList<QPointF> points = series->points();
    ASSERT_FALSE(points.isEmpty());

    source.Addresses.pop_back(); // eth1 loses its address
    // Were the panel still following the link, Label2 would now read 4.00 Kb; the growth makes a
    // wrong refresh visible.
    source.Links[2].InOctets = 4096;
    clock.Tick += 500;
    window->TimerTimer();
    EXPECT_TRUE(list->selectionModel()->selectedRows().isEmpty());
    EXPECT_TRUE(PanelShown());
    EXPECT_EQ(Text("Label2"), received);
    EXPECT_EQ(series->points(), points);
}

TEST_F(DetailsPanel, FollowsEveryTickWhileARowStaysSelected)
{
    window->TimerTimer();
    Select("192.168.0.10");
    const qsizetype before = series->points().size();
    source.Links[2].InOctets = 1536;
    clock.Tick += 500;
    window->TimerTimer();
    EXPECT_EQ(Text("Label2"), "1.50 Kb, пакетов: 0, из них с ошибкой: 0");
    EXPECT_EQ(series->points().size(), before + 1);
    // The label shows the counter's total, 1.50 Kb, while the chart shows the rate: 1536 bytes in
    // half a second are 3072 b/s, so 3.0.
    EXPECT_EQ(series->points().back().y(), 1536 / 0.5 / 1024.0);
}

// A run started again on the same day charts the day's history from the
// database, which the load left in the file, and goes on with it; the past
// day beside it is written back as it was.
TEST_F(DetailsPanel, ChartsTheHistoryTodaysRecordBroughtFromTheDatabase)
{
    // The end of this test finds the window's new sample in the file once the window is gone, so
    // the old window must go before the file is prepared, or it could write over it.
    window.reset();
    {
        TTraficStatisticManager earlier(clock);
        for (const int32_t day : {clock.Day - 1, clock.Day}) {
            TTraficStatistic *stat = earlier.Add();
            stat->IP = Ip("192.168.0.10");
            stat->Date = day;
            // The two days differ in their last sample, 3072 against 4096, so that a mix-up of the
            // records would be noticed.
            stat->Samples = {1024, 2048, day == clock.Day ? 3072 : 4096};
        }
        std::string error;
        ASSERT_TRUE(earlier.SaveToFile(services.DatabaseFileName.toStdString(), error)) << error;
    }
    Open();
    FindControls();
    // Both records are known after the load but their samples are still in the file; taking up
    // today's lowers the count to 1 further down.
    ASSERT_EQ(window->StatisticManager()->DeferredRecords(), 2u);
    // The first poll of a run only takes up the counters an earlier run of
    // this boot left; the second one samples.
    for (int poll = 0; poll < 2; ++poll) {
        clock.Tick += 500;
        window->TimerTimer();
    }
    Select("192.168.0.10");
    const QList<QPointF> points = series->points();
    // Three samples from the file and one from the second poll.
    ASSERT_EQ(points.size(), 4);
    EXPECT_EQ(points.mid(0, 3), (QList<QPointF>{{0, 1.0}, {1, 2.0}, {2, 3.0}}));
    EXPECT_EQ(window->StatisticManager()->DeferredRecords(), 1u) << "the past day stays in the file";
    window.reset();
    TTraficStatisticManager later(clock);
    ASSERT_EQ(later.LoadFromFile(services.DatabaseFileName.toStdString()).Status, TLoadStatus::Loaded);
    const TTraficStatistic *past = later.Find(Ip("192.168.0.10"), clock.Day - 1);
    const TTraficStatistic *today = later.Find(Ip("192.168.0.10"), clock.Day);
    ASSERT_TRUE(past && today);
    // This record was never brought in by the window, yet its samples must survive the window's
    // rewriting of the file.
    EXPECT_EQ(past->Samples, (std::vector<int32_t>{1024, 2048, 4096}));
    EXPECT_EQ(today->Samples.size(), 4u);
}

// A short peak, averaged away by the halving, still stands as a line at
// the height "Макс" tells, labelled alike, and the axis reaches it.
TEST_F(DetailsPanel, TheDaysPeakStandsAsALineThatAgreesWithItsLabel)
{
    window->TimerTimer();
    TTraficStatistic *stat = Today("192.168.0.10");
    stat->Samples = {1024, 2048, 1024};
    stat->MaxSpeed = 214487; // 209.46 Kb/s, long since halved away
    Select("192.168.0.10");

    const double peak = 214487 / 1024.0;
    // The line spans the samples' indexes, 0 to 2, and the mark that carries the label stands
    // midway at x = 1.
    EXPECT_EQ(peakLine->points(), (QList<QPointF>{{0, peak}, {2, peak}}));
    ASSERT_EQ(peakMark->points().size(), 1);
    EXPECT_EQ(peakMark->points().first(), QPointF(1, peak));
    EXPECT_TRUE(peakMark->pointLabelsVisible());
    // The label's format is the finished text of Label13 rather than a placeholder for the point's
    // value, so both show the same rounding.
    EXPECT_EQ(peakMark->pointLabelsFormat(), Text("Label13"));
    EXPECT_EQ(Text("Label13"), "Макс: 209.46 Kb/s");
    // The samples reach only 2 Kb/s; an axis scaled to them alone would leave the peak at 209.46
    // out of sight.
    EXPECT_GE(axisY->max(), peak);

    // Nothing moved today: no line.
    window->TimerTimer();
    TTraficStatistic *quiet = Today("127.0.0.1");
    quiet->Samples = {0, 0};
    quiet->MaxSpeed = 0;
    Select("127.0.0.1");
    EXPECT_TRUE(peakLine->points().isEmpty());
    EXPECT_TRUE(peakMark->points().isEmpty());
}

// The context menu's close view: one point a poll over the last minutes,
// kept in memory; the day's view comes back as it was.
TEST_F(DetailsPanel, TheLastTenMinutesShowEveryPollAndTheDayViewComesBack)
{
    EXPECT_TRUE(dayView->isChecked()) << "the day is the default";
    window->TimerTimer();
    Select("192.168.0.10");
    for (int i = 1; i <= 150; ++i) {
        clock.Tick += 500;
        // 512 bytes in half a second are 1 Kb/s and 51200 are 100 Kb/s. The first poll has index
        // 0, so poll i lands at index i and the spike at 100.
        source.Links[2].InOctets += i == 100 ? 51200 : 512; // one poll at 100 Kb/s
        window->TimerTimer();
    }
    const qsizetype dayPoints = series->points().size();
    ASSERT_LT(dayPoints, 100) << "the day's history has been halved";

    // No poll runs between the switch and the check, so the recent points must have been gathered
    // while the day view was showing. The 150 polls cover 75 seconds, well inside ten minutes, so
    // none has dropped out.
    recentView->trigger();
    const QList<QPointF> recent = series->points();
    ASSERT_EQ(recent.size(), 151) << "the first poll's sample and one a poll since";
    EXPECT_EQ(recent[100].y(), 100.0);
    EXPECT_EQ(recent[99].y(), 1.0);
    clock.Tick += 500;
    source.Links[2].InOctets += 512;
    window->TimerTimer();
    EXPECT_EQ(series->points().size(), 152) << "the view follows the ticks";

    dayView->trigger();
    // The recent view held 152 points, so a count below 100 shows that the halved day history is
    // back.
    EXPECT_LT(series->points().size(), 100);
}

} // namespace
