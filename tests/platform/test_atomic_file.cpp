// Crash-safe replacement on real files: permissions, links, failures.

#include "platform/system/AtomicFile.h"
#include "tests/fakes/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

// Replaces real files in a fresh temporary folder through ReplaceFileAtomically, then looks at the
// disk: the content, the permission bits and the names left in the folder. Two tests walk a table
// of cases; the last two check the error that a refused replacement returns. A temporary file that
// outlives a replacement shows up as an extra name in the sorted listing. A file that cannot be
// examined counts as permissions 0, which no case expects.
mode_t PermissionsOf(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A directory iterator gives names in no fixed order, so they are sorted for comparison. Dot files
// are listed too, and links appear under their own names.
std::vector<std::string> Names(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AtomicFile, ReplacementTakesTheAskedOrTheOldPermissions)
{
    TTempFolder folder;
    const std::string file = folder.File("settings");
    const mode_t umask = ::umask(077); // would narrow 0644 to 0600
    struct TCase {
        const char *Name;
        mode_t Before; // 0: no file yet
        // With nullopt the old file's 0640 must survive; with no old file the umask decides, and
        // 0666 & ~077 is 0600.
        std::optional<mode_t> Asked;
        mode_t After;
    } const cases[] = {
        {"asked, new file, wider than the umask", 0, 0644, 0644},
        {"asked over an old file's bits", 0640, 0600, 0600},
        {"old file's bits kept", 0640, std::nullopt, 0640},
        {"new file under the umask", 0, std::nullopt, 0600},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Without this the last case would find the 0640 file of the case before it and keep those
        // bits.
        std::filesystem::remove(file);
        if (c.Before) {
            WriteBytes(file, "old");
            // chmod ignores the umask, which would have stripped the group's read bit from 0640 at
            // creation.
            ASSERT_EQ(::chmod(file.c_str(), c.Before), 0);
        }
        const auto written = ReplaceFileAtomically(file, "new", 3, c.Asked);
        ASSERT_TRUE(written) << written.Error().Text();
        EXPECT_EQ(ReadBytes(file), "new");
        EXPECT_EQ(PermissionsOf(file), c.After);
        EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"settings"});
    }
    ::umask(umask);
}

// A file kept elsewhere and linked in (a database on another disk, settings
// in a synced folder) stays linked: the save goes through the link to its
// file, and the new file is made beside that file, where the rename is one step.
TEST(AtomicFile, ReplacementThroughASymbolicLinkKeepsTheLink)
{
    struct TCase {
        const char *Name;
        const char *Link;    // what the link holds; the file is data/real
        // With "chained" the path resolves in two steps: app/chained holds db, and app/db holds
        // ../data/real, read from app and so reaching data/real.
        const char *Through; // a second link that leads to the first, or none
        bool FileExists;
    } const cases[] = {
        {"absolute link", "", nullptr, true},
        {"relative link", "../data/real", nullptr, true},
        {"relative link in a chain", "../data/real", "chained", true},
        {"dangling link: the file is created", "../data/real", nullptr, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder folder;
        std::filesystem::create_directory(folder.File("data"));
        std::filesystem::create_directory(folder.File("app"));
        const std::string file = folder.File("data/real");
        const std::string link = folder.File("app/db");
        // The temporary folder's path is known only at run time, so an absolute target cannot
        // stand in the table and is filled in here.
        const std::string linkText = *c.Link ? c.Link : file;
        std::filesystem::create_symlink(linkText, link);
        std::string path = link;
        if (c.Through) {
            path = folder.File(std::string("app/") + c.Through);
            std::filesystem::create_symlink("db", path);
        }
        if (c.FileExists) {
            WriteBytes(file, "old");
            ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
        }
        // One left by a killed writer beside the file, found through the link.
        const std::string abandoned = file + ".tmp-999999999-1";
        WriteBytes(abandoned, "x");
        // In the dangling case data/real does not exist yet, so the cleanup has to work from the
        // name the link leads to, not from an existing file.
        RemoveAbandonedTemporaries(path);
        EXPECT_FALSE(std::filesystem::exists(abandoned));

        const auto written = ReplaceFileAtomically(path, "new", 3);
        ASSERT_TRUE(written) << written.Error().Text();
        // Fatal, because read_symlink throws on a path that is no longer a link.
        ASSERT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_EQ(std::filesystem::read_symlink(link), linkText);
        EXPECT_EQ(ReadBytes(file), "new");
        // The dangling case has no earlier bits to keep, so it has nothing to compare.
        if (c.FileExists) {
            EXPECT_EQ(PermissionsOf(file), 0640u);
        }
        EXPECT_EQ(Names(folder.File("data")), std::vector<std::string>{"real"});
        EXPECT_EQ(Names(folder.File("app")).size(), c.Through ? 2u : 1u) << "nothing left beside the link";
    }
}

TEST(AtomicFile, ALinkThatLoopsIsAFailureThatWritesNothing)
{
    TTempFolder folder;
    const std::string a = folder.File("a");
    std::filesystem::create_symlink("b", a);
    std::filesystem::create_symlink("a", folder.File("b"));
    const auto written = ReplaceFileAtomically(a, "new", 3);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.Error().Code, ELOOP);
    // Listing the names does not follow the links, so the loop cannot disturb this check.
    EXPECT_EQ(Names(folder.Path()), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(std::filesystem::is_symlink(a));
}

TEST(AtomicFile, FailuresCarryErrnoAndNameTheFile)
{
    TTempFolder folder;
    const auto replaced = ReplaceFileAtomically(folder.File("gone/file"), "x", 1);
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.Error().Code, ENOENT);
    // The full path must be in the message, not just the system's reason.
    EXPECT_NE(replaced.Error().Text().find(folder.File("gone/file")), std::string::npos) << replaced.Error().Text();
}

} // namespace
