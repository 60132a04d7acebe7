// The "Опции" menu: the check marks read at the first activation, and the
// clicks that store autostart and hidden start, on temporary XDG folders.

#include "CommandRecorders.h"
#include "QStringPrinter.h"
#include "VisibilityController.h"
#include "WindowFixture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest/QTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

class SettingsMenu : public TWindowFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        services.ExecutablePath = dir.filePath(QStringLiteral("my bin/kelvora"));
        services.MessageBoxes = &boxes;
        services.DatabaseFileName = dir.filePath(QStringLiteral("kelvora.db"));
        services.Settings.UserConfigFolder = dir.filePath(QStringLiteral("config"));
        services.Settings.SystemConfigFolder = dir.filePath(QStringLiteral("xdg"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(services.ExecutablePath).path()));
        ASSERT_TRUE(QDir().mkpath(services.Settings.UserConfigFolder));
        ASSERT_TRUE(QDir().mkpath(Autostart()));
    }

    QString UserFile() const { return services.Settings.UserConfigFolder + QStringLiteral("/Kelvora.conf"); }
    QString Autostart() const { return services.Settings.SystemConfigFolder + QStringLiteral("/autostart"); }
    QString Entry() const { return Autostart() + QStringLiteral("/Kelvora.desktop"); }
    static void WriteText(const QString &path, const QByteArray &text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    static QByteArray ReadText(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void CreateWindow() { Open(); }
    // Shows the window and lets its first activation run its course.
    void StartWindow()
    {
        CreateWindow();
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QCoreApplication::processEvents();
    }
    QAction *Item(const char *name) const { return window->findChild<QAction *>(QLatin1String(name)); }
    bool Checked(const char *name) const { return Item(name)->isChecked(); }

    TRecordingMessageBoxes boxes;
};

TEST_F(SettingsMenu, MarksShowTheStoredSettingsAfterStart)
{
    const struct {
        const char *Name;
        const char *UserFile;  // nullptr: no key
        const char *Entry;     // nullptr: no autostart entry
        bool Auto, Hide;
    } cases[] = {
        {"nothing stored", nullptr, nullptr, false, false},
        {"hide yes", "\"hide\"=\"yes\"\n", nullptr, false, true},
        {"hide Yes", "\"hide\"=\"Yes\"\n", nullptr, false, false},
        {"hide no", "\"hide\"=\"no\"\n", nullptr, false, false},
        {"hide other text", "\"hide\"=\"yes please\"\n", nullptr, false, false},
        {"key without the value", "\"other\"=\"yes\"\n", nullptr, false, false},
        {"autostart of another copy", nullptr, "[Desktop Entry]\nType=Application\nName=Kelvora\nExec=/opt/elsewhere/kelvora\n",
         true, false},
        {"autostart kept but off", nullptr, "[Desktop Entry]\nType=Application\nName=Kelvora\nHidden=true\n", false, false},
        {"both on", "\"hide\"=\"yes\"\n", "[Desktop Entry]\nType=Application\nName=Kelvora\nExec=/x\n", true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QFile::remove(UserFile());
        QFile::remove(Entry());
        if (c.UserFile)
            WriteText(UserFile(), c.UserFile);
        if (c.Entry)
            WriteText(Entry(), c.Entry);
        StartWindow();
        EXPECT_EQ(Checked("auto"), c.Auto);
        EXPECT_EQ(Checked("hide"), c.Hide);
        // Without a tray to come back from, hidden start leaves the window shown.
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->Hidden());
        EXPECT_TRUE(boxes.Shown.empty());
        window.reset();
    }
}

TEST_F(SettingsMenu, ValueOfAnotherTypeShowsTheErrorAndLeavesTheMarks)
{
    WriteText(UserFile(), "\"hide\"=dword:00000001\n");
    WriteText(Entry(), "[Desktop Entry]\nType=Application\nName=Kelvora\nExec=/x\n");
    StartWindow();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, QStringLiteral("Invalid data type for 'hide'"));
    EXPECT_EQ(boxes.Shown[0].Caption, QStringLiteral("Kelvora"));
    EXPECT_FALSE(Checked("auto"));
    EXPECT_FALSE(Checked("hide"));
}

TEST_F(SettingsMenu, SettingsAreReadOnlyAtTheFirstActivation)
{
    StartWindow();
    EXPECT_FALSE(Checked("hide"));
    WriteText(UserFile(), "\"hide\"=\"yes\"\n");
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QCoreApplication::processEvents();
    EXPECT_FALSE(Checked("hide"));
}

TEST_F(SettingsMenu, HiddenStartClicksCreateTheKeyAndTurnTheMark)
{
    QDir(services.Settings.UserConfigFolder).removeRecursively();
    StartWindow();
    Item("hide")->trigger();
    EXPECT_TRUE(Checked("hide"));
    EXPECT_TRUE(ReadText(UserFile()).contains("\"hide\"=\"yes\"\n"));
    // Switching it on hides nothing now; it takes effect at the next start.
    EXPECT_TRUE(window->isVisible());
    Item("hide")->trigger();
    EXPECT_FALSE(Checked("hide"));
    EXPECT_TRUE(ReadText(UserFile()).contains("\"hide\"=\"no\"\n"));
    EXPECT_TRUE(boxes.Shown.empty());
}

// Offscreen there is no tray, so a hidden start waits for one. Turning hidden
// start off meanwhile leaves the window shown when a tray comes after all.
TEST_F(SettingsMenu, TurningHiddenStartOffEndsTheWaitForATray)
{
    WriteText(UserFile(), "\"hide\"=\"yes\"\n");
    StartWindow();
    auto *visibility = window->findChild<TVisibilityController *>(QStringLiteral("VisibilityController"));
    ASSERT_NE(visibility, nullptr);
    ASSERT_TRUE(visibility->WaitingForTray());
    Item("hide")->trigger();
    EXPECT_FALSE(Checked("hide"));
    EXPECT_FALSE(visibility->WaitingForTray());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(SettingsMenu, FailedHiddenStartWriteKeepsTheMarkAndSaysWhy)
{
    // The configuration folder cannot be made: a file stands in its place.
    QDir(services.Settings.UserConfigFolder).removeRecursively();
    WriteText(services.Settings.UserConfigFolder, "not a folder");
    StartWindow();
    Item("hide")->trigger();
    EXPECT_FALSE(Checked("hide"));
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Icon, QMessageBox::Critical);
    EXPECT_TRUE(boxes.Shown[0].Text.startsWith(
        QStringLiteral("Не удалось сохранить настройку «Запускаться в скрытом режиме»!\n\n")))
        << boxes.Shown[0].Text.toStdString();
    EXPECT_TRUE(boxes.Shown[0].Text.contains(services.Settings.UserConfigFolder));
}

TEST_F(SettingsMenu, AutostartClicksWriteTheEntryAndTurnTheMark)
{
    StartWindow();
    Item("auto")->trigger();
    EXPECT_TRUE(Checked("auto"));
    EXPECT_TRUE(ReadText(Entry()).contains("\nExec=\"" + services.ExecutablePath.toUtf8() + "\"\n"));
    Item("auto")->trigger();
    EXPECT_FALSE(Checked("auto"));
    EXPECT_TRUE(QFileInfo(Entry()).isFile());
    EXPECT_TRUE(ReadText(Entry()).contains("\nHidden=true\n"));
    EXPECT_TRUE(boxes.Shown.empty());
}

TEST_F(SettingsMenu, AutostartWithoutTheSystemFolderKeepsTheMarkAndSaysWhy)
{
    QDir(Autostart()).removeRecursively();
    StartWindow();
    Item("auto")->trigger();
    EXPECT_FALSE(Checked("auto"));
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_TRUE(boxes.Shown[0].Text.startsWith(QStringLiteral("Не удалось изменить автозагрузку!")));
    EXPECT_TRUE(boxes.Shown[0].Text.contains(Autostart()));
}

// As a user who may only read the machine's folders. Root is not stopped by
// folder permissions: then CTest runs this test again as "nobody".
TEST_F(SettingsMenu, AutostartInAFolderOnlyTheAdministratorMayChange)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "needs a user other than root; test_settings_menu_unprivileged runs it as nobody";
    WriteText(Entry(), "[Desktop Entry]\nType=Application\nName=Kelvora\nExec=/opt/kelvora\n");
    ASSERT_EQ(::chmod(QFile::encodeName(Autostart()).constData(), 0555), 0);
    StartWindow();
    EXPECT_TRUE(Checked("auto")); // reading needs no write access
    Item("auto")->trigger();
    EXPECT_TRUE(Checked("auto"));
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_TRUE(boxes.Shown[0].Text.startsWith(QStringLiteral(
        "Не удалось изменить автозагрузку!\nАвтозагрузка общая для всех пользователей компьютера, "
        "и изменить её может только администратор.\n\n")))
        << boxes.Shown[0].Text.toStdString();
    EXPECT_TRUE(ReadText(Entry()).contains("Exec=/opt/kelvora"));
    ::chmod(QFile::encodeName(Autostart()).constData(), 0755);
}

} // namespace
