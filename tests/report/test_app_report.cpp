// The applications' records: kept in their file across a save and a load,
// a damaged line told and the rest kept; printed as JSON whatever bytes a
// command name holds; and as Prometheus counters of the 20 busiest and
// "other", which Prometheus's own checker takes.

#include "stats/AppDayRecords.h"
#include "report/AppReport.h"
#include "tests/fakes/TempFolder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace kelvora;
using kelvora::testing::TTempFolder;

// The first test drives one records file through several TAppDayFile objects, so that what is
// checked has passed through the disk. The other two feed rows of day, name, received and sent
// straight to the JSON, CSV and Prometheus printers, which need no file. Day numbers become dates
// in JSON and CSV, while the Prometheus counters take totals whose day is 0.
TEST(AppDayFile, KeepsTheRecordsAcrossASaveAndALoad)
{
    TTempFolder dir;
    // The records file sits beside the database and takes its name, with .db replaced by .apps.
    const std::string path = AppRecordsFileNameOf(dir.File("kelvora.db"));
    EXPECT_EQ(path, dir.File("kelvora.apps"));
    {
        TAppDayFile records(path);
        ASSERT_TRUE(records.Load()) << "a missing file is no records";
        ASSERT_TRUE(records.Save());
        EXPECT_FALSE(std::filesystem::exists(path)) << "nothing added, nothing written";
        records.Add({{45000, "firefox", 100, 10}, {45000, "org.kde.konsole", 5, 6}, {45001, "firefox", 1, 2}});
        // The same day and name add up: firefox on 45000 becomes 100 + 50 received and 10 + 5
        // sent. The idle row has no bytes and must not show up in the totals below.
        records.Add({{45000, "firefox", 50, 5}, {45002, "idle", 0, 0}});
        ASSERT_TRUE(records.Save());
    }
    TAppDayFile again(path);
    ASSERT_TRUE(again.Load());
    // Both ends of the range are included, so equal ends ask for one day.
    EXPECT_EQ(again.Records(45000, 45000),
              (std::vector<TAppDayBytes>{{45000, "firefox", 150, 15}, {45000, "org.kde.konsole", 5, 6}}));
    EXPECT_EQ(again.Records(45001, 46000), (std::vector<TAppDayBytes>{{45001, "firefox", 1, 2}}));
    // Totals run over all days under day 0: firefox received 150 + 1 = 151 and sent 15 + 2 = 17.
    EXPECT_EQ(again.Totals(), (std::vector<TAppDayBytes>{{0, "firefox", 151, 17}, {0, "org.kde.konsole", 5, 6}}));

    // The temporary stream closes at the end of the statement, so both lines are on disk before
    // the load. Fields are day, received, sent and name, split by tabs.
    std::ofstream(path, std::ios::app) << "45003\tnot a number\t1\tcurl\n45003\t7\t8\tcurl\n";
    TAppDayFile damaged(path);
    const TResult<> loaded = damaged.Load();
    // A failed load does not mean an empty object: the good curl line is still served below.
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.Error().Text().find("1 lines are damaged"), std::string::npos) << loaded.Error().Text();
    EXPECT_EQ(damaged.Records(45003, 45003), (std::vector<TAppDayBytes>{{45003, "curl", 7, 8}}));

    std::ofstream(dir.File("other.apps")) << "something else\n";
    TAppDayFile foreign(dir.File("other.apps"));
    EXPECT_FALSE(foreign.Load());
}

TEST(AppReport, JsonHoldsAnyCommandName)
{
    const QString odd = QStringLiteral("a\"b\\c\td\x01");
    const QByteArray json = AppReportJson({{45000, "firefox", 100, 10}, {45000, odd, 1, 2}});
    // Parsing the output back leaves the printer free in how it escapes; what counts is that the
    // name returns unchanged.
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
    // Received is 1000 + i and sent is i, so a higher number is busier by either count.
    for (int i = 0; i < 25; ++i)
        totals.push_back({0, QStringLiteral("app%1").arg(i), uint64_t(1000 + i), uint64_t(i)});
    totals.push_back({0, QStringLiteral("we\"ird\\"), 5000, 0});
    // Of 26 totals 20 keep their names: the odd one with 5000 and app24 down to app6. The
    // remaining six, app0 to app5, sum to 6000 + 15 = 6015.
    const QByteArray text = AppPrometheusText(totals);
    // app0..app5 are the six least busy: five go to "other" with the odd one in.
    EXPECT_TRUE(text.contains("kelvora_app_received_bytes_total{app=\"other\"} "
                              + QByteArray::number(1000 * 6 + 0 + 1 + 2 + 3 + 4 + 5)))
        << text.toStdString();
    EXPECT_TRUE(text.contains("kelvora_app_received_bytes_total{app=\"we\\\"ird\\\\\"} 5000")) << text.toStdString();
    EXPECT_TRUE(text.contains("kelvora_app_sent_bytes_total{app=\"app24\"} 24"));
    // Twenty names and "other" make 21; the brace in the pattern keeps the HELP and TYPE lines out
    // of the count.
    EXPECT_EQ(text.count("kelvora_app_received_bytes_total{"), 21);
    EXPECT_TRUE(AppPrometheusText({}).isEmpty());

    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    // The skip leaves the test here, so checks that do not need promtool must stand above it.
    if (promtool.isEmpty())
        GTEST_SKIP() << "promtool is not installed";
    QProcess check;
    check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
    ASSERT_TRUE(check.waitForStarted());
    check.write(text);
    // promtool reads its input to the end; with the channel left open it would wait until the
    // timeout.
    check.closeWriteChannel();
    ASSERT_TRUE(check.waitForFinished(30000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString()
                                   << check.readAllStandardError().toStdString();
}
