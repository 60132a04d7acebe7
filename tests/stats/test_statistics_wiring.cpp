// The main window's statistics on a fake interface table: the database is
// loaded at construction, saved every 5 minutes and at destruction, a damaged
// or unreadable file is told to the user, and a restart in the same boot does
// not count the interface's traffic twice.

#include "FakeIfTableSource.h"
#include "MessageBoxes.h"
#include "TempFolder.h"
#include "TraficMonitor.h"
#include "TraficStatisticManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

// Keeps what would have been shown and answers Ok at once, so a test does not block on a modal box
// and can check the icon, the text and the number of boxes.
class TBoxes final : public IMessageBoxes {
public:
    std::vector<std::pair<QMessageBox::Icon, QString>> Shown;
    QMessageBox::StandardButton Show(QWidget *, QMessageBox::Icon icon, const QString &, const QString &text,
                                     QMessageBox::StandardButtons) override
    {
        Shown.emplace_back(icon, text);
        return QMessageBox::Ok;
    }
};

using TFigures = std::pair<int64_t, int64_t>; // received, sent
TFigures Figures(int64_t received, int64_t sent) { return {received, sent}; }

// Runs the event loop for the full time, even when nothing is pending, so that timers fire and
// posted calls are delivered before the checks that follow.
void Spin(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

class StatisticsWiring : public ::testing::Test {
protected:
    void SetUp() override
    {
        source.Links = {Row(2, "eth0")};
        source.AddAddress(2, "10.0.0.1");
        services.IfSource = &source;
        services.Clock = &clock;
        services.MessageBoxes = &boxes;
        services.ExecutablePath = QString::fromStdString(folder.File("kelvora"));
        services.BootIdentity = "boot-1";
    }

    std::unique_ptr<TTraficMonitor> Start()
    {
        auto window = std::make_unique<TTraficMonitor>(services);
        window->Timer()->stop(); // ticks by hand
        return window;
    }
    // The counters are running totals, as an interface reports them, not increments: calls with
    // 5000 and then 6000 octets in mean 1000 new bytes in 500 ms.
    void Tick(TTraficMonitor &window, int64_t in, int64_t out)
    {
        clock.Tick += 500;
        source.Links[0].InOctets = uint64_t(in);
        source.Links[0].OutOctets = uint64_t(out);
        window.TimerTimer();
    }
    // Received and sent of 10.0.0.1 today, as the database file has them.
    TFigures SavedToday() const
    {
        // A manager of its own reads the file, so the figures come from the disk and not from the
        // running window. The pair -1, -1 means no record, which keeps that apart from a record of
        // zeros.
        TTraficStatisticManager manager(clock);
        manager.LoadFromFile(db);
        const TTraficStatistic *stat = manager.Find(Ip("10.0.0.1"), clock.Day);
        return stat ? Figures(stat->Received, stat->Sent) : Figures(-1, -1);
    }

    TTempFolder folder;
    // Its initializer calls folder.File, so it has to stay declared after folder.
    std::string db = folder.File("kelvora.db");
    TFakeIfTableSource source;
    TFakeClock clock;
    TBoxes boxes;
    TMonitorServices services;
};

TEST_F(StatisticsWiring, TheDatabaseIsWrittenBesideTheProgramWhenTheWindowGoes)
{
    auto window = Start();
    Tick(*window, 5000, 1000);
    Tick(*window, 6000, 1500);
    EXPECT_FALSE(std::filesystem::exists(db));
    window.reset();
    EXPECT_EQ(SavedToday(), Figures(6000, 1500));
    EXPECT_TRUE(std::filesystem::exists(folder.File("kelvora.boot")));
    EXPECT_TRUE(boxes.Shown.empty());
}

TEST_F(StatisticsWiring, ARestartInTheSameBootCountsOnlyNewTrafficAndAfterARebootAllAgain)
{
    auto window = Start();
    Tick(*window, 5000, 1000);
    // The old window must be gone before the next one starts. Assigning Start() straight to window
    // would build the new one first, and it would load the database before the old one had saved.
    window.reset();
    window = Start();
    Tick(*window, 5000, 1000); // the base
    // Only 5600 - 5000 = 600 received and 100 sent are added to the saved 5000 and 1000.
    Tick(*window, 5600, 1100);
    window.reset();
    EXPECT_EQ(SavedToday(), Figures(5600, 1100));

    services.BootIdentity = "boot-2";
    window = Start();
    // With another boot identity the first poll counts in full: 5600 + 300 = 5900 and 1100 + 30 =
    // 1130.
    Tick(*window, 300, 30); // counters since the new boot
    window.reset();
    EXPECT_EQ(SavedToday(), Figures(5900, 1130));
}

TEST_F(StatisticsWiring, TheDatabaseIsSavedEveryFiveMinutesWhileRunning)
{
    auto window = Start();
    QTimer *saveTimer = window->findChild<QTimer *>("SaveTimer");
    ASSERT_NE(saveTimer, nullptr);
    EXPECT_EQ(saveTimer->interval(), 5 * 60 * 1000);
    EXPECT_TRUE(saveTimer->isActive());
    Tick(*window, 5000, 1000);
    // On a running timer this starts the new interval at once, so a save comes within the 100 ms
    // instead of after five minutes.
    saveTimer->setInterval(10);
    Spin(100);
    EXPECT_EQ(SavedToday(), Figures(5000, 1000)) << "saved with the window still there";
}

TEST_F(StatisticsWiring, AFailedPeriodicSaveIsToldOnceInTheWindow)
{
    services.DatabaseFileName = QString::fromStdString(folder.File("missing/kelvora.db"));
    auto window = Start();
    window->show();
    window->findChild<QTimer *>("SaveTimer")->setInterval(10);
    // Several saves fail in this time, as the folder "missing" does not exist, yet one box is
    // expected.
    Spin(100);
    window->hide();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].first, QMessageBox::Critical);
    EXPECT_TRUE(boxes.Shown[0].second.contains("Не удалось сохранить статистику")) << boxes.Shown[0].second.toStdString();
    EXPECT_TRUE(boxes.Shown[0].second.contains("No such file or directory"));
}

TEST_F(StatisticsWiring, ADamagedDatabaseIsCopiedAsideAndToldOnce)
{
    {
        TTraficStatisticManager manager(clock);
        manager.TodayStatistic(Ip("10.0.0.1"))->Received = 777;
        std::string error;
        ASSERT_TRUE(manager.SaveToFile(db, error)) << error;
    }
    const std::string whole = ReadBytes(db);
    // The length 4 is needed because the literal has zero bytes: without it the string would end
    // after the first byte.
    const std::string damaged = std::string("\x02\x00\x00\x00", 4) + whole.substr(4) + std::string(10, '\x01');
    WriteBytes(db, damaged); // two records declared, one and a bit present
    auto window = Start();
    EXPECT_EQ(window->StatisticManager()->Count(), 1);
    Spin(50);
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_TRUE(boxes.Shown[0].second.contains(QString::fromStdString(db + ".damaged")));
    EXPECT_EQ(ReadBytes(db + ".damaged"), damaged);
    window.reset();
    EXPECT_EQ(SavedToday().first, 777);
    EXPECT_EQ(boxes.Shown.size(), 1u);
}

TEST_F(StatisticsWiring, ADatabaseThatCannotBeReadIsNeitherTakenAsEmptyNorOverwritten)
{
    // A folder in the file's place exists but cannot be read as a database. That differs from a
    // missing file, which is an ordinary first start with no box.
    std::filesystem::create_directory(db);
    auto window = Start();
    Tick(*window, 5000, 1000);
    Spin(50);
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_TRUE(boxes.Shown[0].second.contains("Не могу прочитать файл статистики"));
    window.reset();
    EXPECT_TRUE(std::filesystem::is_directory(db));
}

} // namespace

int main(int argc, char **argv)
{
    // The platform has to be chosen before QApplication is built, and one set from outside is
    // kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen"); // also when CTest lists the tests
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
