// The settings store on temporary XDG folders: the user's key file and the
// system-wide autostart entry, read and written with registry semantics.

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

const QString kRunKey = QLatin1String(TSettingsStore::RunKey);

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

    std::optional<QString> ReadUserValue(const QString &name)
    {
        TSettingsStore store(FLocations);
        store.OpenKeyReadOnly(QStringLiteral("Software\\Kelvora"));
        return store.ReadString(name);
    }

    QTemporaryDir FTemp;
    TSettingsLocations FLocations;
};

struct TReadCase {
    const char *Name;
    const char *File; // nullptr: no key at all
    const char *Value;
    std::optional<QString> Expected;
    const char *Error;
};

TEST_F(SettingsStoreTest, ReadsUserValuesByTheRegistryRules)
{
    const TReadCase cases[] = {
        {"yes", "\"hide\"=\"yes\"\n", "hide", QStringLiteral("yes"), ""},
        {"capital Yes kept as it is", "\"hide\"=\"Yes\"\n", "hide", QStringLiteral("Yes"), ""},
        {"no", "\"hide\"=\"no\"\n", "hide", QStringLiteral("no"), ""},
        {"name in another case", "\"HIDE\"=\"yes\"\n", "hide", QStringLiteral("yes"), ""},
        {"expandable string", "\"hide\"=expand:\"yes\"\n", "hide", QStringLiteral("yes"), ""},
        {"escapes", "\"hide\"=\"a\\\"b\\\\c\\nd\"\n", "hide", QStringLiteral("a\"b\\c\nd"), ""},
        {"missing value", "\"other\"=\"yes\"\n", "hide", QString(), ""},
        {"missing key", nullptr, "hide", QString(), ""},
        {"number", "\"hide\"=dword:00000001\n", "hide", std::nullopt, "Invalid data type for 'hide'"},
        {"binary", "\"hide\"=hex:79,65,73\n", "hide", std::nullopt, "Invalid data type for 'hide'"},
        {"unclosed string", "\"hide\"=\"yes\n", "hide", std::nullopt, "Invalid data type for 'hide'"},
        {"lines that hold no value", "; a comment\ngarbage\n\"hide\"=\"yes\"\n", "hide", QStringLiteral("yes"), ""},
    };
    for (const TReadCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QFile::remove(UserFile());
        if (c.File)
            WriteText(UserFile(), c.File);
        TSettingsStore store(FLocations);
        EXPECT_EQ(store.OpenKeyReadOnly(QStringLiteral("Software\\Kelvora")), c.File != nullptr);
        const std::optional<QString> value = store.ReadString(QString::fromLatin1(c.Value));
        EXPECT_EQ(value, c.Expected);
        if (!c.Expected) {
            EXPECT_EQ(store.LastError(), QString::fromLatin1(c.Error));
        }
    }
}

TEST_F(SettingsStoreTest, OpeningWithCreateMakesTheKeyAndWritesAtOnce)
{
    QDir(FLocations.UserConfigFolder).removeRecursively();
    TSettingsStore store(FLocations);
    EXPECT_FALSE(store.OpenKey(QStringLiteral("\\Software\\Kelvora"), false));
    EXPECT_EQ(store.LastErrno(), ENOENT);
    ASSERT_TRUE(store.OpenKey(QStringLiteral("\\Software\\Kelvora"), true));
    EXPECT_EQ(store.CurrentPath(), QStringLiteral("Software\\Kelvora"));
    ASSERT_TRUE(store.WriteString(QStringLiteral("hide"), QStringLiteral("yes")));
    store.CloseKey();

    EXPECT_EQ(ReadUserValue(QStringLiteral("hide")), QStringLiteral("yes"));
    EXPECT_TRUE(ReadText(UserFile()).contains("\"hide\"=\"yes\"\n"));
    // Only the user reads the user's settings; no temporary file is left.
    EXPECT_EQ(QFileInfo(UserFile()).permissions() & (QFile::ReadOther | QFile::WriteOther), 0);
    EXPECT_EQ(QDir(FLocations.UserConfigFolder).entryList(QDir::Files | QDir::Hidden), QStringList{"Kelvora.conf"});
}

TEST_F(SettingsStoreTest, WritingReplacesOneValueAndKeepsTheRest)
{
    WriteText(UserFile(), "; hand-written note\n\"Hide\"=\"no\"\n\"count\"=dword:00000002\n");
    TSettingsStore store(FLocations);
    ASSERT_TRUE(store.OpenKey(QStringLiteral("Software\\Kelvora"), false));
    ASSERT_TRUE(store.WriteString(QStringLiteral("hide"), QStringLiteral("say \"yes\"")));
    ASSERT_TRUE(store.WriteString(QStringLiteral("new"), QString()));
    EXPECT_EQ(ReadText(UserFile()),
              "; hand-written note\n\"hide\"=\"say \\\"yes\\\"\"\n\"count\"=dword:00000002\n\"new\"=\"\"\n");
    EXPECT_EQ(store.ReadString(QStringLiteral("hide")), QStringLiteral("say \"yes\""));
    EXPECT_EQ(store.ReadString(QStringLiteral("new")), QString());
}

TEST_F(SettingsStoreTest, KeyPathsFollowTheOpenKeyAndTheRoot)
{
    TSettingsStore store(FLocations);
    EXPECT_EQ(store.RootKey(), TRegistryRoot::CurrentUser);
    ASSERT_TRUE(store.OpenKey(QStringLiteral("Software"), false) == false); // holds no values here
    ASSERT_TRUE(store.OpenKey(QStringLiteral("Software\\Kelvora"), true));
    // Without a backslash the path goes below the open key.
    ASSERT_TRUE(store.OpenKey(QStringLiteral("Sub"), true));
    EXPECT_EQ(store.CurrentPath(), QStringLiteral("Software\\Kelvora\\Sub"));
    EXPECT_TRUE(QFileInfo(FLocations.UserConfigFolder + QStringLiteral("/Kelvora/Sub.conf")).isFile());
    // With one it goes from the root.
    ASSERT_TRUE(store.OpenKey(QStringLiteral("\\Software\\Kelvora"), false));
    EXPECT_EQ(store.CurrentPath(), QStringLiteral("Software\\Kelvora"));
    // Nothing leaves the configuration folder.
    EXPECT_FALSE(store.OpenKey(QStringLiteral("\\Software\\..\\..\\etc"), true));
    EXPECT_FALSE(store.OpenKey(QStringLiteral("\\System\\Kelvora"), true));
    store.SetRootKey(TRegistryRoot::LocalMachine);
    EXPECT_FALSE(store.HasOpenKey());
    EXPECT_FALSE(store.OpenKey(QStringLiteral("Software\\Kelvora"), true));
    EXPECT_TRUE(store.OpenKey(kRunKey.toLower(), false));
}

TEST_F(SettingsStoreTest, WritesFailWithTheRegistryMessage)
{
    TSettingsStore store(FLocations);
    EXPECT_FALSE(store.WriteString(QStringLiteral("hide"), QStringLiteral("yes")));
    EXPECT_EQ(store.LastError(), QStringLiteral("Failed to set data for 'hide'"));
    WriteText(UserFile(), "");
    ASSERT_TRUE(store.OpenKeyReadOnly(QStringLiteral("Software\\Kelvora")));
    EXPECT_FALSE(store.WriteString(QStringLiteral("hide"), QStringLiteral("yes")));
    EXPECT_EQ(store.LastError(), QStringLiteral("Failed to set data for 'hide'"));
    EXPECT_EQ(ReadText(UserFile()), QByteArray());
    // No key open reads as the empty string.
    store.CloseKey();
    EXPECT_EQ(store.ReadString(QStringLiteral("hide")), QString());
}

TEST_F(SettingsStoreTest, AutostartEntryOnAndOff)
{
    const QString program = FTemp.filePath(QStringLiteral("my programs/100% \"net\" $HOME\\kelvora"));
    TSettingsStore store(FLocations);
    store.SetRootKey(TRegistryRoot::LocalMachine);
    ASSERT_TRUE(store.OpenKey(kRunKey, false));
    EXPECT_EQ(store.ReadString(QStringLiteral("Kelvora")), QString());

    ASSERT_TRUE(store.WriteString(QStringLiteral("Kelvora"), program)) << store.LastSystemError().toStdString();
    EXPECT_EQ(Validate(Entry()), QString());
    EXPECT_EQ(store.ReadString(QStringLiteral("Kelvora")), program);
    const QByteArray on = ReadText(Entry());
    EXPECT_TRUE(on.contains("\nExec=\"" + FTemp.path().toUtf8()
                            + "/my programs/100%% \\\\\"net\\\\\" \\\\$HOME\\\\\\\\kelvora\"\n"))
        << on.constData();
    EXPECT_FALSE(on.contains("\nHidden="));
    // Every user's session reads the entry.
    EXPECT_TRUE(QFileInfo(Entry()).permissions() & QFile::ReadOther);

    ASSERT_TRUE(store.WriteString(QStringLiteral("Kelvora"), QString()));
    EXPECT_TRUE(QFileInfo(Entry()).isFile()); // kept, turned off
    EXPECT_EQ(Validate(Entry()), QString());
    EXPECT_TRUE(ReadText(Entry()).contains("\nHidden=true\n"));
    EXPECT_EQ(store.ReadString(QStringLiteral("Kelvora")), QString());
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
    store.SetRootKey(TRegistryRoot::LocalMachine);
    ASSERT_TRUE(store.OpenKeyReadOnly(kRunKey));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Entry);
        WriteText(Entry(), c.Entry);
        EXPECT_EQ(store.ReadString(QStringLiteral("Kelvora")), c.Expected);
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
        store.SetRootKey(TRegistryRoot::LocalMachine);
        if (!store.OpenKeyReadOnly(kRunKey) || store.ReadString(QStringLiteral("Kelvora")) != QStringLiteral("/opt/kelvora"))
            return 1;
        store.CloseKey();
        if (!store.OpenKey(kRunKey, false))
            return 2;
        if (store.WriteString(QStringLiteral("Kelvora"), QString()))
            return 3;
        if (store.LastError() != QStringLiteral("Failed to set data for 'Kelvora'") || store.LastErrno() != EACCES
            || !store.LastSystemError().startsWith(locations.SystemConfigFolder + QStringLiteral("/autostart: ")))
            return 4;
        return 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(ReadText(Entry()).contains("Exec=/opt/kelvora"));
}

} // namespace
