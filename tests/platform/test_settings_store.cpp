// The settings store on temporary XDG folders: the user's file with hidden
// start and the system-wide autostart entry, read by the rules the settings
// were first kept by.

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
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kelvora;

namespace {

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FTemp.isValid());
        FLocations.UserConfigFolder = FTemp.filePath(QStringLiteral("home/.config"));
        FLocations.SystemConfigFolder = FTemp.filePath(QStringLiteral("etc/xdg"));
        ASSERT_TRUE(QDir().mkpath(FLocations.UserConfigFolder));
        ASSERT_TRUE(QDir().mkpath(Autostart()));
    }

    QString UserFile() const { return FLocations.UserConfigFolder + QStringLiteral("/Kelvora.conf"); }
    QString Autostart() const { return FLocations.SystemConfigFolder + QStringLiteral("/autostart"); }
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

    // The autostart folder is the system's: it is never made here.
    QDir(Autostart()).removeRecursively();
    const auto autostart = TSettingsStore(FLocations).SetAutostart(QStringLiteral("/x"));
    ASSERT_FALSE(autostart);
    EXPECT_EQ(autostart.Error().Os.Code, ENOENT);
    EXPECT_TRUE(autostart.Error().SystemText().contains(Autostart())) << autostart.Error().SystemText().toStdString();
    EXPECT_FALSE(QFileInfo(Autostart()).exists());
}

TEST_F(SettingsStoreTest, AutostartEntryOnAndOff)
{
    const QString program = FTemp.filePath(QStringLiteral("my programs/100% \"net\" $HOME\\kelvora"));
    TSettingsStore store(FLocations);
    EXPECT_EQ(store.Autostart(), QString());

    const auto written = store.SetAutostart(program);
    ASSERT_TRUE(written) << written.Error().SystemText().toStdString();
    EXPECT_EQ(Validate(Entry()), QString());
    EXPECT_EQ(store.Autostart(), program);
    const QByteArray on = ReadText(Entry());
    EXPECT_TRUE(on.contains("\nExec=\"" + FTemp.path().toUtf8()
                            + "/my programs/100%% \\\\\"net\\\\\" \\\\$HOME\\\\\\\\kelvora\"\n"))
        << on.constData();
    EXPECT_FALSE(on.contains("\nHidden="));
    // Every user's session reads the entry.
    EXPECT_TRUE(QFileInfo(Entry()).permissions() & QFile::ReadOther);

    ASSERT_TRUE(store.SetAutostart(QString()));
    EXPECT_TRUE(QFileInfo(Entry()).isFile()); // kept, turned off
    EXPECT_EQ(Validate(Entry()), QString());
    EXPECT_TRUE(ReadText(Entry()).contains("\nHidden=true\n"));
    EXPECT_EQ(store.Autostart(), QString());
    EXPECT_EQ(QDir(Autostart()).entryList(QDir::Files | QDir::Hidden), QStringList{"Kelvora.desktop"});
}

TEST_F(SettingsStoreTest, AutostartReadsEntriesOfOtherCopies)
{
    const struct {
        const char *Entry;
        QString Expected;
    } cases[] = {
        {"[Desktop Entry]\nType=Application\nName=Kelvora\nExec=/opt/other/kelvora\n", QStringLiteral("/opt/other/kelvora")},
        {"[Desktop Entry]\nExec=\"/opt/a b/kelvora\" --flag\n", QStringLiteral("/opt/a b/kelvora")},
        {"[Desktop Entry]\nExec=/opt/kelvora\nX-GNOME-Autostart-enabled=false\n", QString()},
        {"[Desktop Entry]\nExec=/opt/kelvora\nHidden=true\n", QString()},
        {"[Other Group]\nExec=/opt/kelvora\n", QString()},
    };
    TSettingsStore store(FLocations);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Entry);
        WriteText(Entry(), c.Entry);
        EXPECT_EQ(store.Autostart(), c.Expected);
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

TEST_F(SettingsStoreTest, UnwritableSystemFolderFailsTheWriteButReads)
{
    WriteText(Entry(), "[Desktop Entry]\nType=Application\nName=Kelvora\nExec=/opt/kelvora\n");
    // The machine's folders belong to the administrator; others may only read.
    for (QString dir = Autostart(); dir.startsWith(FTemp.path()); dir = QFileInfo(dir).path())
        ::chmod(QFile::encodeName(dir).constData(), 0755);
    ::chmod(QFile::encodeName(Entry()).constData(), 0644);
    const TSettingsLocations locations = FLocations;
    const int rc = RunAsUnprivileged([locations] {
        TSettingsStore store(locations);
        if (store.Autostart() != QStringLiteral("/opt/kelvora"))
            return 1;
        const auto written = store.SetAutostart(QString());
        if (written)
            return 3;
        if (written.Error().Message() != QStringLiteral("Failed to set data for 'Kelvora'")
            || written.Error().Os.Code != EACCES
            || !written.Error().SystemText().contains(locations.SystemConfigFolder + QStringLiteral("/autostart/")))
            return 4;
        return 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(ReadText(Entry()).contains("Exec=/opt/kelvora"));
}

} // namespace
