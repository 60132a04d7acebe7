// Where the database lives: beside the executable when that folder is
// writable and not the system's, in the user's data folder when it is not,
// and beside the executable wherever a database is already there.

#include "platform/system/DatabaseLocation.h"
#include "tests/fakes/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

// Checks where the database path ends up for a given executable, XDG data folder and home folder.
// DatabaseLocation may create the data folder it picks, while DatabaseLocationToRead must name the
// same place and leave the disk alone. Root can write almost anywhere, so the cases about
// unwritable folders run in a child process that gives up root first, and its exit code carries
// the verdict back.
struct TNameCase {
    const char *Executable;
    const char *Database;
};

// GoogleTest finds this by the argument's type, so it has to stay in the namespace of TNameCase;
// without it a failure would print the raw bytes of the struct.
void PrintTo(const TNameCase &c, std::ostream *os)
{
    *os << c.Executable;
}

class DatabaseFileName : public ::testing::TestWithParam<TNameCase> {};

// Only a dot after the last slash counts, and only the last one: kelvora-1.0/kelvora gains .db,
// while kelvora.bin.old becomes kelvora.bin.db.
TEST_P(DatabaseFileName, ReplacesTheExtensionOfTheFileNameOnly)
{
    EXPECT_EQ(DatabaseFileNameOf(GetParam().Executable), GetParam().Database);
}

INSTANTIATE_TEST_SUITE_P(Paths, DatabaseFileName,
                         ::testing::Values(TNameCase{"/usr/bin/kelvora", "/usr/bin/kelvora.db"},
                                           TNameCase{"/opt/tools/monitor.exe", "/opt/tools/monitor.db"},
                                           TNameCase{"/home/u/kelvora-1.0/kelvora", "/home/u/kelvora-1.0/kelvora.db"},
                                           TNameCase{"/home/u/build.x/kelvora.bin.old",
                                                     "/home/u/build.x/kelvora.bin.db"},
                                           TNameCase{"kelvora", "kelvora.db"}));

TEST(DatabaseLocation, IsBesideTheExecutableWhenThatFolderIsWritable)
{
    TTempFolder folder;
    // The data folders are given as /nowhere so that a wrong choice would show in the result.
    EXPECT_EQ(DatabaseLocation(folder.File("kelvora"), "/nowhere", "/nowhere"), folder.File("kelvora.db"));
}

// Runs the check as a user who may not write /usr/bin (root may write anywhere).
template <typename Body> void AsUnprivilegedUser(const std::string &home, Body body)
{
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The home folder is handed over while the process is still root, and the group changes
        // before the user, because neither is possible afterwards.
        if (::geteuid() == 0
            && (::chown(home.c_str(), 65534, 65534) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child killed by a signal has no exit code to compare.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(DatabaseLocation, IsInTheDataFolderWhenTheExecutablesFolderIsNotWritable)
{
    TTempFolder home;
    ASSERT_EQ(::chmod(home.Path().c_str(), 0755), 0);
    AsUnprivilegedUser(home.Path(), [&] {
        const std::string xdg = DatabaseLocation("/usr/bin/kelvora", home.File("xdg"), home.Path());
        // A relative XDG path is ignored, so the result falls back to .local/share under the home
        // folder.
        const std::string fallback = DatabaseLocation("/usr/bin/kelvora", "relative/is/ignored", home.Path());
        struct stat st {};
        // The folder must exist after the call alone; the test makes nothing below home itself.
        const bool made = ::stat(home.File("xdg/Kelvora").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (xdg != home.File("xdg/Kelvora/kelvora.db") || !made)
            return false;
        return fallback == home.File(".local/share/Kelvora/kelvora.db")
            && ::access(home.File(".local/share/Kelvora").c_str(), W_OK) == 0;
    });
}

TEST(DatabaseLocation, IsInTheDataFolderForAnInstalledProgramEvenWhenItsFolderIsWritable)
{
    // Root may write /usr/bin; an installed program still keeps its database
    // in the user's folder, never among the system's programs.
    TTempFolder home;
    // This holds for root and for an ordinary user alike, because /usr counts as a system folder
    // before writability can matter.
    EXPECT_EQ(DatabaseLocation("/usr/bin/kelvora", home.File("xdg"), home.Path()), home.File("xdg/Kelvora/kelvora.db"));
    EXPECT_EQ(DatabaseLocationToRead("/opt/kelvora/bin/kelvora", "", home.Path()),
              home.File(".local/share/Kelvora/kelvora.db"));
}

TEST(DatabaseLocation, KeepsADatabaseAlreadyBesideAnInstalledProgram)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a folder under /opt";
    TTempFolder installed("/opt");
    TTempFolder home;
    WriteBytes(installed.File("kelvora.db"), "");
    EXPECT_EQ(DatabaseLocation(installed.File("kelvora"), home.File("xdg"), home.Path()), installed.File("kelvora.db"));
    // access returns -1 for a path that does not exist.
    EXPECT_EQ(::access(home.File("xdg").c_str(), F_OK), -1) << "no data folder is made for a database that stays";
}

TEST(DatabaseLocation, IsInTheDataFolderWhenAnOrdinaryFolderIsNotWritable)
{
    TTempFolder program; // the user's own, outside the system's folders, but not writable for them
    ASSERT_EQ(::chmod(program.Path().c_str(), 0755), 0);
    TTempFolder home;
    ASSERT_EQ(::chmod(home.Path().c_str(), 0755), 0);
    // As root, the folder stays root's at 0755, which already shuts out the child's user.
    // Otherwise the child runs as the folder's owner, so the owner's write bit has to go.
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(program.Path().c_str(), 0555), 0);
    }
    AsUnprivilegedUser(home.Path(), [&] {
        return DatabaseLocation(program.File("kelvora"), "", home.Path())
            == home.File(".local/share/Kelvora/kelvora.db");
    });
}

struct TFolderCase {
    const char *Folder;
    bool System;
};

void PrintTo(const TFolderCase &c, std::ostream *os)
{
    *os << c.Folder;
}

class SystemFolder : public ::testing::TestWithParam<TFolderCase> {};

// The match is by whole path components from the root: /usrlocal/bin and /optional only share
// leading letters, and /home/u/usr/bin has usr in the middle.
TEST_P(SystemFolder, IsUsrOrOptOrBelowThem)
{
    EXPECT_EQ(IsSystemFolder(GetParam().Folder), GetParam().System);
}

INSTANTIATE_TEST_SUITE_P(Folders, SystemFolder,
                         ::testing::Values(TFolderCase{"/usr/bin", true}, TFolderCase{"/usr/local/bin", true},
                                           TFolderCase{"/opt", true}, TFolderCase{"/opt/kelvora/bin", true},
                                           TFolderCase{"/usr", true}, TFolderCase{"/usrlocal/bin", false},
                                           TFolderCase{"/optional", false}, TFolderCase{"/home/u/usr/bin", false},
                                           TFolderCase{".", false}));

TEST(DatabaseLocationToRead, IsTheSamePlaceAndMakesNoFolder)
{
    TTempFolder home;
    ASSERT_EQ(::chmod(home.Path().c_str(), 0755), 0);
    AsUnprivilegedUser(home.Path(), [&] {
        const std::string xdg = DatabaseLocationToRead("/usr/bin/kelvora", home.File("xdg"), home.Path());
        const std::string fallback = DatabaseLocationToRead("/usr/bin/kelvora", "", home.Path());
        // The topmost folders, xdg and .local, are tested, so a parent created on the way would be
        // noticed too.
        return xdg == home.File("xdg/Kelvora/kelvora.db") && fallback == home.File(".local/share/Kelvora/kelvora.db")
            && ::access(home.File("xdg").c_str(), F_OK) != 0 && ::access(home.File(".local").c_str(), F_OK) != 0;
    });
    TTempFolder beside;
    EXPECT_EQ(DatabaseLocationToRead(beside.File("kelvora"), "/nowhere", "/nowhere"), beside.File("kelvora.db"));
}

} // namespace
