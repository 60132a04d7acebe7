// The details panel and the speed chart of the selected connection: the
// day drawn from its 5-minute buckets at their local times, received beside
// sent, and the last ten minutes one point a poll.

#include "tests/fakes/QStringPrinter.h"
#include "stats/TraficStatisticManager.h"
#include "tests/app/WindowFixture.h"

#include <QAction>
#include <QChartView>
#include <QDateTimeAxis>
#include <QFileInfo>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QLineSeries>
#include <QItemSelectionModel>
#include <QLocale>
#include <QScatterSeries>
#include <QTest>
#include <QTreeView>
#include <QTimer>
#include <QValueAxis>

#include <algorithm>
#include <cstdlib>
#include <ctime>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

// 16 November 2011, the fake clock's day, at a local time.
int64_t LocalMs(int hour, int minute, int second = 0)
{
    tm t{};
    t.tm_year = 2011 - 1900;
    t.tm_mon = 10;
    t.tm_mday = 16;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return int64_t(mktime(&t)) * 1000;
}

class DetailsPanel : public TWindowFixture {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale::c());
        // Local time an hour off UTC: the axis must tell local time.
        setenv("TZ", "CET-1", 1);
        tzset();
        clock.Wall = LocalMs(10, 0);
        UseTwoConnectionsAndAnUnaddressedLink();
        services.DatabaseFileName = dir.filePath("kelvora.db");
        services.BootIdentity = QStringLiteral("test-boot");
        Open();
        FindControls();
    }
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
        axisX = chart->chart()->findChild<QDateTimeAxis *>("BottomAxis");
        sent = chart->chart()->findChild<QLineSeries *>("SentSeries");
        ASSERT_TRUE(series && peakLine && peakMark && axisY && axisX && sent);
        dayView = chart->findChild<QAction *>("actChartDay");
        recentView = chart->findChild<QAction *>("actChartRecent");
        ASSERT_TRUE(dayView && recentView);
    }
    void TearDown() override
    {
        TWindowFixture::TearDown();
        unsetenv("TZ");
        tzset();
        QLocale::setDefault(QLocale::c());
    }
    // One poll of eth1, ms after the last.
    void Tick(uint64_t received, uint64_t sentBytes = 0, uint32_t ms = 500)
    {
        source.Links[2].InOctets += received;
        source.Links[2].OutOctets += sentBytes;
        clock.Tick += ms;
        *clock.Wall += ms;
        window->TimerTimer();
    }
    QString Title() const { return window->findChild<QChartView *>("Chart1")->chart()->title(); }
    // The day's newest step ends now, where its line falls back to 0.
    static QPointF Newest(const QLineSeries *line)
    {
        const QList<QPointF> points = line->points();
        return points.size() >= 2 ? points[points.size() - 2] : QPointF(-1, -1);
    }

    QString Text(const char *label) const
    {
        auto *widget = window->findChild<QLabel *>(label);
        return widget ? widget->text() : QStringLiteral("<no %1>").arg(QLatin1String(label));
    }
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
        list->clearSelection();
        const QModelIndex row = RowOf(caption);
        ASSERT_TRUE(row.isValid()) << caption.toStdString();
        list->setCurrentIndex(row);
    }
    TTraficStatistic *Today(const char *dotted) { return window->StatisticManager()->TodayStatistic(Ip(dotted)); }
    bool PanelShown() const { return panel->isVisibleTo(window.get()); }

    QTreeView *list = nullptr;
    QWidget *panel = nullptr;
    QLineSeries *series = nullptr;
    QLineSeries *peakLine = nullptr;
    QScatterSeries *peakMark = nullptr;
    QValueAxis *axisY = nullptr;
    QDateTimeAxis *axisX = nullptr;
    QLineSeries *sent = nullptr;
    QAction *dayView = nullptr;
    QAction *recentView = nullptr;
};

TEST_F(DetailsPanel, IsHiddenUntilARowIsSelected)
{
    window->TimerTimer();
    EXPECT_FALSE(PanelShown());
    Select("192.168.0.10");
    EXPECT_TRUE(PanelShown());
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

// Each 5-minute bucket is a step at its mean speed while online, received
// beside sent, at its local time; the one being counted ends now.
TEST_F(DetailsPanel, ChartsTodaysBucketsInKilobytesPerSecondAtTheirLocalTimes)
{
    window->TimerTimer(); // 10:00: the first poll, in the 10:00 bucket
    clock.Wall = LocalMs(10, 5);
    for (int i = 0; i < 4; ++i)
        Tick(1024, 3072); // two seconds at 2 Kb/s received, 6 Kb/s sent
    TTraficStatistic *stat = Today("192.168.0.10");
    stat->Samples = {0, 512, 2048, 1536, 100};
    stat->MaxSpeed = 2048;
    stat->Duration = 3661.0;
    Select("192.168.0.10");

    const double at1005 = double(LocalMs(10, 5)), now = double(*clock.Wall);
    const double at1000 = double(LocalMs(10, 0));
    EXPECT_EQ(series->points(),
              (QList<QPointF>{{at1000, 0.0}, {at1000, 0.0}, {at1005, 0.0}, {at1005, 2.0}, {now, 2.0}, {now, 0.0}}))
        << "a step from 0 to each bucket's mean and back to 0 at its end";
    ASSERT_EQ(sent->points().size(), 6);
    EXPECT_EQ(Newest(sent), QPointF(now, 6.0));
    // The axis in local time, from midnight to whole hours past now.
    EXPECT_EQ(axisX->min().toMSecsSinceEpoch(), LocalMs(0, 0));
    EXPECT_EQ(axisX->max().toMSecsSinceEpoch(), LocalMs(12, 0));
    EXPECT_EQ(axisX->min().time().toString(axisX->format()), "00:00");
    EXPECT_EQ(Title(), "За сегодня");
    // The values over the chart are the record's.
    EXPECT_EQ(Text("Label13"), "Макс: 2.00 Kb/s");
    EXPECT_EQ(Text("Label14"), "Текущая: 100 b/s");
    EXPECT_EQ(Text("Label15"), "Длительность: 01:01:01");
}

// An interface's traffic since boot, counted at its first poll, came with no
// online time of its own: its bucket is drawn no faster than its fastest
// poll, not as all those bytes in the next half second.
TEST_F(DetailsPanel, TrafficSinceBootIsNoSpeedThatNoPollMeasured)
{
    clock.Tick = 1024000; // 1024 s since boot
    source.Links[2].InOctets = 100 * 1024 * 1024;
    source.Links[2].OutOctets = 10 * 1024 * 1024;
    window->TimerTimer(); // 100 Kb/s and 10 Kb/s since boot
    Tick(1024, 1024);     // 2 Kb/s
    Select("192.168.0.10");
    EXPECT_EQ(Text("Label13"), "Макс: 100.00 Kb/s");
    ASSERT_FALSE(series->points().isEmpty());
    EXPECT_NEAR(Newest(series).y(), 100.0, 1.0 / 1024);
    EXPECT_NEAR(Newest(sent).y(), 10.0, 1.0 / 1024);
    EXPECT_LE(axisY->max(), 200.0) << "not the 200 Mb/s of all the bytes in half a second";
}

// The record's own history halves itself as the day goes on, and a short
// burst early in the day is averaged away in it; the day's chart, drawn from
// the buckets, saved in the file or only counted, still shows it at 23:00.
TEST_F(DetailsPanel, AnEarlyBurstStillStandsAtTheDaysEnd)
{
    clock.Wall = LocalMs(1, 0);
    window->TimerTimer();
    for (int i = 0; i < 20; ++i)
        Tick(3 * 1024 * 1024, 64 * 1024); // 60 Mb in 10 s
    // A poll a minute until 23:00, with the periodic save at 02:00.
    auto *save = Find<QTimer>("SaveTimer");
    while (*clock.Wall < LocalMs(23, 0)) {
        Tick(1024, 512, 60000);
        if (*clock.Wall >= LocalMs(2, 0) && save->interval() != 1
            && !QFileInfo::exists(dir.filePath("kelvora.history"))) {
            save->setInterval(1);
            ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(dir.filePath("kelvora.history")); }, 5000));
            save->stop();
        }
    }
    TTraficStatistic *stat = Today("192.168.0.10");
    ASSERT_LT(stat->Samples.size(), 100u);
    ASSERT_LT(*std::max_element(stat->Samples.begin(), stat->Samples.end()), 1024 * 1024)
        << "the record's samples have averaged the burst away";
    Select("192.168.0.10");
    ASSERT_TRUE(QFileInfo::exists(dir.filePath("kelvora.history")));

    const auto byHeight = [](const QPointF &a, const QPointF &b) { return a.y() < b.y(); };
    const QList<QPointF> received = series->points();
    const QList<QPointF> sentPoints = sent->points();
    const auto highest = std::max_element(received.begin(), received.end(), byHeight);
    ASSERT_NE(highest, received.end());
    EXPECT_GE(highest->x(), double(LocalMs(1, 0)));
    EXPECT_LE(highest->x(), double(LocalMs(1, 5)));
    // 60 Mb and four minutes' polls of a Kb in its bucket's 250 s online:
    // the burst's 10 s and four minutes.
    EXPECT_DOUBLE_EQ(highest->y(), (60.0 * 1024 * 1024 + 4 * 1024) / 250.0 / 1024) << "the burst at its height";
    EXPECT_GE(axisY->max(), highest->y());
    EXPECT_GE(Newest(series).x(), double(LocalMs(23, 0)));
    EXPECT_NEAR(Newest(series).y(), 1024 / 60.0 / 1024, 1e-9) << "the evening, a Kb a minute";
    EXPECT_EQ(axisX->max().toMSecsSinceEpoch(), LocalMs(0, 0) + 24 * 3600 * 1000LL);
    const auto sentHighest = std::max_element(sentPoints.begin(), sentPoints.end(), byHeight);
    ASSERT_NE(sentHighest, sentPoints.end());
    EXPECT_EQ(sentHighest->x(), highest->x()) << "sent beside received";
}

TEST_F(DetailsPanel, ShowsTheSendSpeedBesideTheReceiveSpeed)
{
    window->TimerTimer();
    // Half a second: 3 Kb sent and 1 Kb received.
    source.Links[2].OutOctets += 3072;
    source.Links[2].InOctets += 1024;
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
    EXPECT_EQ(name("Label6"), "MAC-адрес: 00-1A-2B-3C-4D-03");
    EXPECT_EQ(name("Label2"), "Получено: " + Text("Label2"));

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
        for (const QGraphicsItem *item : chart->scene()->items())
            if (const auto *text = dynamic_cast<const QGraphicsTextItem *>(item); text && text->isVisible())
                texts << text->toPlainText();
        return texts;
    }
    bool Drawn(const char *label) const
    {
        return QTest::qWaitFor([&] { return AxisLabels().contains(QString::fromUtf8(label)); }, 5000);
    }
};

TEST_P(AxisNumbers, FollowTheUsersLocaleWithoutGrouping)
{
    const TAxisCase &c = GetParam();
    window.reset();
    QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
    Open();
    list = Find<QTreeView>("lvConnections");
    window->TimerTimer();
    *clock.Wall += 5 * 60 * 1000;
    Tick(512); // half a second at 1 Kb/s, in a bucket of its own
    Select("192.168.0.10");
    EXPECT_TRUE(Drawn(c.fraction)) << AxisLabels().join(QLatin1Char('|')).toStdString();

    *clock.Wall += 5 * 60 * 1000;
    Tick(6 << 20); // 12 Mb/s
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

// The record's history halves itself at 100 samples and its current speed
// becomes the mean of the last two steps; the day's chart, drawn from the
// buckets, keeps its points.
TEST_F(DetailsPanel, TheDayKeepsItsPointsWhenTheRecordsHistoryIsHalved)
{
    source.Links[2].InOctets = 1000000;
    window->TimerTimer();
    TTraficStatistic *stat = Today("192.168.0.10");
    stat->Samples.clear();
    for (int i = 0; i < 99; ++i)
        stat->Samples.push_back(i * 1024);
    Select("192.168.0.10");
    const QList<QPointF> before = series->points();
    ASSERT_EQ(before.size(), 4);

    // The next step measures 2048 bytes in half a second: the 100th sample,
    // 4096 b/s, and the halving in the same step.
    Tick(2048);
    ASSERT_EQ(stat->Samples.size(), 50u);
    const QList<QPointF> points = series->points();
    ASSERT_EQ(points.size(), 4) << "still the one bucket";
    EXPECT_EQ(points.front().x(), before.front().x());
    EXPECT_EQ(Newest(series).x(), double(*clock.Wall));
    EXPECT_NEAR(Newest(series).y(), 1000000 / 1024.0, 1.0 / 1024)
        << "the bucket's bytes in its half second online, no faster than its fastest poll, the first";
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
    source.Links[2].InOctets = 1536;
    clock.Tick += 500;
    *clock.Wall += 500;
    window->TimerTimer();
    EXPECT_EQ(Text("Label2"), "1.50 Kb, пакетов: 0, из них с ошибкой: 0");
    EXPECT_EQ(Newest(series), QPointF(double(*clock.Wall), 1536 / 0.5 / 1024.0));
    // The next bucket: a step of its own, now at its end.
    *clock.Wall = LocalMs(10, 5, 1);
    Tick(1024);
    const QList<QPointF> points = series->points();
    ASSERT_EQ(points.size(), 6);
    EXPECT_EQ(points[3], QPointF(double(LocalMs(10, 5)), 2.0));
    EXPECT_EQ(points[4], QPointF(double(*clock.Wall), 2.0));
}

// A run started again on the same day charts the day's history from the
// database, which the load left in the file, and goes on with it; the past
// day beside it is written back as it was.
TEST_F(DetailsPanel, ChartsTheHistoryTodaysRecordBroughtFromTheDatabase)
{
    window.reset();
    {
        TTraficStatisticManager earlier(clock);
        for (const int32_t day : {clock.Day - 1, clock.Day}) {
            TTraficStatistic *stat = earlier.Add();
            stat->IP = Ip("192.168.0.10");
            stat->Date = day;
            stat->Samples = {1024, 2048, day == clock.Day ? 3072 : 4096};
        }
        std::string error;
        ASSERT_TRUE(earlier.SaveToFile(services.DatabaseFileName.toStdString(), error)) << error;
    }
    Open();
    FindControls();
    ASSERT_EQ(window->StatisticManager()->DeferredRecords(), 2u);
    // The first poll of a run only takes up the counters an earlier run of
    // this boot left; the second one samples.
    for (int poll = 0; poll < 2; ++poll) {
        clock.Tick += 500;
        window->TimerTimer();
    }
    Select("192.168.0.10");
    // The day's chart is drawn from the history's buckets; the record's own
    // samples, which the panel's figures read, go on from the file's.
    const TTraficStatistic *record = window->StatisticManager()->Find(Ip("192.168.0.10"), clock.Day);
    ASSERT_TRUE(record);
    ASSERT_EQ(record->Samples.size(), 4u);
    EXPECT_EQ(std::vector<int32_t>(record->Samples.begin(), record->Samples.begin() + 3),
              (std::vector<int32_t>{1024, 2048, 3072}));
    EXPECT_EQ(window->StatisticManager()->DeferredRecords(), 1u) << "the past day stays in the file";
    window.reset();
    TTraficStatisticManager later(clock);
    ASSERT_EQ(later.LoadFromFile(services.DatabaseFileName.toStdString()).Status, TLoadStatus::Loaded);
    const TTraficStatistic *past = later.Find(Ip("192.168.0.10"), clock.Day - 1);
    const TTraficStatistic *today = later.Find(Ip("192.168.0.10"), clock.Day);
    ASSERT_TRUE(past && today);
    EXPECT_EQ(past->Samples, (std::vector<int32_t>{1024, 2048, 4096}));
    EXPECT_EQ(today->Samples.size(), 4u);
}

// A short peak, averaged away by the halving, still stands as a line at
// the height "Макс" tells, labelled alike, and the axis reaches it.
TEST_F(DetailsPanel, TheDaysPeakStandsAsALineThatAgreesWithItsLabel)
{
    window->TimerTimer();
    Tick(1024);
    TTraficStatistic *stat = Today("192.168.0.10");
    stat->Samples = {1024, 2048, 1024};
    stat->MaxSpeed = 214487; // 209.46 Kb/s, long since halved away
    Select("192.168.0.10");

    const double peak = 214487 / 1024.0;
    const double left = series->points().front().x(), right = series->points().back().x();
    ASSERT_LT(left, right);
    EXPECT_EQ(peakLine->points(), (QList<QPointF>{{left, peak}, {right, peak}}));
    ASSERT_EQ(peakMark->points().size(), 1);
    EXPECT_EQ(peakMark->points().first(), QPointF((left + right) / 2, peak));
    EXPECT_TRUE(peakMark->pointLabelsVisible());
    EXPECT_EQ(peakMark->pointLabelsFormat(), Text("Label13"));
    EXPECT_EQ(Text("Label13"), "Макс: 209.46 Kb/s");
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
// received beside sent, kept in memory, its times along the axis; the
// day's view comes back as it was. Ctrl+1 and Ctrl+2 choose them too.
TEST_F(DetailsPanel, TheLastTenMinutesShowEveryPollAndTheDayViewComesBack)
{
    EXPECT_TRUE(dayView->isChecked()) << "the day is the default";
    window->TimerTimer();
    Select("192.168.0.10");
    for (int i = 1; i <= 150; ++i)
        Tick(i == 100 ? 51200 : 512, i == 100 ? 0 : 1024); // one poll at 100 Kb/s received
    const QList<QPointF> day = series->points();
    ASSERT_EQ(day.size(), 4) << "the day: one bucket, whatever the record's history holds";

    recentView->trigger();
    EXPECT_EQ(Title(), "Последние 10 минут");
    const QList<QPointF> recent = series->points();
    ASSERT_EQ(recent.size(), 151) << "the first poll's sample and one a poll since";
    EXPECT_EQ(recent[100].y(), 100.0);
    EXPECT_EQ(recent[99].y(), 1.0);
    EXPECT_EQ(recent.back().x(), double(*clock.Wall));
    EXPECT_EQ(recent[149].x(), double(*clock.Wall - 500));
    const QList<QPointF> sentRecent = sent->points();
    ASSERT_EQ(sentRecent.size(), 151);
    EXPECT_EQ(sentRecent[99].y(), 2.0);
    EXPECT_EQ(sentRecent[100].y(), 0.0);
    EXPECT_EQ(axisX->max().toMSecsSinceEpoch(), *clock.Wall);
    EXPECT_EQ(axisX->min().toMSecsSinceEpoch(), *clock.Wall - 150 * 500) << "what is known fills the width";
    Tick(512);
    EXPECT_EQ(series->points().size(), 152) << "the view follows the ticks";

    dayView->trigger();
    EXPECT_EQ(Title(), "За сегодня");
    EXPECT_EQ(series->points().size(), 4) << "the one bucket, the poll after in it too";

    // By keyboard, from wherever the focus is in the window.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_EQ(recentView->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_2));
    QTest::keyClick(list, Qt::Key_2, Qt::ControlModifier);
    EXPECT_TRUE(recentView->isChecked());
    EXPECT_EQ(series->points().size(), 152);
    QTest::keyClick(list, Qt::Key_1, Qt::ControlModifier);
    EXPECT_TRUE(dayView->isChecked());
    EXPECT_EQ(Title(), "За сегодня");
}

} // namespace
