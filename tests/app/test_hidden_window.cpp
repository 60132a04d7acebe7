// Nobody looks: while the window is hidden, minimised or on another page,
// the ticks go on accounting but leave the list and the chart alone; when
// the page comes back into sight, both are current before the next tick.

#include "tests/fakes/QStringPrinter.h"
#include "stats/TraficStatisticManager.h"
#include "tests/app/WindowFixture.h"

#include <QAbstractItemModel>
#include <QChartView>
#include <QLabel>
#include <QLineSeries>
#include <QLocale>
#include <QSignalSpy>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <ostream>
#include <memory>
#include <vector>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

// Puts the main window out of sight in three ways and checks that ticks still account traffic
// while the list, the labels and the chart stay as they were. A case is a pair of actions, one to
// leave and one to come back. The fixture advances a fake clock and a fake traffic source and
// calls the timer handler itself, so no real time passes. Signal spies watch the model and the
// series during the absence; after the return, the view is compared with the day's statistics
// before another tick is given.
struct TOutOfSightCase {
    const char *name;
    std::function<void(TTraficMonitor &)> leave;
    std::function<void(TTraficMonitor &)> comeBack;
};

void PrintTo(const TOutOfSightCase &c, std::ostream *os)
{
    *os << c.name;
}

// A free function, since the lambdas in the case table receive only the window and have no fixture
// to ask.
QTreeWidget *Tree(TTraficMonitor &window)
{
    return window.findChild<QTreeWidget *>(QStringLiteral("tvNavigation"));
}

const TOutOfSightCase OutOfSightCases[] = {
    // As the tray icon, Alt+H and a hidden start do it.
    {"Hidden", [](TTraficMonitor &w) { w.hide(); }, [](TTraficMonitor &w) { w.show(); }},
    // Where there is no tray, a minimised window stays minimised.
    {"Minimised", [](TTraficMonitor &w) { w.showMinimized(); }, [](TTraficMonitor &w) { w.showNormal(); }},
    {"OnTheArchivePage", [](TTraficMonitor &w) { Tree(w)->setCurrentItem(Tree(w)->topLevelItem(3)); },
     [](TTraficMonitor &w) { Tree(w)->setCurrentItem(Tree(w)->topLevelItem(0)); }},
};

class OutOfSight : public TWindowFixture, public ::testing::WithParamInterface<TOutOfSightCase> {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale::c());
        UseTwoConnectionsAndAnUnaddressedLink();
        clock.Wall = int64_t(1321437600) * 1000; // the start of a 5-minute slot in any zone
        Open();
        ASSERT_TRUE(window->isVisible());
        list = Find<QTreeView>("lvConnections");
        ASSERT_NE(list, nullptr);
        rows = list->model();
        auto *chart = Find<QChartView>("Chart1");
        ASSERT_NE(chart, nullptr);
        series = qobject_cast<QLineSeries *>(chart->chart()->series().value(0));
        ASSERT_NE(series, nullptr);
    }

    void Tick(int64_t receivedBytes)
    {
        clock.Tick += 500;
        *clock.Wall += 500;
        source.Links[2].InOctets += receivedBytes;
        window->TimerTimer();
    }
    int RowOf(const QString &caption) const
    {
        for (int i = 0; i < rows->rowCount(); ++i)
            if (rows->index(i, 0).data().toString() == caption)
                return i;
        return -1;
    }
    QString Received(const QString &caption) const
    {
        const int row = RowOf(caption);
        return row < 0 ? QStringLiteral("<no row>") : rows->index(row, 2).data().toString();
    }
    QString Text(const char *label) const { return Find<QLabel>(label)->text(); }
    TTraficStatistic &Today() { return *window->StatisticManager()->TodayStatistic(Ip("192.168.0.10")); }
    // The chart as it should be drawn from today's history: the ticks all
    // fall in one 5-minute bucket, a step at the mean speed while online
    // from the bucket's start to the newest tick, no faster than the fastest
    // tick (the first tick's bytes since boot have no online time).
    QList<QPointF> ChartOfToday()
    {
        const double start = double(*clock.Wall - *clock.Wall % 300000); // the bucket's start
        const double now = double(*clock.Wall);
        const double mean =
            std::min(double(Today().Received) / Today().Duration, double(Today().MaxSpeed) + 1.0) / 1024.0;
        return {{start, 0.0}, {start, mean}, {now, mean}, {now, 0.0}};
    }
    QTreeView *list = nullptr;
    QAbstractItemModel *rows = nullptr;
    QLineSeries *series = nullptr;
};

TEST_P(OutOfSight, TicksAccountButTouchNeitherListNorChartAndShowAllAtOnceOnReturn)
{
    Tick(1024);
    list->setCurrentIndex(rows->index(RowOf("192.168.0.10"), 0));
    Tick(1024);
    ASSERT_EQ(Received("192.168.0.10"), "2.00 Kb");
    ASSERT_EQ(series->points(), ChartOfToday());
    const QString shownLine = Text("Label2");

    GetParam().leave(*window);
    auto *page = Find<QWidget>("catConnections");
    ASSERT_TRUE(!page->isVisible() || window->isMinimized()) << "the page is still in sight";
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    spies.push_back(std::make_unique<QSignalSpy>(rows, &QAbstractItemModel::dataChanged));
    spies.push_back(std::make_unique<QSignalSpy>(rows, &QAbstractItemModel::modelReset));
    spies.push_back(std::make_unique<QSignalSpy>(rows, &QAbstractItemModel::layoutChanged));
    spies.push_back(std::make_unique<QSignalSpy>(rows, &QAbstractItemModel::rowsInserted));
    spies.push_back(std::make_unique<QSignalSpy>(rows, &QAbstractItemModel::rowsRemoved));
    QSignalSpy chartReplaced(series, &QLineSeries::pointsReplaced);
    const size_t samplesBefore = Today().Samples.size();
    const int64_t receivedBefore = Today().Received;

    // A burst, and an address that comes while nobody looks.
    for (int i = 0; i < 6; ++i)
        Tick(i == 3 ? 1024 * 1024 : 1024);
    source.AddAddress(2, "10.0.0.5");
    Tick(1024);

    for (const auto &spy : spies)
        EXPECT_EQ(spy->count(), 0) << spy->signal().constData();
    EXPECT_EQ(chartReplaced.count(), 0);
    EXPECT_EQ(Text("Label2"), shownLine);
    EXPECT_EQ(Received("192.168.0.10"), "2.00 Kb");
    // The accounting went on at every tick.
    EXPECT_EQ(Today().Samples.size(), samplesBefore + 7);
    EXPECT_EQ(Today().Received, receivedBefore + 6 * 1024 + 1024 * 1024);

    GetParam().comeBack(*window);
    ASSERT_TRUE(page->isVisible() && !window->isMinimized());
    // Current before any further tick.
    EXPECT_EQ(Received("192.168.0.10"), "1.01 Mb");
    EXPECT_GE(RowOf("10.0.0.5"), 0);
    EXPECT_EQ(list->selectionModel()->selectedRows().value(0).row(), RowOf("192.168.0.10"));
    EXPECT_EQ(series->points(), ChartOfToday());
    EXPECT_EQ(Text("Label2"), "1.01 Mb, пакетов: 0, из них с ошибкой: 0");
    EXPECT_EQ(Text("Label13"), "Макс: 2.00 Mb/s");

    // And in sight again, every tick shows.
    Tick(2048);
    EXPECT_EQ(series->points(), ChartOfToday());
    EXPECT_EQ(Text("Label14"), "Текущая: 4.00 Kb/s");
}

INSTANTIATE_TEST_SUITE_P(Ways, OutOfSight, ::testing::ValuesIn(OutOfSightCases),
                         [](const ::testing::TestParamInfo<TOutOfSightCase> &info) { return info.param.name; });

} // namespace
