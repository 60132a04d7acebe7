// The autostart entries of the user and of the machine on temporary XDG
// folders, read as the session reads them and written as the user's own.

#include "platform/desktop/AutostartEntry.h"
#include "tests/fakes/QStringPrinter.h"
#include "tests/platform/SettingsFolders.h"

#include <cerrno>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kelvora;

namespace {

using AutostartEntryTest = SettingsFolders;

// Drives TAutostartEntry over desktop entry files in temporary folders: a test lays out the
// entries of the user and the machine, reads the effective program with Program, changes it with
// SetProgram and compares the files on disk. An empty program means autostart is off, both as a
// result and as an argument. The locations in FLocations are shared by the helpers that place the
// files and by the object under test, so both look at the same tree. Refused changes are checked
// for their message, errno and the path they name.
TEST_F(AutostartEntryTest, WritesFailWithTheRegistryMessageAndTheSystemsReason)
{
    // The configuration folder cannot be made: a file stands in its place.
    QDir(FLocations.UserConfigFolder).removeRecursively();
    // The path must be free before a plain file can take it. A file in a folder's place gives
    // ENOTDIR even to root, whom permission bits would not stop.
    WriteText(FLocations.UserConfigFolder, "not a folder");

    // Without folders there is no entry: autostart reads as off, nothing is written.
    TAutostartEntry none({});
    EXPECT_EQ(none.Program(), QString());
    EXPECT_EQ(none.SetProgram(QStringLiteral("/x")).Error().Message(),
              QStringLiteral("Failed to set data for 'Kelvora'"));

    // The user's autostart folder cannot be made either, whether the entry
    // starts the program or hides the machine's.
    TAutostartEntry autostart(FLocations);
    // The two rounds differ when turning off: alone there is nothing to remove and it succeeds,
    // but over a machine entry a hiding entry must be written, and that fails as turning on does.
    for (const bool machineEntry : {false, true}) {
        SCOPED_TRACE(machineEntry ? "over the machine's entry" : "alone");
        WriteOrRemove(MachineEntry(),
                      machineEntry ? "[Desktop Entry]\nType=Application\nName=Kelvora\nExec=/opt/kelvora\n" : nullptr);
        const auto on = autostart.SetProgram(QStringLiteral("/x"));
        ASSERT_FALSE(on);
        EXPECT_EQ(on.Error().Message(), QStringLiteral("Failed to set data for 'Kelvora'"));
        EXPECT_EQ(on.Error().Os.Code, ENOTDIR);
        EXPECT_TRUE(on.Error().SystemText().contains(FLocations.UserConfigFolder))
            << on.Error().SystemText().toStdString();
        const auto off = autostart.SetProgram(QString());
        if (machineEntry) {
            ASSERT_FALSE(off);
            EXPECT_EQ(off.Error().Os.Code, ENOTDIR);
        } else {
            EXPECT_TRUE(off); // there is no entry to remove
        }
    }
    // A failed change must not clear the obstacle out of its way.
    EXPECT_EQ(ReadText(FLocations.UserConfigFolder), "not a folder");
}

TEST_F(AutostartEntryTest, IsReadAsTheSessionWouldStartIt)
{
// A macro, because only string literals join with the text that follows them; a const char pointer
// would not.
#define ENTRY "[Desktop Entry]\nType=Application\nName=Kelvora\n"
    const char *machine = ENTRY "Exec=/opt/kelvora\n";
    const char *hidden = ENTRY "Hidden=true\n";
    // The desktop rows need a session that counts as both GNOME and ubuntu: OnlyShowIn=KDE;GNOME;
    // has to start the program and NotShowIn=ubuntu; has to stop it. The TryExec rows separate
    // three refusals: a missing file, a file without execute permission, and a folder, whose
    // execute bits do not make it a program.
    const struct {
        const char *Name;
        // Lookup goes in this order and the first entry found decides alone. A user entry with
        // Hidden=true therefore gives no program even when the machine's entry has a valid Exec.
        const char *User;  // entries of the user, of the first system folder and of /etc/xdg;
        const char *First; // nullptr: none
        const char *Machine;
        // The bare program path, without quotes or arguments: "/opt/a b/kelvora" --flag is
        // expected as /opt/a b/kelvora.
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
        {"another copy, quoted, with an argument", nullptr, nullptr,
         "[Desktop Entry]\nExec=\"/opt/a b/kelvora\" --flag\n", "/opt/a b/kelvora"},
        {"no Exec", nullptr, nullptr, ENTRY, ""},
        {"Exec of another group", nullptr, nullptr, "[Desktop Entry]\nName=Kelvora\n[Other Group]\nExec=/opt/kelvora\n",
         ""},
        {"GNOME's own switch", "[Desktop Entry]\nExec=/opt/kelvora\nX-GNOME-Autostart-enabled=false\n", nullptr,
         nullptr, ""},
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
    // One object serves all the cases, so Program has to follow the files as they change after its
    // construction.
    TAutostartEntry autostart(FLocations);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        WriteOrRemove(UserEntry(), c.User);
        // All three places are set in each round, so an entry from the previous case cannot decide
        // this one.
        WriteOrRemove(FLocations.SystemConfigFolders[0] + QStringLiteral("/autostart/Kelvora.desktop"), c.First);
        WriteOrRemove(MachineEntry(), c.Machine);
        EXPECT_EQ(autostart.Program(), QString::fromUtf8(c.Expected));
    }
}

TEST_F(AutostartEntryTest, ChangesOnlyTheUsersEntry)
{
    // The name holds the characters that need escaping in an Exec line: a space, a percent sign,
    // double quotes, a dollar sign and a backslash.
    const QString program = FTemp.filePath(QStringLiteral("my programs/100% \"net\" $HOME\\kelvora"));
    // Two layers of escaping add up here. Quoting puts a backslash before a quote, dollar or
    // backslash, and the string value then doubles each backslash: a quote is stored as two
    // backslashes and a quote, the single backslash as four. The percent sign is doubled because a
    // single one starts a field code. The newlines at both ends make the match cover the whole
    // line.
    const QByteArray exec =
        "\nExec=\"" + FTemp.path().toUtf8() + "/my programs/100%% \\\\\"net\\\\\" \\\\$HOME\\\\\\\\kelvora\"\n";
    const char *machineOn = "[Desktop Entry]\nType=Application\nName=Kelvora\nExec=/opt/kelvora\n";
    const char *machineOff = "[Desktop Entry]\nType=Application\nName=Kelvora\nHidden=true\n";
    const char *userOn = "[Desktop Entry]\nType=Application\nName=Kelvora\nExec=/opt/other/kelvora\n";
    const char *userOff = machineOff;
    // Turning off ends in None only when the machine has no entry. Otherwise the user's file must
    // stay and hide it, since removing the file would let the machine's entry take effect; a
    // machine entry that is itself hidden is treated the same way.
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
    // The umask can only be read by setting it, so it is set to 0 and put back at once.
    const mode_t umask = ::umask(0);
    ::umask(umask);
    TAutostartEntry autostart(FLocations);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Removing the whole folder makes SetProgram create it again in the rows where the user
        // has no entry, and clears what the previous case left.
        QDir(UserAutostart()).removeRecursively();
        WriteOrRemove(UserEntry(), c.User);
        WriteOrRemove(MachineEntry(), c.Machine);

        const auto written = autostart.SetProgram(c.TurnOn ? program : QString());
        ASSERT_TRUE(written) << written.Error().SystemText().toStdString();
        EXPECT_EQ(autostart.Program(), c.TurnOn ? program : QString());
        // A null pointer makes an empty QByteArray, so a machine entry that was absent has to read
        // as empty too.
        EXPECT_EQ(ReadText(MachineEntry()), QByteArray(c.Machine));
        // This folder comes before the machine's in the lookup, so a file created here by mistake
        // would override the machine's entry.
        EXPECT_FALSE(QFileInfo::exists(FLocations.SystemConfigFolders[0] + QStringLiteral("/autostart")));

        const QByteArray entry = ReadText(UserEntry());
        if (c.After == TUserEntry::None) {
            EXPECT_FALSE(QFileInfo::exists(UserEntry()));
            // The remaining checks need a file to read.
            continue;
        }
        EXPECT_EQ(Validate(UserEntry()), QString());
        if (c.After == TUserEntry::Starts) {
            EXPECT_TRUE(entry.contains(exec)) << entry.constData();
            // The leading newline ties the match to the start of a line. A Hidden=true left over
            // from the earlier entry would keep autostart off despite the new Exec.
            EXPECT_FALSE(entry.contains("\nHidden="));
        } else {
            EXPECT_TRUE(entry.contains("\nHidden=true\n")) << entry.constData();
            EXPECT_FALSE(entry.contains("\nExec="));
        }
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(UserEntry()).constData(), &st), 0);
        // The file's mode is exact, whatever the umask, while the folder's below follows it: with
        // umask 027 the file is still 0644 and the folder 0750.
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        ASSERT_EQ(::stat(QFile::encodeName(UserAutostart()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0755u & ~umask);
        // QDir::Hidden brings dot files into the list, so a leftover temporary file would be seen
        // under such a name as well.
        EXPECT_EQ(QDir(UserAutostart()).entryList(QDir::Files | QDir::Hidden), QStringList{"Kelvora.desktop"});
    }
}

TEST(DesktopExec, QuotesAndReadsBack)
{
    for (const QString &path : {QStringLiteral("/usr/bin/kelvora"), QStringLiteral("/a b/c%d/e\"f`g$h\\i"),
                                QStringLiteral("/tab\there/new\nline")}) {
        SCOPED_TRACE(path.toStdString());
        const QString exec = DesktopExecValue(path);
        // An entry's value ends at the line break, so a raw newline from the path would cut the
        // program's name short.
        EXPECT_FALSE(exec.contains(QLatin1Char('\n')));
        EXPECT_EQ(DesktopExecProgram(exec), path);
    }
}

// Runs body as the unprivileged user "nobody" in a child process when the
// test runs as root, whom folder permissions do not stop; returns its exit code.
template <typename Body> int RunAsUnprivileged(Body body)
{
    // An ordinary user is already held back by permissions, so the body runs in this process.
    if (::geteuid() != 0)
        return body();
    const pid_t child = ::fork();
    if (child == 0) {
        // The order matters: once setuid has given up root, the groups can no longer be changed.
        // Clearing the supplementary groups keeps root's from granting access.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // 100 for a failed change of user and 101 for a child that did not exit normally lie outside
    // the codes 0 to 4 of the body used below.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

TEST_F(AutostartEntryTest, ReadOnlyUserFolderFailsTheChangeAndSaysWhy)
{
    const QByteArray entry = "[Desktop Entry]\nType=Application\nName=Kelvora\nExec=/opt/kelvora\n";
    WriteOrRemove(UserEntry(), entry.constData());
    // Everyone may pass through the temporary folders, but the user's
    // autostart folder is closed to writing.
    for (const QString &leaf : {UserAutostart(), MachineAutostart(), FLocations.SystemConfigFolders[0]}) {
        for (QString dir = leaf; dir.startsWith(FTemp.path()); dir = QFileInfo(dir).path())
            ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0755), 0);
    }
    // This follows the loop, which has just set the same folder to 0755. Creating, renaming or
    // removing an entry needs write permission on the folder, so 0555 blocks all of these while
    // reading still works.
    ASSERT_EQ(::chmod(QFile::encodeName(UserAutostart()).constData(), 0555), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(UserEntry()).constData(), 0644), 0);

    // Off removes the entry, or over a machine-wide entry replaces it; on
    // replaces it. Each is refused with the system's reason.
    for (const bool machineEntry : {false, true}) {
        SCOPED_TRACE(machineEntry ? "over the machine's entry" : "alone");
        WriteOrRemove(MachineEntry(),
                      machineEntry ? "[Desktop Entry]\nType=Application\nName=Kelvora\nExec=/opt/machine\n" : nullptr);
        if (machineEntry) {
            // The entry was written by the test's own user, and the unprivileged one must be able
            // to read it whatever the umask was.
            ASSERT_EQ(::chmod(QFile::encodeName(MachineEntry()).constData(), 0644), 0);
        }
        const TSettingsLocations locations = FLocations;
        const QString folder = UserAutostart();
        // A failed expectation inside a forked child would not reach the parent's test result, so
        // each check has its own code: 1 the entry was not read, 2 a change succeeded, 3 the error
        // was wrong, 4 the entry reads differently after the refusals.
        const int rc = RunAsUnprivileged([locations, folder] {
            TAutostartEntry autostart(locations);
            if (autostart.Program() != QStringLiteral("/opt/kelvora"))
                return 1;
            for (const QString &program : {QString(), QStringLiteral("/opt/other")}) {
                const auto written = autostart.SetProgram(program);
                if (written)
                    return 2;
                if (written.Error().Message() != QStringLiteral("Failed to set data for 'Kelvora'")
                    || written.Error().Os.Code != EACCES || !written.Error().SystemText().contains(folder)
                    || !written.Error().SystemText().endsWith(QString::fromStdString(ErrnoText(EACCES))))
                    return 3;
            }
            return autostart.Program() == QStringLiteral("/opt/kelvora") ? 0 : 4;
        });
        EXPECT_EQ(rc, 0);
        // Read again by the parent, byte for byte, which also catches a change that Program would
        // not show.
        EXPECT_EQ(ReadText(UserEntry()), entry);
    }
    ::chmod(QFile::encodeName(UserAutostart()).constData(), 0755);
}

} // namespace
