// The "Опции" menu: the check marks read at the first activation, and the
// clicks that store autostart and hidden start, on temporary XDG folders laid
// out as Ubuntu has them.

#include "tests/app/CommandRecorders.h"
#include "tests/fakes/QStringPrinter.h"
#include "app/tray/VisibilityController.h"
#include "tests/app/WindowFixture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest/QTest>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

// Runs the options menu of the real window against files in a temporary folder. SetUp points the
// services at that folder and must come before the window is made. A test then writes the settings
// and autostart entries, calls StartWindow, triggers menu actions and looks at the marks, the
// files and the message boxes recorded in boxes.Shown. The settings are read once for each window,
// so window.reset() followed by another StartWindow stands for a restart of the program.
class SettingsMenu : public TWindowFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The space in the folder's name is deliberate input: the Exec line of an autostart entry
        // has to quote such a path, and the autostart tests look for the quotes.
        services.ExecutablePath = dir.filePath(QStringLiteral("my bin/kelvora"));
        services.DatabaseFileName = dir.filePath(QStringLiteral("kelvora.db"));
        services.Settings.UserConfigFolder = dir.filePath(QStringLiteral("config"));
        // The first system folder has no autostart folder of its own.
        services.Settings.SystemConfigFolders = {dir.filePath(QStringLiteral("xdg/xdg-ubuntu")),
                                                 dir.filePath(QStringLiteral("xdg"))};
        // Makes only the folder of the executable; no file is put there.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(services.ExecutablePath).path()));
        ASSERT_TRUE(QDir().mkpath(services.Settings.UserConfigFolder));
        ASSERT_TRUE(QDir().mkpath(services.Settings.SystemConfigFolders[0]));
        ASSERT_TRUE(QDir().mkpath(services.Settings.SystemConfigFolders[1] + QStringLiteral("/autostart")));
    }

    QString UserFile() const { return services.Settings.UserConfigFolder + QStringLiteral("/Kelvora.conf"); }
    QString UserAutostart() const { return services.Settings.UserConfigFolder + QStringLiteral("/autostart"); }
    QString UserEntry() const { return UserAutostart() + QStringLiteral("/Kelvora.desktop"); }
    // Lies in the second system folder, so a search that stopped at the first would miss it.
    QString MachineEntry() const
    {
        return services.Settings.SystemConfigFolders[1] + QStringLiteral("/autostart/Kelvora.desktop");
    }
    // A failed ASSERT leaves only this function, not the test that called it. The file is flushed
    // and closed when QFile goes out of scope, so its text can be read as soon as this returns.
    static void WriteText(const QString &path, const QByteArray &text)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    // A file that is missing or cannot be opened reads as empty, so a test that must tell it from
    // an empty file has to ask QFileInfo::exists.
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
        // The marks mean nothing before this point, as the settings are read on activation; the
        // processEvents() after it lets work queued by the activation finish.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QCoreApplication::processEvents();
    }
    QAction *Item(const char *name) const { return window->findChild<QAction *>(QLatin1String(name)); }
    // Item() gives null for an unknown name and this does not check it, so the name must be that
    // of an action in the window.
    bool Checked(const char *name) const { return Item(name)->isChecked(); }
};

TEST_F(SettingsMenu, MarksShowTheStoredSettingsAfterStart)
{
    // Exec names a copy elsewhere, yet the mark is expected on: what counts is that the entry
    // exists and is not hidden, not which program it starts.
    const char *on = "[Desktop Entry]\nType=Application\nName=Kelvora\nExec=/opt/elsewhere/kelvora\n";
    const char *off = "[Desktop Entry]\nType=Application\nName=Kelvora\nHidden=true\n";
    // The value's name is matched in any case but its text exactly: "HIDE"="yes" is on,
    // "hide"="Yes" is off. For autostart the user's entry decides whenever there is one, whether
    // it turns the machine's entry off or a hidden one on.
    const struct {
        const char *Name;
        const char *UserFile;     // nullptr: no key
        const char *UserEntry;    // nullptr: no autostart entry of the user's
        const char *MachineEntry; // nullptr: none in the machine's folders
        bool Auto, Hide;
    } cases[] = {
        {"nothing stored", nullptr, nullptr, nullptr, false, false},
        {"hide yes", "\"hide\"=\"yes\"\n", nullptr, nullptr, false, true},
        {"hide Yes", "\"hide\"=\"Yes\"\n", nullptr, nullptr, false, false},
        {"hide no", "\"hide\"=\"no\"\n", nullptr, nullptr, false, false},
        {"hide named in capitals", "\"HIDE\"=\"yes\"\n", nullptr, nullptr, false, true},
        {"hide other text", "\"hide\"=\"yes please\"\n", nullptr, nullptr, false, false},
        {"key without the value", "\"other\"=\"yes\"\n", nullptr, nullptr, false, false},
        {"the user's autostart of another copy", nullptr, on, nullptr, true, false},
        {"the user's autostart kept but off", nullptr, off, nullptr, false, false},
        {"the machine's autostart", nullptr, nullptr, on, true, false},
        {"the machine's autostart, hidden by the user", nullptr, off, on, false, false},
        {"the user's autostart over the machine's hidden one", nullptr, on, off, true, false},
        {"both on", "\"hide\"=\"yes\"\n", on, nullptr, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // The cases share one set of folders, so files left by the case before would change the
        // result of this one.
        QFile::remove(UserFile());
        QFile::remove(UserEntry());
        QFile::remove(MachineEntry());
        if (c.UserFile)
            WriteText(UserFile(), c.UserFile);
        if (c.UserEntry)
            WriteText(UserEntry(), c.UserEntry);
        if (c.MachineEntry)
            WriteText(MachineEntry(), c.MachineEntry);
        StartWindow();
        EXPECT_EQ(Checked("auto"), c.Auto);
        EXPECT_EQ(Checked("hide"), c.Hide);
        // Without a tray to come back from, hidden start leaves the window shown.
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->Hidden());
        EXPECT_TRUE(boxes.Shown.empty());
        // The next case needs a new window, since this one has done its only reading of the
        // settings.
        window.reset();
    }
}

TEST_F(SettingsMenu, ValueOfAnotherTypeShowsTheErrorAndLeavesTheMarks)
{
    // A number where text is expected; this must be reported and not taken as "yes", even though
    // it is 1.
    WriteText(UserFile(), "\"hide\"=dword:00000001\n");
    WriteText(UserEntry(), "[Desktop Entry]\nType=Application\nName=Kelvora\nExec=/x\n");
    StartWindow();
    // An ASSERT, because the next lines index the first box.
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, QStringLiteral("Invalid data type for 'hide'"));
    EXPECT_EQ(boxes.Shown[0].Caption, QStringLiteral("Kelvora"));
    // The entry written above would turn this mark on by itself; the fault in "hide" leaves both
    // marks as they were.
    EXPECT_FALSE(Checked("auto"));
    EXPECT_FALSE(Checked("hide"));
}

TEST_F(SettingsMenu, SettingsAreReadOnlyAtTheFirstActivation)
{
    StartWindow();
    EXPECT_FALSE(Checked("hide"));
    // Written behind the back of a window already started, to be noticed only if a later
    // activation reads again.
    WriteText(UserFile(), "\"hide\"=\"yes\"\n");
    // The window must truly lose the activation before it can get it a second time, so another
    // window takes it and the test waits for that.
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
    // With the whole folder gone, the click has to make the folder as well as the file.
    QDir(services.Settings.UserConfigFolder).removeRecursively();
    StartWindow();
    Item("hide")->trigger();
    EXPECT_TRUE(Checked("hide"));
    EXPECT_TRUE(ReadText(UserFile()).contains("\"hide\"=\"yes\"\n"));
    // Switching it on hides nothing now; it takes effect at the next start.
    EXPECT_TRUE(window->isVisible());
    Item("hide")->trigger();
    EXPECT_FALSE(Checked("hide"));
    // Switching off stores "no"; it does not remove the value.
    EXPECT_TRUE(ReadText(UserFile()).contains("\"hide\"=\"no\"\n"));
    EXPECT_TRUE(boxes.Shown.empty());
}

// A hand-written value whose name is in another case is the one a click
// replaces: a value added beside it would be hidden by it at the next start.
TEST_F(SettingsMenu, HiddenStartClickReplacesTheValueNamedInAnotherCase)
{
    WriteText(UserFile(), "\"Hide\"=\"yes\"\n");
    StartWindow();
    ASSERT_TRUE(Checked("hide"));
    Item("hide")->trigger();
    EXPECT_FALSE(Checked("hide"));
    // Only a restart proves the point: the mark in the first window turns whatever was written,
    // while the new window shows what the file now means.
    window.reset();
    StartWindow();
    EXPECT_FALSE(Checked("hide")) << ReadText(UserFile()).toStdString();
}

// "Скорость в значке" shows what is stored, off unless "yes", and a click
// stores the other value.
TEST_F(SettingsMenu, SpeedInIconShowsAndStoresTheSetting)
{
    StartWindow();
    EXPECT_FALSE(Checked("speed")) << "off by default";
    Item("speed")->trigger();
    EXPECT_TRUE(Checked("speed"));
    // The stored name is speed-icon, whereas the menu action is called speed.
    EXPECT_TRUE(ReadText(UserFile()).contains("\"speed-icon\"=\"yes\"\n"));
    window.reset();
    StartWindow();
    EXPECT_TRUE(Checked("speed")) << "read back at the next start";
    Item("speed")->trigger();
    EXPECT_FALSE(Checked("speed"));
    EXPECT_TRUE(ReadText(UserFile()).contains("\"speed-icon\"=\"no\"\n"));
}

// Offscreen there is no tray, so a hidden start waits for one. Turning hidden
// start off meanwhile leaves the window shown when a tray comes after all.
TEST_F(SettingsMenu, TurningHiddenStartOffEndsTheWaitForATray)
{
    WriteText(UserFile(), "\"hide\"=\"yes\"\n");
    StartWindow();
    auto *visibility = window->findChild<TVisibilityController *>(QStringLiteral("VisibilityController"));
    ASSERT_NE(visibility, nullptr);
    // Sets the ground for the test: unless the wait has begun, the check below that it ended would
    // prove nothing.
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
    // WriteText makes the parent folder and then a plain file at the folder's own path, so nothing
    // can be created beneath it.
    WriteText(services.Settings.UserConfigFolder, "not a folder");
    StartWindow();
    Item("hide")->trigger();
    EXPECT_FALSE(Checked("hide"));
    // Exactly one box, so the start itself met the same obstacle without complaint and only the
    // click reported it.
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Icon, QMessageBox::Critical);
    EXPECT_TRUE(boxes.Shown[0].Text.startsWith(
        QStringLiteral("Не удалось сохранить настройку «Запускаться в скрытом режиме»!\n\n")))
        << boxes.Shown[0].Text.toStdString();
    EXPECT_TRUE(boxes.Shown[0].Text.contains(services.Settings.UserConfigFolder));
}

TEST_F(SettingsMenu, AutostartClicksWriteTheUsersEntryAndTurnTheMark)
{
    QDir(UserAutostart()).removeRecursively();
    StartWindow();
    Item("auto")->trigger();
    EXPECT_TRUE(Checked("auto"));
    // The newlines on both sides pin the whole line, so the path must stand in quotes with nothing
    // after it.
    EXPECT_TRUE(ReadText(UserEntry()).contains("\nExec=\"" + services.ExecutablePath.toUtf8() + "\"\n"));
    Item("auto")->trigger();
    EXPECT_FALSE(Checked("auto"));
    // With no entry of the machine's to override, off simply deletes the user's file; no hidden
    // entry is left behind.
    EXPECT_FALSE(QFileInfo::exists(UserEntry()));
    EXPECT_FALSE(QFileInfo::exists(MachineEntry()));
    EXPECT_TRUE(boxes.Shown.empty());
}

TEST_F(SettingsMenu, AutostartOffOverTheMachinesEntryHidesItForThisUser)
{
    const QByteArray machine = "[Desktop Entry]\nType=Application\nName=Kelvora\nExec=/opt/kelvora\n";
    WriteText(MachineEntry(), machine);
    StartWindow();
    EXPECT_TRUE(Checked("auto"));
    Item("auto")->trigger();
    EXPECT_FALSE(Checked("auto"));
    // Deleting the user's file would not be enough here, since the machine's entry would still
    // start the program; a user entry of the same name with Hidden=true overrides it.
    EXPECT_TRUE(ReadText(UserEntry()).contains("\nHidden=true\n"));
    Item("auto")->trigger();
    EXPECT_TRUE(Checked("auto"));
    // On again writes a full entry for this executable; it does not just drop the hidden one and
    // fall back to the machine's, which starts /opt/kelvora.
    EXPECT_TRUE(ReadText(UserEntry()).contains("\nExec=\"" + services.ExecutablePath.toUtf8() + "\"\n"));
    EXPECT_EQ(ReadText(MachineEntry()), machine);
    EXPECT_TRUE(boxes.Shown.empty());
}

TEST_F(SettingsMenu, AutostartWithoutAUserFolderKeepsTheMarkAndSaysWhy)
{
    // The configuration folder cannot be made: a file stands in its place.
    QDir(services.Settings.UserConfigFolder).removeRecursively();
    WriteText(services.Settings.UserConfigFolder, "not a folder");
    StartWindow();
    Item("auto")->trigger();
    EXPECT_FALSE(Checked("auto"));
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Icon, QMessageBox::Critical);
    EXPECT_TRUE(boxes.Shown[0].Text.startsWith(QStringLiteral("Не удалось изменить автозагрузку!\n\n")))
        << boxes.Shown[0].Text.toStdString();
    EXPECT_TRUE(boxes.Shown[0].Text.contains(UserAutostart()));
    // The system's own reason closes the message: a path that runs through a plain file gives
    // ENOTDIR.
    EXPECT_TRUE(boxes.Shown[0].Text.endsWith(QString::fromLocal8Bit(std::strerror(ENOTDIR))))
        << boxes.Shown[0].Text.toStdString();
}

// As a user whose own autostart folder is closed to writing. Root is not
// stopped by folder permissions: then CTest runs this test again as "nobody".
TEST_F(SettingsMenu, AutostartInAReadOnlyUserFolderKeepsTheMarkAndSaysWhy)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "needs a user other than root; test_settings_menu_unprivileged runs it as nobody";
    // These arrays must live as long as the table below, which keeps only pointers into them.
    const QByteArray user = "[Desktop Entry]\nType=Application\nName=Kelvora\nExec=/opt/kelvora\n";
    const QByteArray machine = "[Desktop Entry]\nType=Application\nName=Kelvora\nExec=/opt/machine\n";
    // Off removes the user's entry; over the machine's, it replaces it.
    const struct {
        const char *Name;
        const char *User, *Machine;
    } cases[] = {
        {"the user's entry", user.constData(), nullptr},
        {"the machine's entry", nullptr, machine.constData()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // The recorder keeps its boxes from one case to the next, and the count of one below is
        // for this case alone.
        boxes.Shown.clear();
        QFile::remove(MachineEntry());
        // Works in the second round only because the first gave the folder its write permission
        // back at the end.
        QDir(UserAutostart()).removeRecursively();
        if (c.User)
            WriteText(UserEntry(), c.User);
        if (c.Machine)
            WriteText(MachineEntry(), c.Machine);
        // In the second case no user entry has been written, so the folder does not exist yet and
        // has to be made before its mode is set.
        ASSERT_TRUE(QDir().mkpath(UserAutostart()));
        // 0555 lets the folder be listed and its files read, so the mark still shows on, but
        // nothing in it can be created, removed or renamed.
        ASSERT_EQ(::chmod(QFile::encodeName(UserAutostart()).constData(), 0555), 0);
        StartWindow();
        EXPECT_TRUE(Checked("auto"));
        Item("auto")->trigger();
        EXPECT_TRUE(Checked("auto"));
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_TRUE(boxes.Shown[0].Text.startsWith(
            QStringLiteral("Не удалось изменить автозагрузку!\nНет прав на запись в вашу папку автозапуска.\n\n")))
            << boxes.Shown[0].Text.toStdString();
        EXPECT_TRUE(boxes.Shown[0].Text.contains(UserAutostart()));
        EXPECT_TRUE(boxes.Shown[0].Text.endsWith(QString::fromLocal8Bit(std::strerror(EACCES))))
            << boxes.Shown[0].Text.toStdString();
        // For a null pointer QByteArray is empty, and so is ReadText of a missing file, so one
        // comparison covers both an entry left untouched and one never made.
        EXPECT_EQ(ReadText(UserEntry()), QByteArray(c.User));
        EXPECT_EQ(ReadText(MachineEntry()), QByteArray(c.Machine));
        ::chmod(QFile::encodeName(UserAutostart()).constData(), 0755);
        window.reset();
    }
}

} // namespace
