// What the main window does with the statistics: the database is loaded at
// construction, saved on the session's timer and when the window goes, and
// a damaged or unreadable file or a failed periodic save is told in a box.
// The rules themselves are the session's and the store's own tests.

#include "tests/fakes/TempFolder.h"
#include "stats/TraficStatisticManager.h"
#include "tests/app/WindowFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <filesystem>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

using TFigures = std::pair<int64_t, int64_t>; // received, sent
TFigures Figures(int64_t received, int64_t sent)
{
    return {received, sent};
}

class StatisticsMessages : public TWindowFixture {
protected:
    void SetUp() override
    {
        source.Links = {Row(2, "eth0")};
        source.AddAddress(2, "10.0.0.1");
        services.BootIdentity = "boot-1";
    }

    void Tick(int64_t in, int64_t out)
    {
        clock.Tick += 500;
        source.Links[0].InOctets = uint64_t(in);
        source.Links[0].OutOctets = uint64_t(out);
        window->TimerTimer();
    }
    // Received and sent of 10.0.0.1 today, as the database file has them.
    TFigures SavedToday() const
    {
        TTraficStatisticManager manager(clock);
        manager.LoadFromFile(db);
        const TTraficStatistic *stat = manager.Find(Ip("10.0.0.1"), clock.Day);
        return stat ? Figures(stat->Received, stat->Sent) : Figures(-1, -1);
    }

    std::string db = QFile::encodeName(dir.filePath("kelvora.db")).toStdString();
};

TEST_F(StatisticsMessages, TheDatabaseIsWrittenBesideTheProgramWhenTheWindowGoes)
{
    Open();
    Tick(5000, 1000);
    Tick(6000, 1500);
    EXPECT_FALSE(std::filesystem::exists(db));
    window.reset();
    EXPECT_EQ(SavedToday(), Figures(6000, 1500));
    EXPECT_TRUE(std::filesystem::exists(QFile::encodeName(dir.filePath("kelvora.boot")).toStdString()));
    EXPECT_TRUE(boxes.Shown.empty());
}

TEST_F(StatisticsMessages, TheDatabaseIsSavedEveryFiveMinutesWhileTheWindowRuns)
{
    Open();
    QTimer *saveTimer = Find<QTimer>("SaveTimer");
    ASSERT_NE(saveTimer, nullptr);
    EXPECT_EQ(saveTimer->interval(), 5 * 60 * 1000);
    EXPECT_TRUE(saveTimer->isActive());
    Tick(5000, 1000);
    saveTimer->setInterval(10);
    EXPECT_TRUE(QTest::qWaitFor([&] { return SavedToday() == Figures(5000, 1000); }, 5000))
        << "saved with the window still there";
}

// The session manager's save request: at a checkpoint, or at a logout that
// may yet be cancelled. The program saves and runs on.
TEST_F(StatisticsMessages, ASessionSaveRequestSavesAndTheRunGoesOn)
{
    Open();
    Tick(5000, 1000);
    window->CommitDataRequest();
    EXPECT_EQ(SavedToday(), Figures(5000, 1000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(Find<QTimer>("SaveTimer")->isActive());
    Tick(7000, 2000);
    window->CommitDataRequest();
    EXPECT_EQ(SavedToday(), Figures(7000, 2000)) << "the accounting went on";
}

// At a logout a box could hold the session up: a failure goes to the log.
TEST_F(StatisticsMessages, AFailedSessionSaveIsNotToldInABox)
{
    services.DatabaseFileName = dir.filePath("missing/kelvora.db");
    Open();
    Tick(5000, 1000);
    window->CommitDataRequest();
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes.Shown.empty());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(StatisticsMessages, AFailedPeriodicSaveIsToldOnceInTheWindow)
{
    services.DatabaseFileName = dir.filePath("missing/kelvora.db");
    Open();
    window->show();
    Find<QTimer>("SaveTimer")->setInterval(10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Shown.empty(); }, 5000));
    QTest::qWait(100); // more failed saves, none of them told
    window->hide();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Icon, QMessageBox::Critical);
    EXPECT_TRUE(boxes.Shown[0].Text.contains("Не удалось сохранить статистику")) << boxes.Shown[0].Text.toStdString();
    EXPECT_TRUE(boxes.Shown[0].Text.contains("No such file or directory"));
}

TEST_F(StatisticsMessages, ADamagedHistoryIsToldOnceInTheWindowAndKeptAside)
{
    services.DatabaseFileName = dir.filePath("kelvora.db");
    const QString history = dir.filePath("kelvora.history");
    {
        QFile garbage(history);
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(8192, 'x'));
    }
    Open();
    window->show();
    Find<QTimer>("SaveTimer")->setInterval(10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Shown.empty(); }, 5000));
    QTest::qWait(100); // more saves, none of them told
    window->hide();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Icon, QMessageBox::Warning);
    EXPECT_TRUE(boxes.Shown[0].Text.contains("Файл истории по часам повреждён")) << boxes.Shown[0].Text.toStdString();
    EXPECT_TRUE(boxes.Shown[0].Text.contains(history + ".damaged"));
    EXPECT_TRUE(QFileInfo::exists(history + ".damaged"));
}

TEST_F(StatisticsMessages, ADamagedDatabaseIsToldOnce)
{
    {
        TTraficStatisticManager manager(clock);
        manager.TodayStatistic(Ip("10.0.0.1"))->Received = 777;
        std::string error;
        ASSERT_TRUE(manager.SaveToFile(db, error)) << error;
    }
    const std::string whole = ReadBytes(db);
    const std::string damaged = std::string("\x02\x00\x00\x00", 4) + whole.substr(4) + std::string(10, '\x01');
    WriteBytes(db, damaged); // two records declared, one and a bit present
    Open();
    EXPECT_EQ(window->StatisticManager()->Count(), 1);
    EXPECT_TRUE(boxes.Shown.empty()) << "told once the message loop runs";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Shown.empty(); }, 5000));
    EXPECT_EQ(boxes.Shown[0].Icon, QMessageBox::Warning);
    EXPECT_TRUE(boxes.Shown[0].Text.contains(QString::fromStdString(db + ".damaged")));
    window.reset();
    EXPECT_EQ(SavedToday().first, 777);
    EXPECT_EQ(boxes.Shown.size(), 1u);
}

TEST_F(StatisticsMessages, ADamagedDatabaseThatCannotBeCopiedIsToldOnceAndLeftAlone)
{
    {
        TTraficStatisticManager manager(clock);
        manager.TodayStatistic(Ip("10.0.0.1"))->Received = 777;
        std::string error;
        ASSERT_TRUE(manager.SaveToFile(db, error)) << error;
    }
    const std::string damaged = std::string("\x02\x00\x00\x00", 4) + ReadBytes(db).substr(4) + std::string(10, '\x01');
    WriteBytes(db, damaged);
    WriteBytes(db + ".damaged", "");
    for (int n = 1; n < 1000; ++n)
        WriteBytes(db + ".damaged." + std::to_string(n), "");
    Open();
    window->show();
    Find<QTimer>("SaveTimer")->setInterval(10);
    Tick(5000, 1000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Shown.empty(); }, 5000));
    QTest::qWait(100); // blocked saves, none of them told
    window.reset();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Icon, QMessageBox::Warning);
    EXPECT_TRUE(boxes.Shown[0].Text.contains("сохранить его копию не удалось")) << boxes.Shown[0].Text.toStdString();
    EXPECT_TRUE(boxes.Shown[0].Text.contains("File exists"));
    EXPECT_TRUE(boxes.Shown[0].Text.contains("записана не будет"));
    EXPECT_EQ(ReadBytes(db), damaged);
}

TEST_F(StatisticsMessages, ADatabaseThatCannotBeReadIsToldAndLeftAlone)
{
    std::filesystem::create_directory(db);
    Open();
    Tick(5000, 1000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Shown.empty(); }, 5000));
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_TRUE(boxes.Shown[0].Text.contains("Не могу прочитать файл статистики"));
    window.reset();
    EXPECT_TRUE(std::filesystem::is_directory(db));
    EXPECT_EQ(boxes.Shown.size(), 1u);
}

// The metrics file for node_exporter: its folder from the settings file
// when the command line names none, a folder that cannot be written told
// once in the window while the writes go on, and the last figures written
// when the window goes, after the last save.
TEST_F(StatisticsMessages, TheMetricsFolderOfTheSettingsIsWrittenToldOnceAndWrittenLast)
{
    const QString textfiles = dir.filePath("textfile");
    services.Settings.UserConfigFolder = dir.filePath("config");
    ASSERT_TRUE(QDir().mkpath(services.Settings.UserConfigFolder));
    WriteBytes(QFile::encodeName(services.Settings.UserConfigFolder + "/Kelvora.conf").toStdString(),
               "\"textfile-dir\"=\"" + QFile::encodeName(textfiles).toStdString() + "\"\n");
    Open();
    window->show();
    Tick(5000, 1000);
    Find<QTimer>("TextfileTimer")->setInterval(10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Shown.empty(); }, 5000));
    QTest::qWait(100); // more failed writes, none of them told
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Icon, QMessageBox::Warning);
    EXPECT_TRUE(boxes.Shown[0].Text.contains("Не удалось записать файл метрик для node_exporter"))
        << boxes.Shown[0].Text.toStdString();
    EXPECT_TRUE(boxes.Shown[0].Text.contains("No such file or directory"));

    const std::string prom = QFile::encodeName(textfiles + "/kelvora.prom").toStdString();
    ASSERT_TRUE(QDir().mkpath(textfiles));
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(prom); }, 5000));
    Tick(9000, 3000);
    window.reset();
    const std::string text = ReadBytes(prom);
    EXPECT_NE(text.find("kelvora_received_bytes_total{address=\"10.0.0.1\"} 9000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("kelvora_sent_bytes_total{address=\"10.0.0.1\"} 3000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("kelvora_receive_speed_bytes_per_second{address=\"10.0.0.1\"} 0\n"), std::string::npos) << text;
    EXPECT_EQ(SavedToday(), Figures(9000, 3000));
    EXPECT_EQ(boxes.Shown.size(), 1u);
}

// The command line's folder wins over the settings file's.
TEST_F(StatisticsMessages, TheMetricsFolderOfTheCommandLineWins)
{
    services.Settings.UserConfigFolder = dir.filePath("config");
    ASSERT_TRUE(QDir().mkpath(services.Settings.UserConfigFolder));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("from-settings")));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("from-command-line")));
    WriteBytes(QFile::encodeName(services.Settings.UserConfigFolder + "/Kelvora.conf").toStdString(),
               "\"textfile-dir\"=\"" + QFile::encodeName(dir.filePath("from-settings")).toStdString() + "\"\n");
    services.TextfileFolder = dir.filePath("from-command-line");
    Open();
    Tick(5000, 1000);
    window.reset();
    EXPECT_TRUE(
        std::filesystem::exists(QFile::encodeName(dir.filePath("from-command-line/kelvora.prom")).toStdString()));
    EXPECT_FALSE(std::filesystem::exists(QFile::encodeName(dir.filePath("from-settings/kelvora.prom")).toStdString()));
    EXPECT_TRUE(boxes.Shown.empty());
}

} // namespace
