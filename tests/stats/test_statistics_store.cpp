// The rules for the database between runs, without a window: what a load
// of a missing, damaged or unreadable file comes to, which saves happen, and
// how often a failed save is to be told.

#include "FakeIfTableSource.h"
#include "StatisticsStore.h"
#include "TempFolder.h"
#include "TraficAccounting.h"
#include "TraficStatisticManager.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

// The records, accounting and store of one run.
struct TRun {
    explicit TRun(const IClock &clock) : Manager(clock), Accounting(Manager, clock), Store(Manager, Accounting) {}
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
    int64_t SavedReceived() const
    {
        TTraficStatisticManager manager(clock);
        manager.LoadFromFile(db);
        const TTraficStatistic *stat = manager.Find(Ip("10.0.0.1"), clock.Day);
        return stat ? stat->Received : -1;
    }

    TTempFolder folder;
    std::string db = folder.File("kelvora.db");
    TFakeClock clock;
};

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
    EXPECT_EQ(ReadBytes(folder.File("kelvora.boot")).rfind("boot boot-1\n", 0), 0u);
}

TEST_F(StatisticsStore, ADamagedDatabaseIsCopiedAsideAndItsCompleteRecordsKept)
{
    WriteRecord(777);
    const std::string whole = ReadBytes(db);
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
    const std::string inFolder = folder.File("later/kelvora.db");
    TRun run(clock);
    run.Store.Open(inFolder, "boot-1");
    EXPECT_FALSE(run.Store.ClaimFailureNotice()) << "nothing has failed yet";

    const TStatisticsSaveOutcome failed = run.Store.Save();
    EXPECT_EQ(failed.Status, TStatisticsSaveStatus::Failed);
    EXPECT_NE(failed.Error.find("No such file or directory"), std::string::npos) << failed.Error;
    EXPECT_TRUE(run.Store.ClaimFailureNotice());
    EXPECT_EQ(run.Store.Save().Status, TStatisticsSaveStatus::Failed);
    EXPECT_FALSE(run.Store.ClaimFailureNotice()) << "told once";

    std::filesystem::create_directory(folder.File("later"));
    EXPECT_EQ(run.Store.Save().Status, TStatisticsSaveStatus::Saved);
    std::filesystem::remove_all(folder.File("later"));
    EXPECT_EQ(run.Store.Save().Status, TStatisticsSaveStatus::Failed);
    EXPECT_TRUE(run.Store.ClaimFailureNotice()) << "a new run of failures is told again";
}

} // namespace
