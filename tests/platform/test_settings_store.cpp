// The settings store on temporary XDG folders laid out as Ubuntu has them:
// the user's file with hidden start, and the autostart entries of the user
// and of the machine, read as the session reads them.

#include "QStringPrinter.h"
#include "SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <grp.h>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace kelvora;

namespace {

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FTemp.isValid());
        FLocations.UserConfigFolder = FTemp.filePath(QStringLiteral("home/.config"));
        // The first system folder has no autostart folder of its own.
        FLocations.SystemConfigFolders = {FTemp.filePath(QStringLiteral("etc/xdg/xdg-ubuntu")),
                                          FTemp.filePath(QStringLiteral("etc/xdg"))};
        FLocations.CurrentDesktops = {QStringLiteral("ubuntu"), QStringLiteral("GNOME")};
        ASSERT_TRUE(QDir().mkpath(FLocations.UserConfigFolder));
        ASSERT_TRUE(QDir().mkpath(FLocations.SystemConfigFolders[0]));
        ASSERT_TRUE(QDir().mkpath(MachineAutostart()));
    }

    QString UserFile() const { return FLocations.UserConfigFolder + QStringLiteral("/Kelvora.conf"); }
    QString UserAutostart() const { return FLocations.UserConfigFolder + QStringLiteral("/autostart"); }
    QString UserEntry() const { return UserAutostart() + QStringLiteral("/Kelvora.desktop"); }
    QString MachineAutostart() const { return FLocations.SystemConfigFolders[1] + QStringLiteral("/autostart"); }
    QString MachineEntry() const { return MachineAutostart() + QStringLiteral("/Kelvora.desktop"); }
    static QFile::Permissions Mode(const QString &path) { return QFileInfo(path).permissions(); }
    static void WriteOrRemove(const QString &path, const char *text)
    {
        QFile::remove(path);
        if (text) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
            WriteText(path, text);
        }
    }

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
    // desktop-file-validate's verdict: empty when the entry is valid.
    static QString Validate(const QString &path)
    {
        QProcess validate;
        validate.start(QStringLiteral("desktop-file-validate"), {path});
        if (!validate.waitForFinished(20000))
            return QStringLiteral("desktop-file-validate did not run");
        const QString output = QString::fromUtf8(validate.readAll());
        return validate.exitCode() == 0 && output.trimmed().isEmpty() ? QString() : output;
    }

    QTemporaryDir FTemp;
    TSettingsLocations FLocations;
};

struct TReadCase {
    const char *Name;
    const char *File; // nullptr: no file at all
    bool On;
    bool InvalidType;
};

TEST_F(SettingsStoreTest, HiddenStartIsReadByTheRegistryRules)
{
    const TReadCase cases[] = {
        {"yes", "\"hide\"=\"yes\"\n", true, false},
        {"capital Yes", "\"hide\"=\"Yes\"\n", false, false},
        {"no", "\"hide\"=\"no\"\n", false, false},
        {"other text", "\"hide\"=\"yes please\"\n", false, false},
        {"name in another case", "\"HIDE\"=\"yes\"\n", true, false},
        {"expandable string", "\"hide\"=expand:\"yes\"\n", true, false},
        {"escapes", "\"hide\"=\"y\\x65s\"\n", true, false},
        {"escaped quotes", "\"hide\"=\"\\\"yes\\\"\"\n", false, false},
        {"the first of two values", "\"hide\"=\"no\"\n\"hide\"=\"yes\"\n", false, false},
        {"missing value", "\"other\"=\"yes\"\n", false, false},
        {"missing file", nullptr, false, false},
        {"number", "\"hide\"=dword:00000001\n", false, true},
        {"binary", "\"hide\"=hex:79,65,73\n", false, true},
        {"unclosed string", "\"hide\"=\"yes\n", false, true},
        {"lines that hold no value", "; a comment\ngarbage\n\"hide\"=\"yes\"\n", true, false},
    };
    for (const TReadCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QFile::remove(UserFile());
        if (c.File)
            WriteText(UserFile(), c.File);
        const auto on = TSettingsStore(FLocations).HiddenStart();
        ASSERT_EQ(on.Ok(), !c.InvalidType);
        if (on) {
            EXPECT_EQ(*on, c.On);
        } else {
            EXPECT_EQ(on.Error().Kind, TSettingsFailure::InvalidDataType);
            EXPECT_EQ(on.Error().Message(), QStringLiteral("Invalid data type for 'hide'"));
        }
    }
}

TEST_F(SettingsStoreTest, TextfileFolderIsTheStringBesideHiddenStart)
{
    const struct {
        const char *Name;
        const char *File; // nullptr: no file at all
        QString Folder;
        bool InvalidType;
    } cases[] = {
        {"beside hide", "\"hide\"=\"yes\"\n\"textfile-dir\"=\"/var/lib/node/textfile\"\n", "/var/lib/node/textfile", false},
        {"escaped", "\"textfile-dir\"=\"/srv/a \\\"b\\\"\"\n", "/srv/a \"b\"", false},
        {"missing value", "\"hide\"=\"yes\"\n", "", false},
        {"missing file", nullptr, "", false},
        {"number", "\"textfile-dir\"=dword:00000001\n", "", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QFile::remove(UserFile());
        if (c.File)
            WriteText(UserFile(), c.File);
        const auto folder = TSettingsStore(FLocations).TextfileFolder();
        ASSERT_EQ(folder.Ok(), !c.InvalidType);
        if (folder)
            EXPECT_EQ(*folder, c.Folder);
        else
            EXPECT_EQ(folder.Error().Message(), QStringLiteral("Invalid data type for 'textfile-dir'"));
    }
}

TEST_F(SettingsStoreTest, HiddenStartWriteMakesTheFileOnlyTheUserReads)
{
    QDir(FLocations.UserConfigFolder).removeRecursively();
    TSettingsStore store(FLocations);
    ASSERT_TRUE(store.SetHiddenStart(true));
    EXPECT_EQ(store.HiddenStart().Value(), true);
    EXPECT_TRUE(ReadText(UserFile()).contains("\"hide\"=\"yes\"\n"));
    ASSERT_TRUE(store.SetHiddenStart(false));
    EXPECT_EQ(store.HiddenStart().Value(), false);
    EXPECT_TRUE(ReadText(UserFile()).contains("\"hide\"=\"no\"\n"));
    // Only the user reads the user's settings; no temporary file is left.
    EXPECT_EQ(QFileInfo(UserFile()).permissions() & (QFile::ReadOther | QFile::WriteOther), 0);
    EXPECT_EQ(QDir(FLocations.UserConfigFolder).entryList(QDir::Files | QDir::Hidden), QStringList{"Kelvora.conf"});
}

TEST_F(SettingsStoreTest, WritingReplacesOneValueAndKeepsTheRest)
{
    WriteText(UserFile(), "; hand-written note\n\"Hide\"=\"no\"\n\"count\"=dword:00000002\n\"hide\"=\"x\"\n");
    ASSERT_TRUE(TSettingsStore(FLocations).SetHiddenStart(true));
    EXPECT_EQ(ReadText(UserFile()), "; hand-written note\n\"hide\"=\"yes\"\n\"count\"=dword:00000002\n\"hide\"=\"x\"\n");
}

TEST_F(SettingsStoreTest, WritesFailWithTheRegistryMessageAndTheSystemsReason)
{
    // The configuration folder cannot be made: a file stands in its place.
    QDir(FLocations.UserConfigFolder).removeRecursively();
    WriteText(FLocations.UserConfigFolder, "not a folder");
    const auto written = TSettingsStore(FLocations).SetHiddenStart(true);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.Error().Kind, TSettingsFailure::WriteFailed);
    EXPECT_EQ(written.Error().Message(), QStringLiteral("Failed to set data for 'hide'"));
    EXPECT_EQ(written.Error().Os.Code, ENOTDIR);
    EXPECT_TRUE(written.Error().SystemText().contains(FLocations.UserConfigFolder)) << written.Error().SystemText().toStdString();
    EXPECT_EQ(ReadText(FLocations.UserConfigFolder), "not a folder");

    // Without folders there is no store: everything reads as off, nothing is written.
    TSettingsStore none({});
    EXPECT_EQ(none.HiddenStart().Value(), false);
    EXPECT_EQ(none.Autostart(), QString());
    EXPECT_FALSE(none.SetHiddenStart(true));
    EXPECT_EQ(none.SetAutostart(QStringLiteral("/x")).Error().Message(), QStringLiteral("Failed to set data for 'Kelvora'"));

    // The user's autostart folder cannot be made either, whether the entry
    // starts the program or hides the machine's.
    TSettingsStore store(FLocations);
    for (const bool machineEntry : {false, true}) {
        SCOPED_TRACE(machineEntry ? "over the machine's entry" : "alone");
        WriteOrRemove(MachineEntry(), machineEntry ? "[Desktop Entry]\nType=Application\nName=Kelvora\nExec=/opt/kelvora\n"
                                                   : nullptr);
        const auto on = store.SetAutostart(QStringLiteral("/x"));
        ASSERT_FALSE(on);
        EXPECT_EQ(on.Error().Message(), QStringLiteral("Failed to set data for 'Kelvora'"));
        EXPECT_EQ(on.Error().Os.Code, ENOTDIR);
        EXPECT_TRUE(on.Error().SystemText().contains(FLocations.UserConfigFolder)) << on.Error().SystemText().toStdString();
        const auto off = store.SetAutostart(QString());
        if (machineEntry) {
            ASSERT_FALSE(off);
            EXPECT_EQ(off.Error().Os.Code, ENOTDIR);
        } else {
            EXPECT_TRUE(off); // there is no entry to remove
        }
    }
    EXPECT_EQ(ReadText(FLocations.UserConfigFolder), "not a folder");
}

TEST_F(SettingsStoreTest, AutostartIsReadAsTheSessionWouldStartIt)
{
#define ENTRY "[Desktop Entry]\nType=Application\nName=Kelvora\n"
    const char *machine = ENTRY "Exec=/opt/kelvora\n";
    const char *hidden = ENTRY "Hidden=true\n";
    const struct {
        const char *Name;
        const char *User;    // entries of the user, of the first system folder and of /etc/xdg;
        const char *First;   // nullptr: none
        const char *Machine;
        const char *Expected;
    } cases[] = {
        {"nothing", nullptr, nullptr, nullptr, ""},
        {"the machine's, after a folder without autostart", nullptr, nullptr, machine, "/opt/kelvora"},
        {"the user's own", ENTRY "Exec=/home/u/kelvora\n", nullptr, nullptr, "/home/u/kelvora"},
        {"the user's wins over the machine's", ENTRY "Exec=/home/u/kelvora\n", nullptr, machine, "/home/u/kelvora"},
        {"the user's hides the machine's", hidden, nullptr, machine, ""},
        {"the user's is on over the machine's hidden one", ENTRY "Exec=/home/u/kelvora\n", nullptr, hidden,
         "/home/u/kelvora"},
        {"the first system folder wins", nullptr, ENTRY "Exec=/opt/first\n", machine, "/opt/first"},
        {"the first system folder's hides the next", nullptr, hidden, machine, ""},
        {"Hidden=true beside Exec", ENTRY "Exec=/home/u/kelvora\nHidden=true\n", nullptr, machine, ""},
        {"Hidden=false", nullptr, nullptr, ENTRY "Exec=/opt/kelvora\nHidden=false\n", "/opt/kelvora"},
        {"another copy, quoted, with an argument", nullptr, nullptr, "[Desktop Entry]\nExec=\"/opt/a b/kelvora\" --flag\n",
         "/opt/a b/kelvora"},
        {"no Exec", nullptr, nullptr, ENTRY, ""},
        {"Exec of another group", nullptr, nullptr, "[Desktop Entry]\nName=Kelvora\n[Other Group]\nExec=/opt/kelvora\n", ""},
        {"GNOME's own switch", "[Desktop Entry]\nExec=/opt/kelvora\nX-GNOME-Autostart-enabled=false\n", nullptr, nullptr, ""},
        {"only in this desktop", nullptr, nullptr, ENTRY "Exec=/opt/kelvora\nOnlyShowIn=KDE;GNOME;\n", "/opt/kelvora"},
        {"only in other desktops", nullptr, nullptr, ENTRY "Exec=/opt/kelvora\nOnlyShowIn=KDE;XFCE;\n", ""},
        {"not in this desktop", nullptr, nullptr, ENTRY "Exec=/opt/kelvora\nNotShowIn=ubuntu;\n", ""},
        {"not in other desktops", nullptr, nullptr, ENTRY "Exec=/opt/kelvora\nNotShowIn=KDE;\n", "/opt/kelvora"},
        {"TryExec found in PATH", nullptr, nullptr, ENTRY "Exec=/opt/kelvora\nTryExec=sh\n", "/opt/kelvora"},
        {"TryExec missing", nullptr, nullptr, ENTRY "Exec=/opt/kelvora\nTryExec=/nonexistent/kelvora\n", ""},
        {"TryExec not executable", nullptr, nullptr, ENTRY "Exec=/opt/kelvora\nTryExec=/etc/passwd\n", ""},
        {"TryExec names a folder", nullptr, nullptr, ENTRY "Exec=/opt/kelvora\nTryExec=/etc\n", ""},
    };
#undef ENTRY
    TSettingsStore store(FLocations);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        WriteOrRemove(UserEntry(), c.User);
        WriteOrRemove(FLocations.SystemConfigFolders[0] + QStringLiteral("/autostart/Kelvora.desktop"), c.First);
        WriteOrRemove(MachineEntry(), c.Machine);
        EXPECT_EQ(store.Autostart(), QString::fromUtf8(c.Expected));
    }
}

TEST_F(SettingsStoreTest, AutostartChangesOnlyTheUsersEntry)
{
    const QString program = FTemp.filePath(QStringLiteral("my programs/100% \"net\" $HOME\\kelvora"));
    const QByteArray exec = "\nExec=\"" + FTemp.path().toUtf8() + "/my programs/100%% \\\\\"net\\\\\" \\\\$HOME\\\\\\\\kelvora\"\n";
    const char *machineOn = "[Desktop Entry]\nType=Application\nName=Kelvora\nExec=/opt/kelvora\n";
    const char *machineOff = "[Desktop Entry]\nType=Application\nName=Kelvora\nHidden=true\n";
    const char *userOn = "[Desktop Entry]\nType=Application\nName=Kelvora\nExec=/opt/other/kelvora\n";
    const char *userOff = machineOff;
    enum class TUserEntry { None, Starts, Hides };
    const struct {
        const char *Name;
        const char *Machine, *User; // before; nullptr: none
        bool TurnOn;
        TUserEntry After;
    } cases[] = {
        {"on", nullptr, nullptr, true, TUserEntry::Starts},
        {"on instead of another copy", nullptr, userOn, true, TUserEntry::Starts},
        {"on over the machine's, hidden by the user", machineOn, userOff, true, TUserEntry::Starts},
        {"off removes the user's entry", nullptr, userOn, false, TUserEntry::None},
        {"off with nothing stored", nullptr, nullptr, false, TUserEntry::None},
        {"off over the machine's", machineOn, nullptr, false, TUserEntry::Hides},
        {"off over the machine's and the user's", machineOn, userOn, false, TUserEntry::Hides},
        {"off over the machine's hidden one", machineOff, nullptr, false, TUserEntry::Hides},
    };
    const mode_t umask = ::umask(0);
    ::umask(umask);
    TSettingsStore store(FLocations);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QDir(UserAutostart()).removeRecursively();
        WriteOrRemove(UserEntry(), c.User);
        WriteOrRemove(MachineEntry(), c.Machine);

        const auto written = store.SetAutostart(c.TurnOn ? program : QString());
        ASSERT_TRUE(written) << written.Error().SystemText().toStdString();
        EXPECT_EQ(store.Autostart(), c.TurnOn ? program : QString());
        EXPECT_EQ(ReadText(MachineEntry()), QByteArray(c.Machine));
        EXPECT_FALSE(QFileInfo::exists(FLocations.SystemConfigFolders[0] + QStringLiteral("/autostart")));

        const QByteArray entry = ReadText(UserEntry());
        if (c.After == TUserEntry::None) {
            EXPECT_FALSE(QFileInfo::exists(UserEntry()));
            continue;
        }
        EXPECT_EQ(Validate(UserEntry()), QString());
        if (c.After == TUserEntry::Starts) {
            EXPECT_TRUE(entry.contains(exec)) << entry.constData();
            EXPECT_FALSE(entry.contains("\nHidden="));
        } else {
            EXPECT_TRUE(entry.contains("\nHidden=true\n")) << entry.constData();
            EXPECT_FALSE(entry.contains("\nExec="));
        }
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(UserEntry()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        ASSERT_EQ(::stat(QFile::encodeName(UserAutostart()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0755u & ~umask);
        EXPECT_EQ(QDir(UserAutostart()).entryList(QDir::Files | QDir::Hidden), QStringList{"Kelvora.desktop"});
    }
}

TEST(DesktopExec, QuotesAndReadsBack)
{
    for (const QString &path : {QStringLiteral("/usr/bin/kelvora"), QStringLiteral("/a b/c%d/e\"f`g$h\\i"),
                                QStringLiteral("/tab\there/new\nline")}) {
        SCOPED_TRACE(path.toStdString());
        const QString exec = DesktopExecValue(path);
        EXPECT_FALSE(exec.contains(QLatin1Char('\n')));
        EXPECT_EQ(DesktopExecProgram(exec), path);
    }
}

TEST(SettingsLocations, FollowTheBaseDirectoryRules)
{
    const struct {
        const char *ConfigHome, *ConfigDirs, *Desktop; // nullptr: unset
        QString User;
        QStringList System, Desktops;
    } cases[] = {
        {"/home/u/.cfg", "/etc/xdg/xdg-ubuntu:/etc/xdg", "ubuntu:GNOME", "/home/u/.cfg",
         {"/etc/xdg/xdg-ubuntu", "/etc/xdg"}, {"ubuntu", "GNOME"}},
        {nullptr, nullptr, nullptr, "/home/u/.config", {"/etc/xdg"}, {}},
        {"", "", "", "/home/u/.config", {"/etc/xdg"}, {}},
        // Relative folders are ignored.
        {"cfg", "xdg:/opt/xdg::", "KDE", "/home/u/.config", {"/opt/xdg"}, {"KDE"}},
        {nullptr, "xdg", nullptr, "/home/u/.config", {"/etc/xdg"}, {}},
    };
    const char *names[] = {"HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_CURRENT_DESKTOP"};
    std::vector<std::optional<QByteArray>> saved;
    for (const char *name : names)
        saved.push_back(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ConfigDirs ? c.ConfigDirs : "(unset)");
        qputenv("HOME", "/home/u");
        const char *values[] = {c.ConfigHome, c.ConfigDirs, c.Desktop};
        for (int i = 0; i < 3; ++i) {
            if (values[i])
                qputenv(names[i + 1], values[i]);
            else
                qunsetenv(names[i + 1]);
        }
        const TSettingsLocations locations = TSettingsLocations::FromEnvironment();
        EXPECT_EQ(locations.UserConfigFolder, c.User);
        EXPECT_EQ(locations.SystemConfigFolders, c.System);
        EXPECT_EQ(locations.CurrentDesktops, c.Desktops);
    }
    for (size_t i = 0; i < saved.size(); ++i) {
        if (saved[i])
            qputenv(names[i], *saved[i]);
        else
            qunsetenv(names[i]);
    }
}

// Runs body as the unprivileged user "nobody" in a child process when the
// test runs as root, whom folder permissions do not stop; returns its exit code.
template <typename Body>
int RunAsUnprivileged(Body body)
{
    if (::geteuid() != 0)
        return body();
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

TEST_F(SettingsStoreTest, ReadOnlyUserFolderFailsTheChangeAndSaysWhy)
{
    const QByteArray entry = "[Desktop Entry]\nType=Application\nName=Kelvora\nExec=/opt/kelvora\n";
    WriteOrRemove(UserEntry(), entry.constData());
    // Everyone may pass through the temporary folders, but the user's
    // autostart folder is closed to writing.
    for (const QString &leaf : {UserAutostart(), MachineAutostart(), FLocations.SystemConfigFolders[0]}) {
        for (QString dir = leaf; dir.startsWith(FTemp.path()); dir = QFileInfo(dir).path())
            ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0755), 0);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(UserAutostart()).constData(), 0555), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(UserEntry()).constData(), 0644), 0);

    // Off removes the entry, or over a machine-wide entry replaces it; on
    // replaces it. Each is refused with the system's reason.
    for (const bool machineEntry : {false, true}) {
        SCOPED_TRACE(machineEntry ? "over the machine's entry" : "alone");
        WriteOrRemove(MachineEntry(), machineEntry ? "[Desktop Entry]\nType=Application\nName=Kelvora\nExec=/opt/machine\n"
                                                   : nullptr);
        if (machineEntry) {
            ASSERT_EQ(::chmod(QFile::encodeName(MachineEntry()).constData(), 0644), 0);
        }
        const TSettingsLocations locations = FLocations;
        const QString folder = UserAutostart();
        const int rc = RunAsUnprivileged([locations, folder] {
            TSettingsStore store(locations);
            if (store.Autostart() != QStringLiteral("/opt/kelvora"))
                return 1;
            for (const QString &program : {QString(), QStringLiteral("/opt/other")}) {
                const auto written = store.SetAutostart(program);
                if (written)
                    return 2;
                if (written.Error().Message() != QStringLiteral("Failed to set data for 'Kelvora'")
                    || written.Error().Os.Code != EACCES || !written.Error().SystemText().contains(folder)
                    || !written.Error().SystemText().endsWith(QString::fromStdString(ErrnoText(EACCES))))
                    return 3;
            }
            return store.Autostart() == QStringLiteral("/opt/kelvora") ? 0 : 4;
        });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(ReadText(UserEntry()), entry);
    }
    ::chmod(QFile::encodeName(UserAutostart()).constData(), 0755);
}

} // namespace
