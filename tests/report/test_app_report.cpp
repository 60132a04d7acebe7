// The applications' records: kept by day and hour in the history, the hours
// adding up to their day, across a save and a load and within the
// retention; printed as JSON whatever bytes a
// command name holds; and as Prometheus counters of the 20 busiest and
// "other", which Prometheus's own checker takes.

#include "stats/AppDayRecords.h"
#include "report/AppReport.h"
#include "stats/history/HistoryStore.h"
#include "tests/fakes/TempFolder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <fstream>
#include <map>

using namespace kelvora;
using kelvora::testing::TTempFolder;

TEST(HistoryAppRecords, KeepsDaysAndHoursThatAddUpAcrossASaveAndALoad)
{
    TTempFolder dir;
    const int32_t day = 45000;
    const int64_t hour = 3'888'000'000; // any hour's start
    THistoryStore store(HistoryFileNameOf(dir.File("kelvora.db")), {14, 3});
    {
        THistoryAppRecords records(store);
        ASSERT_TRUE(records.Load()) << "no history yet is no records";
        records.Add({{day, "firefox", 100, 10, hour},
                     {day, "org.kde.konsole", 5, 6, hour},
                     {day + 1, "firefox", 1, 2, hour + 86400}});
        records.Add({{day, "firefox", 50, 5, hour + 3600}, {day + 2, "idle", 0, 0, hour + 2 * 86400}});
        EXPECT_EQ(records.Totals(), (std::vector<TAppDayBytes>{{0, "firefox", 151, 17}, {0, "org.kde.konsole", 5, 6}}))
            << "what this run counted counts before it is saved";
        ASSERT_EQ(store.Save(day + 1).Status, THistorySaveStatus::Saved);
    }

    THistoryReader reader(store.FileName());
    std::string error;
    ASSERT_TRUE(reader.Open(error)) << error;
    const auto days = reader.ApplicationDays(day, day + 1, error);
    const auto hours = reader.ApplicationHours(day, day + 1, error);
    ASSERT_TRUE(days && hours) << error;
    EXPECT_EQ(hours->size(), 4u) << "firefox's two hours of the first day are apart";
    std::map<std::pair<int32_t, std::string>, std::pair<int64_t, int64_t>> sums;
    for (const TApplicationBytes &h : *hours) {
        sums[{h.Day, h.Application}].first += h.Received;
        sums[{h.Day, h.Application}].second += h.Sent;
    }
    ASSERT_EQ(sums.size(), days->size());
    for (const TApplicationBytes &d : *days) {
        const std::pair<int64_t, int64_t> ofHours = sums[{d.Day, d.Application}];
        EXPECT_EQ(ofHours, std::make_pair(d.Received, d.Sent)) << d.Application << " on " << d.Day;
    }

    THistoryAppRecords again(store);
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(again.Records(day, day),
              (std::vector<TAppDayBytes>{{day, "firefox", 150, 15}, {day, "org.kde.konsole", 5, 6}}));
    EXPECT_EQ(again.Records(day + 1, day + 100), (std::vector<TAppDayBytes>{{day + 1, "firefox", 1, 2}}));

    // Kept three days: two days on, the first day is gone by day and by hour.
    again.Add({{day + 3, "curl", 7, 8, hour + 3 * 86400}});
    ASSERT_EQ(store.Save(day + 3).Status, THistorySaveStatus::Saved);
    THistoryReader later(store.FileName());
    ASSERT_TRUE(later.Open(error)) << error;
    const auto kept = later.ApplicationDays(0, day + 100, error);
    const auto keptHours = later.ApplicationHours(0, day + 100, error);
    ASSERT_TRUE(kept && keptHours) << error;
    ASSERT_EQ(kept->size(), 2u);
    EXPECT_EQ(kept->front().Day, day + 1);
    EXPECT_EQ(keptHours->front().Day, day + 1);

    std::ofstream(dir.File("broken.history")) << "not a database at all, long enough to be read as one";
    THistoryStore broken(dir.File("broken.history"));
    EXPECT_FALSE(THistoryAppRecords(broken).Load()) << "a history that cannot be read is told";
}

TEST(AppReport, JsonHoldsAnyCommandName)
{
    const QString odd = QStringLiteral("a\"b\\c\td\x01");
    const QByteArray json = AppReportJson({{45000, "firefox", 100, 10}, {45000, odd, 1, 2}});
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.toStdString();
    const QJsonArray apps = document.object().value("apps").toArray();
    ASSERT_EQ(apps.size(), 2);
    EXPECT_EQ(apps[0].toObject().value("date").toString(), "2023-03-15");
    EXPECT_EQ(apps[0].toObject().value("app").toString(), "firefox");
    EXPECT_EQ(apps[0].toObject().value("received").toInteger(), 100);
    EXPECT_EQ(apps[1].toObject().value("app").toString(), odd);
    EXPECT_EQ(AppReportJson({}), "{\"apps\": []}\n");
    EXPECT_EQ(AppReportCsv({{45000, "a,b", 1, 2}}), "date,app,received,sent\n2023-03-15,\"a,b\",1,2\n");
}

TEST(AppReport, MetricsNameTheTwentyBusiestAndSumTheRestAsOther)
{
    std::vector<TAppDayBytes> totals;
    for (int i = 0; i < 25; ++i)
        totals.push_back({0, QStringLiteral("app%1").arg(i), uint64_t(1000 + i), uint64_t(i)});
    totals.push_back({0, QStringLiteral("we\"ird\\"), 5000, 0});
    const QByteArray text = AppPrometheusText(totals);
    // app0..app5 are the six least busy: five go to "other" with the odd one in.
    EXPECT_TRUE(text.contains("kelvora_app_received_bytes_total{app=\"other\"} "
                              + QByteArray::number(1000 * 6 + 0 + 1 + 2 + 3 + 4 + 5)))
        << text.toStdString();
    EXPECT_TRUE(text.contains("kelvora_app_received_bytes_total{app=\"we\\\"ird\\\\\"} 5000")) << text.toStdString();
    EXPECT_TRUE(text.contains("kelvora_app_sent_bytes_total{app=\"app24\"} 24"));
    EXPECT_EQ(text.count("kelvora_app_received_bytes_total{"), 21);
    EXPECT_TRUE(AppPrometheusText({}).isEmpty());

    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (promtool.isEmpty())
        GTEST_SKIP() << "promtool is not installed";
    QProcess check;
    check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
    ASSERT_TRUE(check.waitForStarted());
    check.write(text);
    check.closeWriteChannel();
    ASSERT_TRUE(check.waitForFinished(30000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString()
                                   << check.readAllStandardError().toStdString();
}
