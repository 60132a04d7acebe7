// The running program's metrics file in a real folder: what one write holds
// (the running day not yet saved, the current speed, the run's errors), the
// file as node_exporter needs it, and a folder that cannot be written.

#include "tests/fakes/FakeIfTableSource.h"
#include "stats/MonitorSession.h"
#include "report/ReportOptions.h"
#include "tests/fakes/TempFolder.h"
#include "report/TextfileExport.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sys/stat.h>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

// "name{labels}" -> value of every sample in the file.
std::map<std::string, std::string> Samples(const std::string &text)
{
    std::map<std::string, std::string> samples;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        const size_t space = line.rfind(' ');
        samples[line.substr(0, space)] = line.substr(space + 1);
    }
    return samples;
}

std::vector<std::string> FolderEntries(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class TextfileExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        // eth0 and eth1 carry the same address: one record, counted once.
        source.Links = {Row(1, "lo", IF_TYPE_SOFTWARE_LOOPBACK), Row(2, "eth0"), Row(3, "eth1")};
        source.AddAddress(2, "10.0.0.1");
        source.AddAddress(3, "10.0.0.1");
        std::filesystem::create_directory(data);
        session.OpenStatistics(db, "boot-1");
    }
    void Tick(int64_t in, int64_t out)
    {
        clock.Tick += 500;
        source.Links[1].InOctets = uint64_t(in);
        source.Links[1].OutOctets = uint64_t(out);
        session.Poll();
    }
    std::map<std::string, std::string> Written() const { return Samples(ReadBytes(prom)); }

    TTempFolder folder;
    std::string data = folder.File("data");
    std::string db = data + "/kelvora.db";
    std::string textfiles = folder.File("textfile");
    std::string prom = textfiles + "/kelvora.prom";
    TFakeIfTableSource source;
    TFakeClock clock;
    TMonitorSession session{source, clock};
};

TEST_F(TextfileExport, TheFirstWriteHoldsTheRunningDayAndTheCurrentSpeed)
{
    std::filesystem::create_directory(textfiles);
    // The first run of a boot counts from the boot on.
    Tick(1000, 100);
    Tick(3000, 400);
    Tick(7000, 900);
    const int64_t speed = session.StatisticManager().Find(Ip("10.0.0.1"), clock.Day)->Samples.back();
    ASSERT_GT(speed, 0);

    // The folder node_exporter reads belongs to another user: whatever the
    // umask, the file is readable by all.
    const mode_t umaskBefore = ::umask(077);
    TTextfileExport exporter(session, clock, QString::fromStdString(textfiles));
    exporter.Start();
    ::umask(umaskBefore);

    const auto samples = Written();
    EXPECT_EQ(samples.at("kelvora_received_bytes_total{address=\"10.0.0.1\"}"), "7000");
    EXPECT_EQ(samples.at("kelvora_sent_bytes_total{address=\"10.0.0.1\"}"), "900");
    EXPECT_EQ(samples.at("kelvora_receive_speed_bytes_per_second{address=\"10.0.0.1\"}"), std::to_string(speed));
    EXPECT_EQ(samples.at("kelvora_poll_errors_total"), "0");
    EXPECT_EQ(samples.at("kelvora_save_errors_total"), "0");
    EXPECT_FALSE(samples.contains("kelvora_received_bytes_total{address=\"other\"}"));
    struct stat st {};
    ASSERT_EQ(::stat(prom.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(FolderEntries(textfiles), std::vector<std::string>{"kelvora.prom"});
    EXPECT_EQ(exporter.findChild<QTimer *>(QStringLiteral("TextfileTimer"))->interval(), 15000);
}

TEST_F(TextfileExport, TheDataCapsOfTheRulesFileAreReadAgainAtEveryWrite)
{
    std::filesystem::create_directory(textfiles);
    Tick(1000, 100);
    Tick(7000, 900);
    const std::string rules = folder.File("Kelvora.quotas.json");
    WriteBytes(rules, R"({"quotas": [{"name": "Мобильный \"LTE\"", "addresses": ["10.0.0.1"], "direction": "total",
                                      "limit_bytes": 10000, "period": "month", "start": 1}]})");
    TTextfileExport exporter(session, clock, QString::fromStdString(textfiles));
    exporter.SetQuotaRulesFile(QString::fromStdString(rules));
    exporter.Start();
    const std::string label = "{quota=\"Мобильный \\\"LTE\\\"\",direction=\"total\",period=\"month\"}";
    auto samples = Written();
    EXPECT_EQ(samples.at("kelvora_quota_limit_bytes" + label), "10000");
    EXPECT_EQ(samples.at("kelvora_quota_used_bytes" + label), "7900");
    // The fake clock stands on a day long past: its cycle is over, the projection what it used.
    EXPECT_EQ(samples.at("kelvora_quota_projected_bytes" + label), "7900");
    EXPECT_EQ(samples.at("kelvora_quota_cycle_end_timestamp_seconds" + label),
              std::to_string(QDate(2011, 12, 1).startOfDay().toSecsSinceEpoch()));

    // A rules file in error leaves the caps out and the traffic in.
    WriteBytes(rules, R"({"quotas": [{"name": "Мобильный", "period": "month", "start": 32}]})");
    exporter.WriteLast();
    samples = Written();
    EXPECT_FALSE(samples.contains("kelvora_quota_limit_bytes{quota=\"Мобильный\"}"));
    EXPECT_FALSE(samples.contains("kelvora_quota_limit_bytes" + label));
    EXPECT_EQ(samples.at("kelvora_received_bytes_total{address=\"10.0.0.1\"}"), "7000");
}

TEST_F(TextfileExport, TheLastWriteKeepsTheTotalsAndTheErrorsAndStopsTheSpeeds)
{
    std::filesystem::create_directory(textfiles);
    Tick(1000, 100);
    Tick(5000, 300);
    // A poll that cannot read the tables, and a save whose folder is gone.
    source.IfResult = EIO;
    Tick(5000, 300);
    source.IfResult = 0;
    Tick(9000, 700);
    // A file in the database folder's place fails a save on any account,
    // root's too.
    std::filesystem::remove_all(data);
    WriteBytes(data, "not a folder");
    ASSERT_EQ(session.SaveStatistics().Status, TStatisticsSaveStatus::Failed);
    TTextfileExport exporter(session, clock, QString::fromStdString(textfiles));
    exporter.Start();
    exporter.WriteLast();
    const auto samples = Written();
    EXPECT_EQ(samples.at("kelvora_received_bytes_total{address=\"10.0.0.1\"}"), "9000");
    EXPECT_EQ(samples.at("kelvora_sent_bytes_total{address=\"10.0.0.1\"}"), "700");
    EXPECT_EQ(samples.at("kelvora_receive_speed_bytes_per_second{address=\"10.0.0.1\"}"), "0")
        << "nothing is measured after the end, and node_exporter keeps serving the file";
    EXPECT_EQ(samples.at("kelvora_poll_errors_total"), "1");
    EXPECT_EQ(samples.at("kelvora_save_errors_total"), "1");
    EXPECT_FALSE(exporter.findChild<QTimer *>(QStringLiteral("TextfileTimer"))->isActive());
}

TEST_F(TextfileExport, AFolderThatCannotBeWrittenIsToldOncePerSpellAndTriedAgain)
{
    Tick(1000, 100);
    Tick(2000, 200);
    TTextfileExport exporter(session, clock, QString::fromStdString(textfiles));
    QSignalSpy told(&exporter, &TTextfileExport::WriteFailed);
    exporter.Start();
    // The timer's own path, sooner than every 15 s.
    exporter.findChild<QTimer *>(QStringLiteral("TextfileTimer"))->setInterval(10);

    // Missing: told once, however many writes fail.
    QTest::qWait(100);
    ASSERT_EQ(told.count(), 1);
    EXPECT_TRUE(told.at(0).at(0).toString().contains(QStringLiteral("No such file or directory")))
        << told.at(0).at(0).toString().toStdString();
    EXPECT_TRUE(told.at(0).at(0).toString().contains(QString::fromStdString(textfiles)));

    // Made: the next write succeeds.
    std::filesystem::create_directory(textfiles);
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(prom); }, 2000));
    EXPECT_EQ(Written().at("kelvora_received_bytes_total{address=\"10.0.0.1\"}"), "2000");

    // A file in the folder's place is a new spell, told again.
    std::filesystem::remove_all(textfiles);
    WriteBytes(textfiles, "not a folder");
    ASSERT_TRUE(QTest::qWaitFor([&] { return told.count() == 2; }, 2000));
    QTest::qWait(100);
    EXPECT_EQ(told.count(), 2);
    EXPECT_TRUE(told.at(1).at(0).toString().contains(QStringLiteral("Not a directory")))
        << told.at(1).at(0).toString().toStdString();
}

// A crash after the last write lost the database's last minutes: the file
// Prometheus read holds more than the database. The next run starts from the
// file's figures, not below them.
TEST_F(TextfileExport, AfterACrashNoCounterGoesBelowTheFileOfTheRunBefore)
{
    std::filesystem::create_directory(textfiles);
    WriteBytes(prom,
               "kelvora_received_bytes_total{address=\"10.0.0.1\"} 5000\n"
               "kelvora_sent_bytes_total{address=\"10.0.0.1\"} 100\n");
    Tick(1000, 300);
    TTextfileExport exporter(session, clock, QString::fromStdString(textfiles));
    exporter.Start();
    EXPECT_EQ(Written().at("kelvora_received_bytes_total{address=\"10.0.0.1\"}"), "5000");
    EXPECT_EQ(Written().at("kelvora_sent_bytes_total{address=\"10.0.0.1\"}"), "300");
    Tick(6000, 400);
    exporter.WriteLast();
    EXPECT_EQ(Written().at("kelvora_received_bytes_total{address=\"10.0.0.1\"}"), "6000");
}

TEST(WindowOptions, TheTextfileFolderIsReadFromTheWindowsArguments)
{
    const struct {
        QStringList Arguments;
        QString Folder;
        bool Error;
    } cases[] = {
        {{"kelvora"}, "", false},
        {{"kelvora", "--textfile-dir", "/var/lib/textfile"}, "/var/lib/textfile", false},
        {{"kelvora", "--textfile-dir=/var/lib/textfile"}, "/var/lib/textfile", false},
        {{"kelvora", "--textfile-dir", "/a", "--textfile-dir", "/b"}, "/b", false},
        {{"kelvora", "--textfile-dir", "--other"}, "--other", false},
        {{"kelvora", "--", "--textfile-dir", "/a"}, "", false},
        {{"kelvora", "-platform", "offscreen", "--textfile-dir", "/a"}, "/a", false},
        {{"kelvora", "--textfile-dir"}, "", true},
        {{"kelvora", "--textfile-dir="}, "", true},
        {{"kelvora", "--textfile-dir", ""}, "", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Arguments.join(QLatin1Char(' ')).toStdString());
        const TWindowOptions options = ParseWindowOptions(c.Arguments);
        EXPECT_EQ(options.Error.isEmpty(), !c.Error) << options.Error.toStdString();
        if (!c.Error) {
            EXPECT_EQ(options.TextfileFolder, c.Folder);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
