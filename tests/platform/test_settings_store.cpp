// The settings file on temporary XDG folders: hidden start and the metrics
// folder, read and written; and where the folders are.

#include "tests/fakes/QStringPrinter.h"
#include "tests/platform/SettingsFolders.h"
#include "platform/desktop/SettingsStore.h"

#include <cerrno>
#include <optional>
#include <sys/stat.h>
#include <vector>

using namespace kelvora;

namespace {

using SettingsStoreTest = SettingsFolders;

// Checks TSettingsStore on real files in temporary folders. A test writes registry-style lines,
// makes a store on FLocations and compares what a getter returns, or calls a setter and compares
// the text of the file. Getters give either a value or a TSettingsFailure: a missing value or file
// reads as a default, while a value of the wrong type is a failure. The last test leaves the store
// aside and checks how the folders follow from environment variables. In this row type, On counts
// only when InvalidType is false.
struct TReadCase {
    const char *Name;
    const char *File; // nullptr: no file at all
    bool On;
    bool InvalidType;
};

TEST_F(SettingsStoreTest, HiddenStartIsReadByTheRegistryRules)
{
    // The name is matched in any case but the text must be exactly "yes". An expandable string
    // counts as a string, and escapes are undone before comparing, so y\x65s reads as yes. When a
    // name appears twice, the first one wins.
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
        // Clears what the previous row wrote; the "missing file" row depends on it.
        QFile::remove(UserFile());
        if (c.File)
            WriteText(UserFile(), c.File);
        const auto on = TSettingsStore(FLocations).HiddenStart();
        // Stops the test on a mismatch, since the branches below read either the value or the
        // error and only one of them exists.
        ASSERT_EQ(on.Ok(), !c.InvalidType);
        if (on) {
            EXPECT_EQ(*on, c.On);
        } else {
            EXPECT_EQ(on.Error().Kind, TSettingsFailure::InvalidDataType);
            EXPECT_EQ(on.Error().Message(), QStringLiteral("Invalid data type for 'hide'"));
        }
    }
}

// With nothing set, the answer is an empty string and not a failure. In the escaped row the file
// holds backslashes before the quotes, and the result has the quotes alone.
TEST_F(SettingsStoreTest, TextfileFolderIsTheStringBesideHiddenStart)
{
    const struct {
        const char *Name;
        const char *File; // nullptr: no file at all
        QString Folder;
        bool InvalidType;
    } cases[] = {
        {"beside hide", "\"hide\"=\"yes\"\n\"textfile-dir\"=\"/var/lib/node/textfile\"\n", "/var/lib/node/textfile",
         false},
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

TEST_F(SettingsStoreTest, PathTargetIsItsOwnString)
{
    WriteText(UserFile(), "\"textfile-dir\"=\"/var/lib/node\"\n\"path-target\"=\"gw.example\"\n");
    const auto target = TSettingsStore(FLocations).PathTarget();
    ASSERT_TRUE(target);
    EXPECT_EQ(*target, QStringLiteral("gw.example"));
    WriteText(UserFile(), "\"textfile-dir\"=\"/var/lib/node\"\n");
    // With its own line gone the target is empty; the folder that is still in the file must not be
    // returned for it.
    EXPECT_EQ(*TSettingsStore(FLocations).PathTarget(), QString());
}

TEST_F(SettingsStoreTest, PathTimeoutIsSecondsWithAFullStop)
{
    // Zero stands for a missing or unusable timeout and is not a failure. "1.5" becomes 1500 and
    // spaces around the number are ignored. "1e9" is a valid number, but as milliseconds it would
    // be 10^12, far beyond a 32-bit int.
    const struct {
        const char *File;
        int Ms;
    } cases[] = {
        {"\"path-timeout\"=\"1.5\"\n", 1500}, {"\"path-timeout\"=\" 3 \"\n", 3000},
        {"\"path-timeout\"=\"0.25\"\n", 250}, {"\"path-timeout\"=\"1,5\"\n", 0}, // a comma is no decimal point here
        {"\"path-timeout\"=\"-2\"\n", 0},     {"\"path-timeout\"=\"0\"\n", 0},
        {"\"path-timeout\"=\"nan\"\n", 0},    {"\"path-timeout\"=\"1e9\"\n", 0},
        {"\"path-timeout\"=\"\"\n", 0},       {"\"path-target\"=\"gw\"\n", 0},
    };
    for (const auto &c : cases) {
        WriteText(UserFile(), c.File);
        const auto timeout = TSettingsStore(FLocations).PathTimeoutMs();
        ASSERT_TRUE(timeout) << c.File;
        EXPECT_EQ(*timeout, c.Ms) << c.File;
    }
    WriteText(UserFile(), "\"path-timeout\"=dword:00000002\n");
    // A wrong type is still told apart from unusable text, which reads as 0.
    EXPECT_EQ(TSettingsStore(FLocations).PathTimeoutMs().Error().Kind, TSettingsFailure::InvalidDataType);

    // Written beside the others, replaced in place, read back as written.
    WriteText(UserFile(), "\"hide\"=\"yes\"\n\"path-timeout\"=\"1\"\n\"path-target\"=\"gw\"\n");
    TSettingsStore store(FLocations);
    ASSERT_TRUE(store.SetPathTimeoutMs(2500));
    // 2500 ms is written as 2.5 seconds, on the line where the old value stood, with the
    // neighbours unchanged.
    EXPECT_EQ(ReadText(UserFile()), "\"hide\"=\"yes\"\n\"path-timeout\"=\"2.5\"\n\"path-target\"=\"gw\"\n");
    EXPECT_EQ(store.PathTimeoutMs().Value(), 2500);
    // 0.1 has no exact binary form, so this shows that the way through the file and back does not
    // lose a millisecond.
    ASSERT_TRUE(store.SetPathTimeoutMs(100));
    EXPECT_EQ(store.PathTimeoutMs().Value(), 100);
    ASSERT_TRUE(store.SetPathTimeoutMs(60000));
    // Whole seconds are written with neither a decimal part nor an exponent.
    EXPECT_TRUE(ReadText(UserFile()).contains("\"path-timeout\"=\"60\"\n"));
}

TEST_F(SettingsStoreTest, HiddenStartWriteMakesTheFileOnlyTheUserReads)
{
    // With the folder gone, the first write has to make the folder as well as the file.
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
    // Hidden files are listed too, so a leftover temporary file with a leading dot would show.
    EXPECT_EQ(QDir(FLocations.UserConfigFolder).entryList(QDir::Files | QDir::Hidden), QStringList{"Kelvora.conf"});
}

TEST_F(SettingsStoreTest, WritingReplacesOneValueAndKeepsTheRest)
{
    // The name stands here twice, in different case. The first line is the one that reading uses,
    // so it is the one replaced, and it takes the store's own spelling. The later duplicate, the
    // comment and the number stay as they were.
    WriteText(UserFile(), "; hand-written note\n\"Hide\"=\"no\"\n\"count\"=dword:00000002\n\"hide\"=\"x\"\n");
    ASSERT_TRUE(TSettingsStore(FLocations).SetHiddenStart(true));
    EXPECT_EQ(ReadText(UserFile()),
              "; hand-written note\n\"hide\"=\"yes\"\n\"count\"=dword:00000002\n\"hide\"=\"x\"\n");
}

TEST_F(SettingsStoreTest, WritesFailWithTheRegistryMessageAndTheSystemsReason)
{
    // The configuration folder cannot be made: a file stands in its place.
    QDir(FLocations.UserConfigFolder).removeRecursively();
    // A file in the way makes the write fail for root as well, which missing permissions would
    // not.
    WriteText(FLocations.UserConfigFolder, "not a folder");
    const auto written = TSettingsStore(FLocations).SetHiddenStart(true);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.Error().Kind, TSettingsFailure::WriteFailed);
    EXPECT_EQ(written.Error().Message(), QStringLiteral("Failed to set data for 'hide'"));
    // ENOTDIR is the system's answer when a part of the path is not a folder. It is kept beside
    // the registry-style message, and the system text names the path.
    EXPECT_EQ(written.Error().Os.Code, ENOTDIR);
    EXPECT_TRUE(written.Error().SystemText().contains(FLocations.UserConfigFolder))
        << written.Error().SystemText().toStdString();
    // The failed write must leave the file that stood in the way untouched.
    EXPECT_EQ(ReadText(FLocations.UserConfigFolder), "not a folder");

    // Without folders there is no store: everything reads as off, nothing is written.
    TSettingsStore none({});
    EXPECT_EQ(none.HiddenStart().Value(), false);
    EXPECT_FALSE(none.SetHiddenStart(true));
}

TEST(SettingsLocations, FollowTheBaseDirectoryRules)
{
    // An empty variable counts as unset, as the second and third rows show. In "xdg:/opt/xdg::"
    // the relative entry and the empty ones are dropped, which leaves /opt/xdg. If no entry is
    // usable, the default /etc/xdg applies.
    const struct {
        const char *ConfigHome, *ConfigDirs, *Desktop; // nullptr: unset
        QString User;
        QStringList System, Desktops;
    } cases[] = {
        {"/home/u/.cfg",
         "/etc/xdg/xdg-ubuntu:/etc/xdg",
         "ubuntu:GNOME",
         "/home/u/.cfg",
         {"/etc/xdg/xdg-ubuntu", "/etc/xdg"},
         {"ubuntu", "GNOME"}},
        {nullptr, nullptr, nullptr, "/home/u/.config", {"/etc/xdg"}, {}},
        {"", "", "", "/home/u/.config", {"/etc/xdg"}, {}},
        // Relative folders are ignored.
        {"cfg", "xdg:/opt/xdg::", "KDE", "/home/u/.config", {"/opt/xdg"}, {"KDE"}},
        {nullptr, "xdg", nullptr, "/home/u/.config", {"/etc/xdg"}, {}},
    };
    // HOME comes first and the other three follow in the order of `values` below, which is why
    // that loop uses i + 1. The two lists must be changed together.
    const char *names[] = {"HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_CURRENT_DESKTOP"};
    // Remembers the environment, which the whole process shares. The optional keeps a variable
    // that was unset apart from one set to an empty string.
    std::vector<std::optional<QByteArray>> saved;
    for (const char *name : names)
        saved.push_back(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ConfigDirs ? c.ConfigDirs : "(unset)");
        // A fixed home makes the expected /home/u/.config independent of who runs the test.
        qputenv("HOME", "/home/u");
        const char *values[] = {c.ConfigHome, c.ConfigDirs, c.Desktop};
        for (int i = 0; i < 3; ++i) {
            if (values[i])
                qputenv(names[i + 1], values[i]);
            else
                qunsetenv(names[i + 1]);
        }
        const TSettingsLocations locations = TSettingsLocations::FromEnvironment();
        // Expectations and not assertions: leaving the loop early would skip the restoring of the
        // environment below.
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

} // namespace
