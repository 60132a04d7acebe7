// The accounting, poll by poll on a fake clock: bytes, online time, speed
// samples, and where a record's counting starts (first sight, midnight, a
// restart in the same boot, an address that moves between interfaces or is
// away for a while, an address on two interfaces).

#include "tests/fakes/FakeIfTableSource.h"
#include "stats/TraficAccounting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <optional>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

// Feeds scripted interface counters to the accounting at chosen ticks and days, then compares the
// records it leaves in the manager with figures worked out by hand. In the table test a case's
// polls pass through InfoOf and RunPolls, and one record, picked by address and day, is checked.
// The later tests call UpdateStatistic for one connection over many polls, or exercise the recent
// speeds and the sample compression directly. The accounting works on the test's own manager and
// clock, so loaded records, the boot day and the earlier run's interfaces have to be in place
// before the first poll.
constexpr int32_t Day = 40863;
constexpr int64_t Top = std::numeric_limits<int64_t>::max();
// The kernel's unsigned 64-bit counter 1000 past the signed range, as it lands
// in a signed field.
constexpr int64_t PastTop = static_cast<int64_t>(uint64_t(Top) + 1000);

// In and Out are readings of running counters, not amounts per poll: 5000 followed by 6000 means
// 1000 new bytes. The defaults let a case that needs one connection give its two counters alone.
struct TListed {
    int64_t In;
    int64_t Out;
    uint32_t IfIndex = 2;
    const char *Address = "10.0.0.1";
};

// One poll and the connections it lists; none: everything is away.
struct TPoll {
    // Milliseconds in an unsigned 32-bit count that may wrap between polls. From 0xFFFFFE0C, which
    // is 500 before the wrap, to 500 is an interval of 1000 ms.
    uint32_t Tick;
    std::vector<TListed> Listed;
    int32_t Today = Day;
};

// Used in two roles: the figures a record must end with, and the figures it starts with when a
// case has it loaded beforehand.
struct TRecordFigures {
    int64_t Received = 0;
    int64_t Sent = 0;
    // Seconds, while ticks are milliseconds: polls at 10000 and 10500 add 0.5.
    double Duration = 0;
    // Bytes received per second; sent bytes have no part in it. Going from 5000 to 6000 received
    // in half a second gives 2000, whatever was sent meanwhile.
    std::vector<int32_t> Samples;
    int32_t MaxSpeed = 0;
};

struct TCase {
    const char *Name;
    std::vector<TPoll> Polls;
    TRecordFigures Expected; // today's record of the last listed address
    // Interface indexes, not addresses. For an interface in this set the first poll only sets the
    // base, so a counter of 5000 adds nothing until it grows.
    std::set<uint32_t> CountedByEarlierRun = {};
    std::optional<TRecordFigures> LoadedToday = std::nullopt; // from the database
    std::optional<int32_t> BootDay = std::nullopt;            // none: the boot began today
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in its
// messages instead of a dump of the struct's bytes.
void PrintTo(const TCase &c, std::ostream *os)
{
    *os << c.Name;
}

// The counters are passed on unchanged, so PastTop reaches the accounting as a negative number,
// just as a kernel counter beyond the signed range would.
TLanMonConnectionInfo InfoOf(const TListed &listed)
{
    TLanMonConnectionInfo info;
    info.Address = Ip(listed.Address);
    info.IfIndex = listed.IfIndex;
    info.InOctets = listed.In;
    info.OutOctets = listed.Out;
    return info;
}

// Tick and day are set before each update because the accounting takes both from the clock. A poll
// with nothing listed still makes its call, with an empty vector; that is how the accounting
// learns that a connection is away.
void RunPolls(TTraficAccounting &accounting, TFakeClock &clock, const std::vector<TPoll> &polls)
{
    for (const TPoll &poll : polls) {
        clock.Tick = poll.Tick;
        clock.Day = poll.Today;
        std::vector<TLanMonConnectionInfo> listed;
        for (const TListed &l : poll.Listed)
            listed.push_back(InfoOf(l));
        // The whole poll goes in one call, so interfaces sharing an address can be summed into one
        // sample: rates of 2000 and 200 are recorded as a single 2200.
        accounting.UpdateStatistics(listed);
    }
}

class Accounting : public ::testing::TestWithParam<TCase> {};

// Each case builds its own clock, manager and accounting, so no counter base or record carries
// over from one case to the next.
TEST_P(Accounting, LeavesTodaysRecordAsExpected)
{
    const TCase &c = GetParam();
    TFakeClock clock;
    TTraficStatisticManager manager(clock);
    const TPoll *last = &c.Polls.back();
    // Finds the last poll that lists something, so that empty polls at the end of a case would not
    // matter. A case needs at least one such poll, since back() on an empty list is undefined.
    for (const TPoll &poll : c.Polls)
        if (!poll.Listed.empty())
            last = &poll;
    const uint32_t address = Ip(last->Listed.back().Address);
    // The record is dated with the day of the last listed poll, so the polls add to it instead of
    // starting another: 7000 loaded and 1000 new bytes make 8000.
    if (c.LoadedToday) {
        TTraficStatistic *loaded = manager.Add();
        loaded->IP = address;
        loaded->Date = last->Today;
        loaded->Received = c.LoadedToday->Received;
        loaded->Sent = c.LoadedToday->Sent;
        loaded->Duration = c.LoadedToday->Duration;
        loaded->Samples = c.LoadedToday->Samples;
        loaded->MaxSpeed = c.LoadedToday->MaxSpeed;
    }
    clock.Boot = c.BootDay;
    TTraficAccounting accounting(manager, clock);
    accounting.SetCountedByEarlierRun(c.CountedByEarlierRun);
    RunPolls(accounting, clock, c.Polls);
    // Find does not create a record, so a missing one stops the test at the assertion. This also
    // shows that a connection whose earlier bytes are left out still gets a record, filled with
    // zeros.
    const TTraficStatistic *stat = manager.Find(address, last->Today);
    ASSERT_NE(stat, nullptr);
    EXPECT_EQ(stat->Received, c.Expected.Received);
    EXPECT_EQ(stat->Sent, c.Expected.Sent);
    EXPECT_DOUBLE_EQ(stat->Duration, c.Expected.Duration);
    EXPECT_EQ(stat->Samples, c.Expected.Samples);
    EXPECT_EQ(stat->MaxSpeed, c.Expected.MaxSpeed);
    // The minimum stays 0 even where the samples are 500 and 2000; it does not follow the lowest
    // sample.
    EXPECT_EQ(stat->MinSpeed, 0) << "no speed is below 0";
}

// Ticks are milliseconds; the run's first poll divides the counters since
// boot by the tick count (the time since boot).
INSTANTIATE_TEST_SUITE_P(
    Polls, Accounting,
    ::testing::Values(
        TCase{"first poll counts everything since boot", {{10000, {{5000, 1000}}}}, {5000, 1000, 0.0, {500}, 500}},
        TCase{"a poll at the same tick changes nothing",
              {{10000, {{5000, 1000}}}, {10000, {{5000, 1000}}}},
              {5000, 1000, 0.0, {500}, 500}},
        TCase{"a later poll adds what came since the one before",
              {{10000, {{5000, 1000}}}, {10500, {{6000, 1500}}}},
              {6000, 1500, 0.5, {500, 2000}, 2000}},
        TCase{"a counter going backwards adds nothing and is the new base",
              {{10000, {{5000, 1000}}}, {10500, {{100, 50}}}, {11000, {{600, 50}}}},
              {5500, 1000, 1.0, {500, 0, 1000}, 1000}},
        TCase{"a wrapped tick count still gives the true interval",
              {{0xFFFFFE0Cu, {{1000, 0}}}, {500, {{2000, 0}}}},
              {2000, 0, 1.0, {0, 1000}, 1000}},
        TCase{"a connection away for a minute brings its bytes but no time and no speed",
              {{10000, {{5000, 1000}}}, {10500, {}}, {70000, {{65000, 1000}}}},
              {65000, 1000, 0.0, {500}, 500}},
        TCase{"after an absence time and speed count again from the next poll",
              {{10000, {{5000, 1000}}}, {10500, {}}, {70000, {{65000, 1000}}}, {70500, {{66000, 1100}}}},
              {66000, 1100, 0.5, {500, 2000}, 2000}},
        TCase{"an interface away while another was listed gets no time for it",
              {{10000, {{5000, 1000, 2}, {100, 10, 3, "10.0.0.9"}}},
               {10500, {{100, 10, 3, "10.0.0.9"}}},
               {11000, {{9000, 1000, 2}}}},
              {9000, 1000, 0.0, {500}, 500}},
        TCase{"after midnight the new day continues from the last counters",
              {{10000, {{5000, 1000}}}, {10500, {{6000, 1500}}, Day + 1}},
              {1000, 500, 0.5, {2000}, 2000}},
        TCase{"back on the next day after a night away: no online time for the night",
              {{10000, {{5000, 1000}}},
               {10500, {}},
               {43210500, {{9000, 2000}}, Day + 1},
               {43211000, {{10000, 2500}}, Day + 1}},
              {5000, 1500, 0.5, {2000}, 2000}},
        TCase{"a restart in the same boot takes the counters as its base",
              {{10000, {{5000, 1000}}}, {10500, {{6000, 1500}}}},
              {7000 + 1000, 700 + 500, 30.5, {7, 2000}, 2000},
              {2},
              TRecordFigures{7000, 700, 30.0, {7}, 7}},
        TCase{"a restart after a reboot counts since boot again",
              {{10000, {{5000, 1000}}}, {10500, {{6000, 1500}}}},
              {7000 + 6000, 700 + 1500, 30.5, {7, 500, 2000}, 2000},
              {},
              TRecordFigures{7000, 700, 30.0, {7}, 7}},
        TCase{"an interface unknown to the earlier run counts since boot",
              {{10000, {{5000, 1000, 3}}}},
              {5000, 1000, 0.0, {500}, 500},
              {2}},
        TCase{"a new address on a counted interface counts only what is new",
              {{10000, {{5000, 1000, 2, "10.0.0.1"}}}, {10500, {{6000, 1500, 2, "10.0.0.2"}}}},
              {1000, 500, 0.5, {2000}, 2000}},
        TCase{"an interface first seen after the first poll brings its bytes but no speed",
              {{10000, {{5000, 1000, 2, "10.0.0.1"}}}, {10500, {{300, 30, 3, "10.0.0.2"}}}},
              {300, 30, 0.0, {}, 0}},
        TCase{"one address on two interfaces: a poll's sample is the sum of their rates",
              {{10000, {{5000, 1000, 2}, {300, 30, 3}}}, {10500, {{6000, 1500, 2}, {400, 40, 3}}}},
              {5000 + 300 + 1000 + 100, 1000 + 30 + 500 + 10, 0.5, {530, 2000 + 200}, 2200}},
        TCase{"a second interface joining an address adds its bytes but no sudden speed",
              {{10000, {{5000, 1000, 2}}},
               {10500, {{6000, 1500, 2}, {300000, 30, 3}}},
               {11000, {{6500, 1500, 2}, {300100, 30, 3}}}},
              {6500 + 300100, 1530, 1.0, {500, 2000, 1000 + 200}, 2000}},
        TCase{"a speed beyond 32 bits is held at the top",
              {{10000, {{0, 0}}}, {10001, {{3000000000LL, 0}}}},
              {3000000000LL, 0, 0.001, {0, std::numeric_limits<int32_t>::max()}, std::numeric_limits<int32_t>::max()}},
        TCase{"totals loaded near the top of the range stop there",
              {{10000, {{5000, 1000}}}, {10500, {{6000, 1500}}}},
              {Top, Top, 0.5, {500, 2000}, 2000},
              {},
              TRecordFigures{Top - 5500, Top - 1, 0.0, {}, 0}},
        TCase{"a boot of an earlier day: the first poll takes the counters as its base",
              {{10000, {{5000, 1000}}}, {10500, {{6000, 1500}}}},
              {1000, 500, 0.5, {2000}, 2000},
              {},
              std::nullopt,
              Day - 3},
        TCase{"a boot of an earlier day: an interface that comes up during the run counts all",
              {{10000, {{5000, 1000, 2, "10.0.0.1"}}}, {10500, {{300, 30, 3, "10.0.0.2"}}}},
              {300, 30, 0.0, {}, 0},
              {},
              std::nullopt,
              Day - 3},
        TCase{"a boot of an earlier day, the interface known to the side file: from its counters",
              {{10000, {{5000, 1000}}}, {10500, {{6000, 1500}}}},
              {7000 + 1000, 700 + 500, 30.5, {7, 2000}, 2000},
              {2},
              TRecordFigures{7000, 700, 30.0, {7}, 7},
              Day - 3},
        TCase{"a boot of unknown day counts nothing from before the start",
              {{10000, {{5000, 1000}}}},
              {0, 0, 0.0, {}, 0},
              {},
              std::nullopt,
              std::numeric_limits<int32_t>::min()},
        TCase{"a boot of today, seen the day after: from the counters of the day before",
              {{10000, {{5000, 1000}}}, {10500, {{6000, 1500}}, Day + 1}},
              {1000, 500, 0.5, {2000}, 2000},
              {},
              std::nullopt,
              Day},
        TCase{"a counter passing the signed range counts on as the kernel's unsigned one",
              {{10000, {{Top - 1000, 0}}}, {10500, {{PastTop, 0}}}},
              {2000, 0, 0.5, {4000}, 4000},
              {2}}));

// Day 0 counts its first reading of 600000 in full and ends at 1000000. Day 1 opens at 1600000, so
// the 600000 bytes that came while the interface was away belong to the day it returns, and that
// day ends with 1000000 too.
TEST(AccountingMidnight, EachDayKeepsItsOwnBytesAndOnlineTimeAndNotTheNightAway)
{
    TFakeClock clock;
    TTraficStatisticManager manager(clock);
    TTraficAccounting accounting(manager, clock);
    TLanMonConnectionInfo info;
    info.Address = Ip("10.0.0.1");
    info.IfIndex = 2;
    // A week in which the interface is listed on three polls a day and away
    // in between, with traffic while it is away too.
    for (int day = 0; day < 7; ++day) {
        clock.Day = Day + day;
        // The arithmetic is unsigned, so the wrap is well defined. Day 4 starts at 4000001000; day
        // 5 would start at 5000001000 and becomes 705033704.
        clock.Tick = 1000 + day * 1000000000u; // the tick count wraps on the way
        for (int poll = 0; poll < 3; ++poll) {
            info.InOctets = 1000000 * day + 600000 + 200000 * poll;
            info.OutOctets = 1000 * day + 600 + 200 * poll;
            accounting.UpdateStatistic(info);
            clock.Tick += 500;
        }
        // The tick is now 500 past the third poll. This empty poll marks the interface as away,
        // which keeps the long gap up to the next day's first poll out of the online time and the
        // samples.
        accounting.UpdateStatistics(std::vector<TLanMonConnectionInfo>{}); // away until tomorrow
    }
    ASSERT_EQ(manager.Count(), 7);
    int64_t received = 0, sent = 0;
    // Records are appended as the days come, so index i is also the day's offset.
    for (int i = 0; i < manager.Count(); ++i) {
        const TTraficStatistic *stat = manager.Items(i);
        EXPECT_EQ(stat->Date, Day + i);
        EXPECT_EQ(stat->Received, 1000000) << "day " << i;
        EXPECT_DOUBLE_EQ(stat->Duration, 1.0) << "day " << i << ": two half-second intervals, nothing of the night";
        // Day 0 has one sample more because the run's first poll yields an average since boot; on
        // later days the first poll after the absence yields none.
        EXPECT_EQ(stat->Samples.size(), i == 0 ? 3u : 2u) << "day " << i << ": no sample for the return";
        received += stat->Received;
        sent += stat->Sent;
    }
    // The daily sums must equal the final counters, 7 times 1000000 and 7 times 1000, so no byte
    // is lost or counted twice at a change of day.
    EXPECT_EQ(received, info.InOctets);
    EXPECT_EQ(sent, info.OutOctets);
}

TEST(AccountingSamples, TheHundredthSampleHalvesTheListToFifty)
{
    TFakeClock clock;
    TTraficStatisticManager manager(clock);
    TTraficAccounting accounting(manager, clock);
    TLanMonConnectionInfo info;
    info.Address = Ip("10.0.0.1");
    info.IfIndex = 2;
    std::vector<int32_t> speeds;
    clock.Tick = 1000;
    accounting.UpdateStatistic(info); // sample 0: nothing since boot
    speeds.push_back(0);
    for (int i = 1; i < 100; ++i) {
        clock.Tick += 1000;
        // With polls exactly one second apart, the bytes added equal the speed expected for that
        // poll.
        info.InOctets += i * 10;
        accounting.UpdateStatistic(info);
        speeds.push_back(i * 10);
        // At this point 99 samples are stored and the list must still be untouched; the next poll
        // brings the hundredth.
        if (i == 98) {
            ASSERT_EQ(manager.TodayStatistic(info.Address)->Samples, speeds);
        }
    }
    const TTraficStatistic *stat = manager.TodayStatistic(info.Address);
    ASSERT_EQ(stat->Samples.size(), 50u);
    // The new sample is appended before the halving, so it is averaged with its neighbour: 980 and
    // 990 give 985, and at the front 0 and 10 give 5.
    EXPECT_EQ(stat->Samples.back(), (980 + 990) / 2);
    EXPECT_EQ(stat->Samples.front(), (0 + 10) / 2);
}

// The list is halved at the 100th sample and again at the 150th, the loop's last poll. The second
// halving pairs the peak with the quiet poll after it: (100000 + 10) / 2 = 50005.
TEST(AccountingSamples, TheLastMinutesKeepEveryPollsSampleWhileTheDaysHistoryIsHalved)
{
    TFakeClock clock;
    TTraficStatisticManager manager(clock);
    TTraficAccounting accounting(manager, clock);
    TLanMonConnectionInfo info;
    info.Address = Ip("10.0.0.1");
    info.IfIndex = 2;
    clock.Tick = 1000;
    accounting.UpdateStatistic(info);
    std::vector<int32_t> speeds{0};
    // A short peak among quiet polls: the day's history halves it away.
    for (int i = 1; i < 150; ++i) {
        clock.Tick += 1000;
        const int32_t speed = i == 120 ? 100000 : 10;
        info.InOctets += speed;
        accounting.UpdateStatistic(info);
        speeds.push_back(speed);
    }
    const TTraficStatistic *stat = manager.TodayStatistic(info.Address);
    EXPECT_LT(*std::max_element(stat->Samples.begin(), stat->Samples.end()), 100000);
    // The maximum is kept apart from the samples, so averaging them does not lower it.
    EXPECT_EQ(stat->MaxSpeed, 100000);
    // The recent speeds are a separate store that halving does not touch; it has room for all 150
    // polls here.
    EXPECT_EQ(accounting.RecentSpeeds().Of(info.Address), speeds);
    EXPECT_TRUE(accounting.RecentSpeeds().Of(Ip("10.0.0.9")).empty());
}

TEST(RecentSpeeds, KeepTheLastSamplesOfEachAddressInOrderAndForgetTheAddressesGone)
{
    // The limit of 3 applies to each address by itself, so the five samples of address 1 push out
    // none of address 2. The third argument of Add is the poll's number, by which ForgetOlderThan
    // judges age.
    TRecentSpeeds recent(3);
    for (int32_t poll = 1; poll <= 5; ++poll)
        recent.Add(1, poll * 10, uint64_t(poll));
    recent.Add(2, 7, 5);
    EXPECT_EQ(recent.Of(1), (std::vector<int32_t>{30, 40, 50})) << "the oldest two written over";
    EXPECT_EQ(recent.Of(2), std::vector<int32_t>{7});

    recent.Add(2, 8, 7);
    recent.ForgetOlderThan(8); // address 1 last sampled at poll 5: 3 polls ago
    EXPECT_TRUE(recent.Of(1).empty());
    EXPECT_EQ(recent.Of(2), (std::vector<int32_t>{7, 8}));
    // A forgotten address is removed altogether, not left behind with an empty list.
    EXPECT_EQ(recent.Addresses(), 1u);
}

TEST(AccountingSamples, TwoHundredFiftyLoadedSamplesBecomeOneHundredTwentySix)
{
    TFakeClock clock;
    TTraficStatisticManager manager(clock);
    TTraficStatistic *loaded = manager.Add();
    loaded->IP = Ip("10.0.0.1");
    // Dated today, so the update below finds this record and adds to it, and the pointer can be
    // used for the checks.
    loaded->Date = clock.Day;
    loaded->Samples.resize(250);
    std::iota(loaded->Samples.begin(), loaded->Samples.end(), 0);
    TTraficAccounting accounting(manager, clock);
    TLanMonConnectionInfo info;
    info.Address = loaded->IP;
    info.IfIndex = 2;
    info.InOctets = 7000;
    clock.Tick = 1000;
    accounting.UpdateStatistic(info);
    // The new sample makes 251, and one pass turns these into 125 means plus the unpaired last
    // entry. The list is halved only once, even though 126 is still above 100.
    ASSERT_EQ(loaded->Samples.size(), 126u);
    // The pairs are (0, 1), (2, 3) and so on, and integer division drops the half, so entry i is 2
    // * i: 0, 2, up to 248.
    for (int i = 0; i < 125; ++i)
        EXPECT_EQ(loaded->Samples[i], (2 * i + 2 * i + 1) / 2);
    EXPECT_EQ(loaded->Samples.back(), 7000);
}

TEST(CompressSamples, MeansOfPairsTruncatedTowardZeroAndAnOddLastEntryKept)
{
    TTraficStatistic stat;
    // -3 and 0 average to -1.5, which becomes -1, not -2. The two largest values must average to
    // themselves, so their sum may not be formed in 32 bits. The 9 has no partner and stays as it
    // is.
    stat.Samples = {-3, 0, 5, 6, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), 9};
    stat.CompressSamples();
    EXPECT_EQ(stat.Samples, (std::vector<int32_t>{-1, 5, std::numeric_limits<int32_t>::max(), 9}));
    stat.Samples.clear();
    stat.CompressSamples();
    EXPECT_TRUE(stat.Samples.empty());
}

// Interfaces 2 and 7 are not listed in this run and still have to be reported, next to 5, which is
// first seen here. The result has the form SetCountedByEarlierRun takes.
TEST(CountedInterfaces, AreThisRunsAndTheEarlierRunsTogether)
{
    TFakeClock clock;
    TTraficStatisticManager manager(clock);
    TTraficAccounting accounting(manager, clock);
    accounting.SetCountedByEarlierRun({2, 7});
    TLanMonConnectionInfo info;
    info.Address = Ip("10.0.0.1");
    info.IfIndex = 5;
    accounting.UpdateStatistic(info);
    EXPECT_EQ(accounting.CountedInterfaces(), (std::set<uint32_t>{2, 5, 7}));
}

} // namespace
