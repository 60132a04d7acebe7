// Records and their lookup: today's record of an address is found or made,
// the first record of a pair wins, and records are only ever added.

#include "tests/fakes/FakeIfTableSource.h"
#include "stats/TraficStatisticManager.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

class StatisticManager : public ::testing::Test {
protected:
    TFakeClock clock;
    // It is built from clock, which must stay declared before it. The manager takes the day from
    // this clock at each TodayStatistic call, so a test passes midnight with ++clock.Day.
    TTraficStatisticManager manager{clock};

    // The key is filled in after Add, and TodayStatistic is not involved. Tests use the returned
    // pointers after further records are added, so the manager must not move its records.
    TTraficStatistic *AddRecord(const char *ip, int32_t date, int64_t received = 0)
    {
        TTraficStatistic *stat = manager.Add();
        stat->IP = Ip(ip);
        stat->Date = date;
        stat->Received = received;
        return stat;
    }
};

TEST_F(StatisticManager, TodayStatisticOnAnEmptyManagerMakesOneZeroRecord)
{
    EXPECT_EQ(manager.Find(Ip("10.0.0.1"), clock.Day), nullptr);
    TTraficStatistic *stat = manager.TodayStatistic(Ip("10.0.0.1"));
    ASSERT_EQ(manager.Count(), 1);
    EXPECT_EQ(manager.Items(0), stat);
    EXPECT_EQ(stat->IP, Ip("10.0.0.1"));
    EXPECT_EQ(stat->Date, clock.Day);
    EXPECT_EQ(stat->Duration, 0.0);
    EXPECT_EQ(stat->Received + stat->Sent + stat->MaxSpeed + stat->MinSpeed, 0);
    EXPECT_EQ(stat->LastTick, 0u);
    EXPECT_TRUE(stat->Samples.empty());
    EXPECT_EQ(manager.TodayStatistic(Ip("10.0.0.1")), stat) << "the same record, nothing new";
    EXPECT_EQ(manager.Count(), 1);
}

TEST_F(StatisticManager, EarlierDaysStayAndTodayGetsARecordOfItsOwn)
{
    TTraficStatistic *yesterday = AddRecord("10.0.0.1", clock.Day - 1, 500);
    TTraficStatistic *today = manager.TodayStatistic(Ip("10.0.0.1"));
    EXPECT_NE(today, yesterday);
    EXPECT_EQ(yesterday->Received, 500);
    EXPECT_EQ(manager.Count(), 2);
    ++clock.Day; // past midnight
    TTraficStatistic *tomorrow = manager.TodayStatistic(Ip("10.0.0.1"));
    EXPECT_NE(tomorrow, today);
    EXPECT_EQ(tomorrow->Date, clock.Day);
    EXPECT_EQ(manager.Count(), 3);
}

TEST_F(StatisticManager, TellsOfEachRecordTodayStatisticCreatesAndOfNoOther)
{
    std::vector<std::pair<uint32_t, int32_t>> created;
    // The callback has to come after IP and Date are set, since the test reads both from the
    // record it is given.
    manager.SetRecordCreated([&](const TTraficStatistic &stat) { created.emplace_back(stat.IP, stat.Date); });
    AddRecord("10.0.0.1", clock.Day - 1); // as a load adds them
    manager.TodayStatistic(Ip("10.0.0.1"));
    manager.TodayStatistic(Ip("10.0.0.1")); // found, not created
    manager.TodayStatistic(Ip("10.0.0.2"));
    ++clock.Day; // past midnight
    manager.TodayStatistic(Ip("10.0.0.1"));
    // clock.Day has moved on by now, so the first two records carry clock.Day - 1. The record
    // added by hand is a day older still and does not appear.
    const std::vector<std::pair<uint32_t, int32_t>> expected = {
        {Ip("10.0.0.1"), clock.Day - 1}, {Ip("10.0.0.2"), clock.Day - 1}, {Ip("10.0.0.1"), clock.Day}};
    EXPECT_EQ(created, expected);
}

TEST_F(StatisticManager, TheFirstOfTwoRecordsWithOnePairWinsAndBothStay)
{
    TTraficStatistic *first = AddRecord("10.0.0.1", clock.Day, 1);
    TTraficStatistic *second = AddRecord("10.0.0.1", clock.Day, 2);
    // Duplicates are neither merged nor refused: the order of adding decides, and the second is
    // reached by its index.
    EXPECT_EQ(manager.Find(Ip("10.0.0.1"), clock.Day), first);
    EXPECT_EQ(manager.TodayStatistic(Ip("10.0.0.1")), first);
    EXPECT_EQ(manager.Count(), 2);
    EXPECT_EQ(manager.Items(1), second);
}

TEST_F(StatisticManager, RecordsAddedAfterALookupAreFoundToo)
{
    AddRecord("10.0.0.1", 100);
    // This miss comes before the record exists. A lookup that remembers its results must still
    // find the record added next.
    EXPECT_EQ(manager.Find(Ip("10.0.0.2"), 100), nullptr);
    TTraficStatistic *later = AddRecord("10.0.0.2", 100);
    EXPECT_EQ(manager.Find(Ip("10.0.0.2"), 100), later);
    // Address and day are two keys, not one number mixed from both.
    EXPECT_EQ(manager.Find(Ip("10.0.0.1"), 101), nullptr);
    EXPECT_EQ(manager.Find(Ip("10.0.0.2"), 100 - 1), nullptr);
}

TEST_F(StatisticManager, ARecordWhoseKeyWasChangedIsNeverFoundByItsOldKey)
{
    TTraficStatistic *stat = AddRecord("10.0.0.1", 100);
    // The first lookup lets the manager learn the old key, if it keeps an index. The date is then
    // changed through the pointer without telling it, so a hit has to be checked against the
    // record's present fields.
    ASSERT_EQ(manager.Find(Ip("10.0.0.1"), 100), stat);
    stat->Date = 200;
    EXPECT_EQ(manager.Find(Ip("10.0.0.1"), 100), nullptr);
    EXPECT_EQ(manager.Find(Ip("10.0.0.1"), 200), stat);
}

// Records in day order, as runs append them, serve as their own index until
// one of an earlier day comes (a clock set back): lookups before and after
// it find every record, and a range of days keeps list order within a day.
TEST_F(StatisticManager, AnEarlierDayAfterLookupsInDayOrderIsFoundAndRangesStayWhole)
{
    std::vector<TTraficStatistic *> added;
    for (int32_t day = 100; day < 110; ++day)
        for (const char *ip : {"10.0.0.1", "10.0.0.2"})
            added.push_back(AddRecord(ip, day));
    EXPECT_EQ(manager.Find(Ip("10.0.0.2"), 104), added[9]);
    EXPECT_EQ(manager.Find(Ip("10.0.0.1"), 110), nullptr);
    ASSERT_EQ(manager.OnDays(108, 200).size(), 4u);

    TTraficStatistic *late = AddRecord("10.0.0.3", 104);
    TTraficStatistic *again = AddRecord("10.0.0.1", 104, 7);
    EXPECT_EQ(manager.Find(Ip("10.0.0.3"), 104), late);
    EXPECT_EQ(manager.Find(Ip("10.0.0.1"), 104), added[8]) << "the first of the pair still wins";
    EXPECT_EQ(manager.Find(Ip("10.0.0.2"), 109), added[19]);
    const auto day = manager.OnDay(104);
    EXPECT_EQ(std::vector<TTraficStatistic *>(day.begin(), day.end()),
              (std::vector<TTraficStatistic *>{added[8], added[9], late, again}));
    EXPECT_EQ(manager.OnDays(100, 109).size(), 22u);
    EXPECT_EQ(manager.OnDays(105, 109).front(), added[10]);
}

} // namespace
