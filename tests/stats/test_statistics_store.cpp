// The rules for the database between runs, without a window: what a load
// of a missing, damaged or unreadable file comes to, which saves happen, and
// how often a failed save is to be told.

#include "tests/fakes/ChildProcess.h"
#include "tests/fakes/FakeIfTableSource.h"
#include "stats/StatisticsStore.h"
#include "tests/fakes/TempFolder.h"
#include "stats/TraficAccounting.h"
#include "stats/TraficStatisticManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

// The records, accounting and store of one run.
struct TRun {
    // The initialisers follow the order of the members below: the accounting needs the manager,
    // and the store needs both.
    explicit TRun(const IClock &clock)
        : Manager(clock)
        , Accounting(Manager, clock)
        , Store(Manager, Accounting)
    {}
    // Must stay the first member: the other two are built on it, and since members are destroyed
    // in reverse order it also outlives them.
    TTraficStatisticManager Manager;
    TTraficAccounting Accounting;
    TStatisticsStore Store;
};

class StatisticsStore : public ::testing::Test {
protected:
    void WriteRecord(int64_t received)
    {
        TTraficStatisticManager manager(clock);
        manager.TodayStatistic(Ip("10.0.0.1"))->Received = received;
        std::string error;
        ASSERT_TRUE(manager.SaveToFile(db, error)) << error;
    }
    // Reads the file back into a fresh manager, so the answer comes from the disk and not from the
    // run's memory. It is -1 when today's record is not there, which keeps a missing record apart
    // from one with 0 bytes.
    int64_t SavedReceived() const
    {
        TTraficStatisticManager manager(clock);
        manager.LoadFromFile(db);
        const TTraficStatistic *stat = manager.Find(Ip("10.0.0.1"), clock.Day);
        return stat ? stat->Received : -1;
    }

    // Declared before db, whose initialiser asks the folder for a path.
    TTempFolder folder;
    std::string db = folder.File("kelvora.db");
    TFakeClock clock;
};

// A record is added before the save so that there would be something to write; the empty folder
// shows that neither a database nor a side file was made.
TEST_F(StatisticsStore, WithoutADatabaseTheRunStaysInMemory)
{
    TRun run(clock);
    EXPECT_EQ(run.Store.Open("", "boot-1").Status, TStatisticsLoadStatus::MemoryOnly);
    run.Manager.TodayStatistic(Ip("10.0.0.1"));
    EXPECT_EQ(run.Store.Save().Status, TStatisticsSaveStatus::MemoryOnly);
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

TEST_F(StatisticsStore, AMissingFileLoadsAsEmptyAndASaveWritesTheDatabaseThenTheSideFile)
{
    TRun run(clock);
    EXPECT_EQ(run.Store.Open(db, "boot-1").Status, TStatisticsLoadStatus::Loaded);
    EXPECT_EQ(run.Manager.Count(), 0);
    run.Manager.TodayStatistic(Ip("10.0.0.1"))->Received = 42;
    const TStatisticsSaveOutcome saved = run.Store.Save();
    EXPECT_EQ(saved.Status, TStatisticsSaveStatus::Saved);
    EXPECT_TRUE(saved.SideFileError.empty()) << saved.SideFileError;
    EXPECT_EQ(SavedReceived(), 42);
    // rfind with position 0 matches only at the start of the text; what follows the boot line is
    // left open here.
    EXPECT_EQ(ReadBytes(folder.File("kelvora.boot")).rfind("boot boot-1\n", 0), 0u);
}

TEST_F(StatisticsStore, ADamagedDatabaseIsCopiedAsideAndItsCompleteRecordsKept)
{
    WriteRecord(777);
    const std::string whole = ReadBytes(db);
    // The length 4 is given because the literal holds zero bytes, at the first of which a plain C
    // string would end. These bytes replace the record count at the head of the file, and the ten
    // bytes at the end stand for a record cut short.
    const std::string damaged = std::string("\x02\x00\x00\x00", 4) + whole.substr(4) + std::string(10, '\x01');
    WriteBytes(db, damaged); // two records declared, one and a bit present
    TRun run(clock);
    const TStatisticsLoadOutcome loaded = run.Store.Open(db, "boot-1");
    EXPECT_EQ(loaded.Status, TStatisticsLoadStatus::Damaged);
    EXPECT_EQ(loaded.Detail, db + ".damaged");
    EXPECT_EQ(ReadBytes(db + ".damaged"), damaged);
    EXPECT_EQ(run.Manager.Count(), 1);
    EXPECT_EQ(run.Store.Save().Status, TStatisticsSaveStatus::Saved) << "the damaged file may be replaced";
    EXPECT_EQ(SavedReceived(), 777);
}

// One way for the copy of a damaged database to fail; Reason is the system's error text expected
// within the load's detail.
struct TCopyFailure {
    const char *Name;
    bool FullDisk; // else every copy name is taken
    const char *Reason;
};

// Found by GoogleTest when it prints a parameter; without it the struct would be shown as raw
// bytes.
void PrintTo(const TCopyFailure &c, std::ostream *os)
{
    *os << c.Name;
}

class DamagedCopyFails : public StatisticsStore, public ::testing::WithParamInterface<TCopyFailure> {};

// Without its copy the damaged file is the only record of what came after
// the cut, so no save of the run may replace it: not even once room is made.
TEST_P(DamagedCopyFails, TheDamagedFileIsNeverOverwritten)
{
    const TCopyFailure &c = GetParam();
    if (c.FullDisk && ::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small tmpfs in a private mount namespace";
    // The full disk is a tmpfs mounted over the test's folder, so the body runs in a child process
    // whose private mounts do not reach the test runner.
    InChild([&] {
        if (c.FullDisk) {
            // The mount comes before any file is written, since it would hide what the folder
            // already held. An empty text means that it succeeded.
            const std::string mounted = MountPrivateTmpfs(folder.Path(), "64k");
            CHILD_CHECK(mounted.empty(), "%s", mounted.c_str());
        }
        WriteRecord(777);
        const std::string damaged = ReadBytes(db) + std::string(30, '\x01'); // a second record begun
        WriteBytes(db, std::string("\x02\x00\x00\x00", 4) + damaged.substr(4));
        const std::string before = ReadBytes(db);
        // The disk is filled only after the damaged database is complete and its bytes are noted,
        // so that the copy is what fails and not the setup.
        if (c.FullDisk) {
            FillDisk(folder.File("filler"));
        } else {
            WriteBytes(db + ".damaged", "");
            // Together with the plain name this takes 1000 names, up to .damaged.999.
            for (int n = 1; n < 1000; ++n)
                WriteBytes(db + ".damaged." + std::to_string(n), "");
        }
        TRun run(clock);
        const TStatisticsLoadOutcome loaded = run.Store.Open(db, "boot-1");
        CHILD_CHECK(loaded.Status == TStatisticsLoadStatus::DamagedNotCopied, "status %d", int(loaded.Status));
        CHILD_CHECK(loaded.Detail.find(c.Reason) != std::string::npos, "%s", loaded.Detail.c_str());
        CHILD_CHECK(run.Manager.Count() == 1, "%d records loaded", run.Manager.Count());
        // New traffic gives the run something to save, so Blocked is not just the answer of a run
        // without changes.
        run.Manager.TodayStatistic(Ip("10.0.0.2"))->Received = 5;
        CHILD_CHECK(run.Store.Save().Status == TStatisticsSaveStatus::Blocked, "saved over the damaged file");
        // Each case made only one of these obstacles. Removing a path that does not exist returns
        // false and does not throw, so both lines serve both cases.
        std::filesystem::remove(folder.File("filler"));
        std::filesystem::remove(db + ".damaged");
        // The block was set when the file was opened and lasts for the run; the copy is not tried
        // again at a save.
        CHILD_CHECK(run.Store.Save().Status == TStatisticsSaveStatus::Blocked, "saved once there was room");
        CHILD_CHECK(ReadBytes(db) == before, "the damaged file changed");
        CHILD_CHECK(!run.Store.ClaimFailureNotice(), "a blocked save is told at the load, not again");
        return 0;
    });
}

INSTANTIATE_TEST_SUITE_P(Copies, DamagedCopyFails,
                         ::testing::Values(TCopyFailure{"every copy name taken", false, "File exists"},
                                           TCopyFailure{"full disk", true, "No space left on device"}));

// A directory in the file's place cannot be read as a file even by root, whom permission bits
// would not stop. The save must be blocked, not failed, and the directory must still be there
// afterwards.
TEST_F(StatisticsStore, ADatabaseThatCannotBeReadIsNeitherTakenAsEmptyNorOverwritten)
{
    std::filesystem::create_directory(db);
    TRun run(clock);
    const TStatisticsLoadOutcome loaded = run.Store.Open(db, "boot-1");
    EXPECT_EQ(loaded.Status, TStatisticsLoadStatus::Unreadable);
    EXPECT_FALSE(loaded.Detail.empty());
    run.Manager.TodayStatistic(Ip("10.0.0.1"));
    EXPECT_EQ(run.Store.Save().Status, TStatisticsSaveStatus::Blocked);
    EXPECT_TRUE(std::filesystem::is_directory(db));
    EXPECT_FALSE(run.Store.ClaimFailureNotice()) << "a blocked save is no failure to tell";
}

TEST_F(StatisticsStore, AFailedSaveIsToldOnceUntilASaveSucceedsAgain)
{
    // The parent folder does not exist yet, so saves fail until it is made.
    const std::string inFolder = folder.File("later/kelvora.db");
    TRun run(clock);
    run.Store.Open(inFolder, "boot-1");
    EXPECT_FALSE(run.Store.ClaimFailureNotice()) << "nothing has failed yet";

    const TStatisticsSaveOutcome failed = run.Store.Save();
    EXPECT_EQ(failed.Status, TStatisticsSaveStatus::Failed);
    EXPECT_NE(failed.Error.find("No such file or directory"), std::string::npos) << failed.Error;
    // Claiming uses the notice up: the second failed save below gives none, and only a successful
    // save in between makes the next failure claimable again.
    EXPECT_TRUE(run.Store.ClaimFailureNotice());
    EXPECT_EQ(run.Store.Save().Status, TStatisticsSaveStatus::Failed);
    EXPECT_FALSE(run.Store.ClaimFailureNotice()) << "told once";

    std::filesystem::create_directory(folder.File("later"));
    EXPECT_EQ(run.Store.Save().Status, TStatisticsSaveStatus::Saved);
    std::filesystem::remove_all(folder.File("later"));
    EXPECT_EQ(run.Store.Save().Status, TStatisticsSaveStatus::Failed);
    EXPECT_TRUE(run.Store.ClaimFailureNotice()) << "a new run of failures is told again";
}

// The side file names the interfaces whose traffic the database holds: a
// save that fails leaves it as it was, or a restart would skip the traffic
// of an interface the database never got.
TEST_F(StatisticsStore, AFailedSaveLeavesTheSideFileAsItWas)
{
    TRun run(clock);
    run.Store.Open(db, "boot-1");
    TLanMonConnectionInfo eth0;
    eth0.Address = Ip("10.0.0.1");
    eth0.IfIndex = 2;
    eth0.InOctets = 100;
    run.Accounting.UpdateStatistic(eth0);
    ASSERT_EQ(run.Store.Save().Status, TStatisticsSaveStatus::Saved);
    const std::string side = folder.File("kelvora.boot");
    const std::string before = ReadBytes(side);
    // The number is the interface's IfIndex, so the 3 of the second interface must not appear
    // after the failed save.
    ASSERT_EQ(before, "boot boot-1\ninterfaces 2\n");

    TLanMonConnectionInfo eth1 = eth0;
    eth1.Address = Ip("10.0.0.2");
    eth1.IfIndex = 3;
    run.Accounting.UpdateStatistic(eth1);
    // Only the database's own path is made unwritable. The folder still takes files, so the side
    // file could be written, and it stays unchanged only because the store leaves it alone after a
    // failure.
    std::filesystem::remove(db);
    std::filesystem::create_directory(db);
    const TStatisticsSaveOutcome failed = run.Store.Save();
    EXPECT_EQ(failed.Status, TStatisticsSaveStatus::Failed);
    EXPECT_NE(failed.Error.find("Is a directory"), std::string::npos) << failed.Error;
    EXPECT_EQ(ReadBytes(side), before);
}

} // namespace
