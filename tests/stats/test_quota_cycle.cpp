// The cycles of the caps and what a cycle has used: month ends, weeks over a
// year's end, `days` cycles before and after their start, days that
// daylight saving makes 23 or 25 hours long, and the sums of the records.

#include "platform/interfaces/DayNumber.h"
#include "tests/fakes/FakeIfTableSource.h"
#include "stats/quota/QuotaCycle.h"
#include "stats/quota/QuotaSelection.h"
#include "stats/quota/QuotaUsage.h"
#include "stats/TraficStatisticManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

// Turns an ISO date into the day number that cycles and records use; such numbers can be compared
// and stepped by one across months and years.
int32_t Day(const char *iso)
{
    return DayNumberOf(QDate::fromString(QString::fromLatin1(iso), Qt::ISODate));
}

QString Iso(int32_t day)
{
    return DateOfDayNumber(day).toString(Qt::ISODate);
}

// The base of the other rule helpers, which change its period and leave the limit of 1000 bytes. A
// start past a month's length is allowed, as the table's 29, 30 and 31 show.
TQuotaRule Monthly(int start)
{
    TQuotaRule rule;
    rule.Name = QStringLiteral("m");
    rule.LimitBytes = 1000;
    rule.Period = TQuotaPeriod::Month;
    rule.Start = start;
    return rule;
}

// Takes the ISO weekday, 1 for Monday to 7 for Sunday, in the same field that holds the day of the
// month in a monthly rule.
TQuotaRule Weekly(int weekday)
{
    TQuotaRule rule = Monthly(1);
    rule.Period = TQuotaPeriod::Week;
    rule.Start = weekday;
    return rule;
}

// The start date only anchors the grid of cycles: they run on before it as well as after it.
TQuotaRule EveryDays(const char *start, int length)
{
    TQuotaRule rule = Monthly(1);
    rule.Period = TQuotaPeriod::Days;
    rule.StartDate = QDate::fromString(QString::fromLatin1(start), Qt::ISODate);
    rule.LengthDays = length;
    return rule;
}

// A rule started anew on a day («Начать цикл заново сегодня»).
TQuotaRule Reset(TQuotaRule rule, const char *day)
{
    // Sets only the reset date and keeps the rule's regular start, so the cycles after the cut one
    // fall where they did before.
    rule.ResetDate = QDate::fromString(QString::fromLatin1(day), Qt::ISODate);
    return rule;
}

TQuotaRule Daily()
{
    TQuotaRule rule = Monthly(1);
    rule.Period = TQuotaPeriod::Day;
    return rule;
}

// One rule, a day to ask about, and the first and last day expected of the cycle that holds it,
// both inclusive.
struct TCycleCase {
    const char *What;
    TQuotaRule Rule;
    const char *On;
    const char *First;
    const char *Last;
};

TEST(QuotaCycle, ATableOfRulesAndDays)
{
    // For the `days` rows, 28 February 2026 is 49 days after 10 January; four whole cycles of 10
    // make 40, so the cycle starts on 19 February. Before the start the division has to round
    // down, not towards zero: 9 January is day -1 and belongs to the cycle that starts at -10, 31
    // December. Likewise 1 January 2025 is day -374, and with cycles of 7 its cycle starts at
    // -378, 28 December 2024.
    const TCycleCase cases[] = {
        // A day past the month's length moves to its last day, and back in the next month.
        {"31 in a common February", Monthly(31), "2026-02-15", "2026-01-31", "2026-02-27"},
        {"31 on 28 Feb", Monthly(31), "2026-02-28", "2026-02-28", "2026-03-30"},
        {"31 on 31 Mar", Monthly(31), "2026-03-31", "2026-03-31", "2026-04-29"},
        {"31 in April", Monthly(31), "2026-04-30", "2026-04-30", "2026-05-30"},
        {"31 in a leap February", Monthly(31), "2028-02-29", "2028-02-29", "2028-03-30"},
        {"30 in a common February", Monthly(30), "2026-02-28", "2026-02-28", "2026-03-29"},
        {"30 in a leap February", Monthly(30), "2028-02-28", "2028-01-30", "2028-02-28"},
        {"30 on a leap 29 Feb", Monthly(30), "2028-02-29", "2028-02-29", "2028-03-29"},
        {"29 in a common February", Monthly(29), "2026-02-28", "2026-02-28", "2026-03-28"},
        {"29 in a leap February", Monthly(29), "2028-02-29", "2028-02-29", "2028-03-28"},
        {"29 before it in a leap February", Monthly(29), "2028-02-28", "2028-01-29", "2028-02-28"},
        {"30 in April", Monthly(30), "2026-04-30", "2026-04-30", "2026-05-29"},
        {"30 late in March", Monthly(30), "2026-03-31", "2026-03-30", "2026-04-29"},
        {"5th, the day before", Monthly(5), "2026-01-04", "2025-12-05", "2026-01-04"},
        {"5th, on it", Monthly(5), "2026-01-05", "2026-01-05", "2026-02-04"},
        {"1st across a year", Monthly(1), "2025-12-31", "2025-12-01", "2025-12-31"},
        // ISO weekdays: Thursday 1 January 2026.
        {"Monday weeks over the year's end", Weekly(1), "2026-01-01", "2025-12-29", "2026-01-04"},
        {"Sunday weeks over the year's end", Weekly(7), "2025-12-31", "2025-12-28", "2026-01-03"},
        {"Thursday weeks on a Thursday", Weekly(4), "2026-01-01", "2026-01-01", "2026-01-07"},
        {"Friday weeks the day before", Weekly(5), "2026-01-01", "2025-12-26", "2026-01-01"},
        {"days on the start", EveryDays("2026-01-10", 10), "2026-01-10", "2026-01-10", "2026-01-19"},
        {"days later", EveryDays("2026-01-10", 10), "2026-02-28", "2026-02-19", "2026-02-28"},
        {"days, the next", EveryDays("2026-01-10", 10), "2026-03-01", "2026-03-01", "2026-03-10"},
        {"days before the start", EveryDays("2026-01-10", 10), "2026-01-09", "2025-12-31", "2026-01-09"},
        {"days long before", EveryDays("2026-01-10", 7), "2025-01-01", "2024-12-28", "2025-01-03"},
        {"a day", Daily(), "2028-02-29", "2028-02-29", "2028-02-29"},
        // A reset cuts the regular cycle that holds it; the others go on.
        {"reset, on its day", Reset(Monthly(5), "2026-01-20"), "2026-01-20", "2026-01-20", "2026-02-04"},
        {"reset, after it", Reset(Monthly(5), "2026-01-20"), "2026-01-25", "2026-01-20", "2026-02-04"},
        {"reset, the days before it", Reset(Monthly(5), "2026-01-20"), "2026-01-10", "2026-01-05", "2026-01-19"},
        {"reset, the next cycle", Reset(Monthly(5), "2026-01-20"), "2026-02-10", "2026-02-05", "2026-03-04"},
        {"reset on a cycle's first day", Reset(Monthly(5), "2026-01-05"), "2026-01-10", "2026-01-05", "2026-02-04"},
        {"reset of a week", Reset(Weekly(1), "2026-01-01"), "2026-01-02", "2026-01-01", "2026-01-04"},
        {"reset of days", Reset(EveryDays("2026-01-10", 10), "2026-01-15"), "2026-01-19", "2026-01-15", "2026-01-19"},
        {"reset of a day", Reset(Daily(), "2026-01-15"), "2026-01-15", "2026-01-15", "2026-01-15"},
    };
    for (const TCycleCase &c : cases) {
        const TQuotaCycle cycle = QuotaCycleOn(c.Rule, Day(c.On));
        EXPECT_EQ(Iso(cycle.FirstDay), QString::fromLatin1(c.First)) << c.What;
        EXPECT_EQ(Iso(cycle.LastDay), QString::fromLatin1(c.Last)) << c.What;
    }
}

// Every day of several years lies in exactly one cycle, and each cycle
// starts the day after the last one ended: no gap, no overlap.
TEST(QuotaCycle, CyclesTileTheDaysWithNoGapOrOverlap)
{
    // Covers starts that short months move, cycles of a single day, lengths that match no calendar
    // unit, and resets that fall inside the days walked, where the cut cycle and the new one must
    // still meet.
    const TQuotaRule rules[] = {Monthly(31),
                                Monthly(30),
                                Monthly(29),
                                Monthly(5),
                                Monthly(1),
                                Weekly(1),
                                Weekly(7),
                                EveryDays("2026-01-10", 1),
                                EveryDays("2026-01-10", 13),
                                EveryDays("2026-01-10", 90),
                                Daily(),
                                Reset(Monthly(5), "2026-01-20"),
                                Reset(Weekly(1), "2024-02-29"),
                                Reset(EveryDays("2026-01-10", 90), "2027-05-01")};
    for (const TQuotaRule &rule : rules) {
        const QByteArray what = QuotaPeriodName(rule.Period).toLatin1() + ' ' + QByteArray::number(rule.Start) + ' '
            + QByteArray::number(rule.LengthDays);
        // Begins with the cycle that holds the first day, so the walk's first step finds no change
        // and needs no special case.
        TQuotaCycle previous = QuotaCycleOn(rule, Day("2023-11-20"));
        int cycles = 0;
        for (int32_t day = Day("2023-11-20"); day <= Day("2029-03-10"); ++day) {
            const TQuotaCycle cycle = QuotaCycleOn(rule, day);
            ASSERT_TRUE(cycle.Holds(day)) << what.constData() << " on " << Iso(day).toStdString();
            if (cycle == previous)
                continue;
            // Reached only when the cycle has changed. Since the last day is inclusive, the next
            // cycle has to start exactly one day later: a higher number would be a gap, a lower
            // one an overlap.
            ASSERT_EQ(cycle.FirstDay, previous.LastDay + 1) << what.constData() << " on " << Iso(day).toStdString();
            previous = cycle;
            ++cycles;
        }
        // Guards against a result that holds every day and never changes, which would pass the
        // checks above. The walk covers 1937 days, so even cycles of 90 days change more than 20
        // times.
        EXPECT_GT(cycles, 12) << what.constData();
    }
}

// A clock set back lands in an earlier cycle, worked out again from the day.
TEST(QuotaCycle, AClockSetBackFindsTheEarlierCycleAgain)
{
    // Asks for the later day first: the answer for the earlier one must depend on the rule and the
    // day alone, not on the call before it.
    const TQuotaRule rule = Monthly(5);
    const TQuotaCycle later = QuotaCycleOn(rule, Day("2026-03-06"));
    const TQuotaCycle earlier = QuotaCycleOn(rule, Day("2026-02-20"));
    EXPECT_EQ(Iso(later.FirstDay), QStringLiteral("2026-03-05"));
    EXPECT_EQ(Iso(earlier.FirstDay), QStringLiteral("2026-02-05"));
    EXPECT_EQ(earlier.LastDay + 1, later.FirstDay);
}

// Local time under a zone set for the test; the zone of the process before it
// comes back afterwards.
class TimeZone {
public:
    // Changes the zone of the whole process, so it has to be a named object that lives as long as
    // the test's local times are used; an unnamed temporary would put the old zone back at the end
    // of its own statement.
    explicit TimeZone(const char *zone)
    {
        // Copied into a string because the pointer from getenv may no longer be valid once setenv
        // has changed the variable.
        if (const char *old = std::getenv("TZ"))
            FOld = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Runs also when a failed ASSERT leaves the test early, so the zone does not leak into the
    // tests that follow.
    ~TimeZone()
    {
        if (FOld)
            ::setenv("TZ", FOld->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Empty when TZ was not set at all, which differs from being set to an empty string: the first
    // is restored by unsetting it.
    std::optional<std::string> FOld;
};

// The text carries no offset and is read as local time, so the same string is another instant
// under another zone. Build the TimeZone object before calling this.
QDateTime Local(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

TEST(QuotaCycle, DaylightSavingDaysLastTheirRealLength)
{
    const TimeZone berlin("Europe/Berlin");
    TFakeClock clock;
    // Stays empty, since only the lengths and the elapsed seconds matter here.
    TTraficStatisticManager manager(clock);
    // 29 March 2026 has 23 hours in Berlin, 25 October 2026 has 25.
    const TQuotaUsage spring = QuotaUsageAt(Daily(), manager, Day("2026-03-29"), Local("2026-03-29T12:00:00"));
    EXPECT_EQ(spring.LengthSeconds, 23 * 3600);
    // The clocks skip from two to three, so noon comes 11 hours after midnight. In autumn an hour
    // is repeated and noon comes after 13.
    EXPECT_EQ(spring.ElapsedSeconds, 11 * 3600) << "midnight to noon over the skipped hour";
    const TQuotaUsage autumn = QuotaUsageAt(Daily(), manager, Day("2026-10-25"), Local("2026-10-25T12:00:00"));
    EXPECT_EQ(autumn.LengthSeconds, 25 * 3600);
    EXPECT_EQ(autumn.ElapsedSeconds, 13 * 3600);
    const TQuotaUsage march = QuotaUsageAt(Monthly(1), manager, Day("2026-03-31"), Local("2026-03-31T00:00:00"));
    EXPECT_EQ(march.LengthSeconds, 31 * 86400 - 3600);
    // The skipped hour lies before 31 March, so it is missing from the elapsed time as well as
    // from the month: 30 days less 3600 seconds gone, 31 days less 3600 in all.
    EXPECT_EQ(march.ElapsedSeconds, 30 * 86400 - 3600);
}

TEST(QuotaCycle, ACycleThatStartsOnAMidnightThatDoesNotExistStartsAtTheDaysFirstHour)
{
    // São Paulo moved its clocks from midnight to one on 4 November 2018.
    const TimeZone saoPaulo("America/Sao_Paulo");
    const TQuotaCycle cycle = QuotaCycleOn(EveryDays("2018-11-04", 1), Day("2018-11-04"));
    EXPECT_EQ(cycle.Begin(), Local("2018-11-04T01:00:00"));
    // The end is the midnight after the last day, not a moment within it: from one o'clock on the
    // 4th to midnight on the 5th makes 23 hours.
    EXPECT_EQ(cycle.Begin().secsTo(cycle.End()), 23 * 3600);
}

// Gives each test an empty manager, and rules whose cycle on the clock's day runs from 5 November
// to 4 December 2011.
class QuotaUsageSums : public ::testing::Test {
protected:
    TFakeClock clock; // 16 November 2011
    TTraficStatisticManager manager{clock};

    // Adds a new record on each call, even for an address and day that already have one, and notes
    // no role for the link. Tests about roles note them separately.
    void Record(const char *ip, int32_t date, int64_t received, int64_t sent)
    {
        TTraficStatistic *stat = manager.Add();
        stat->IP = Ip(ip);
        stat->Date = date;
        stat->Received = received;
        stat->Sent = sent;
    }

    // An empty address list sets no restriction by address; which records count is then decided by
    // the rule's links and interfaces.
    TQuotaRule Rule(TQuotaDirection direction, std::vector<uint32_t> addresses = {})
    {
        TQuotaRule rule = Monthly(5);
        rule.Direction = direction;
        rule.Addresses = std::move(addresses);
        return rule;
    }
};

TEST_F(QuotaUsageSums, DirectionAddressesAndTheCyclesDaysCount)
{
    const int32_t today = clock.Day;
    Record("10.0.0.2", today, 100, 10);
    Record("10.0.0.2", Day("2011-11-05"), 200, 20); // the cycle's first day
    Record("10.0.0.2", Day("2011-11-04"), 400, 40); // the cycle before
    Record("192.168.1.5", today, 1000, 1000);       // the LAN
    Record("10.0.0.2", today, 3, 0);                // a second record of the pair counts too
    const TQuotaCycle cycle = QuotaCycleOn(Monthly(5), today);
    const std::vector<uint32_t> mobile{Ip("10.0.0.2")};
    // 100 + 200 + 3: the 400 of 4 November belong to the previous cycle, and the 1000 to an
    // address the rule does not name.
    EXPECT_EQ(QuotaUsedBytes(Rule(TQuotaDirection::Received, mobile), manager, cycle), 303);
    EXPECT_EQ(QuotaUsedBytes(Rule(TQuotaDirection::Sent, mobile), manager, cycle), 30);
    EXPECT_EQ(QuotaUsedBytes(Rule(TQuotaDirection::Total, mobile), manager, cycle), 333);
    EXPECT_EQ(QuotaUsedBytes(Rule(TQuotaDirection::Total), manager, cycle), 2333) << "no addresses: all of them";
    EXPECT_EQ(QuotaUsedBytes(Rule(TQuotaDirection::Total, {Ip("10.0.0.2"), Ip("192.168.1.5")}), manager, cycle), 2333);
}

// What each kind of rule takes of a cycle with an uplink whose address
// changed, loopback, a tunnel, a bridge to containers, and a day from before
// the links' roles were kept.
TEST_F(QuotaUsageSums, TheUplinksByDefaultAllLinksOrTheNamedInterfaces)
{
    const int32_t today = clock.Day;
    const int32_t before = Day("2011-11-10");
    const int32_t unkept = Day("2011-11-06");
    // A reference to the manager's own roles, so what is noted here reaches the sums, which are
    // given only the manager.
    TLinkRoles &roles = manager.LinkRoles();
    Record("10.0.0.2", today, 100, 10);
    roles.Note(today, Ip("10.0.0.2"), TLinkRole::Uplink, QStringLiteral("wlan0"));
    Record("192.168.1.5", before, 200, 20); // wlan0's address of that day
    roles.Note(before, Ip("192.168.1.5"), TLinkRole::Uplink, QStringLiteral("wlan0"));
    Record("127.0.0.1", today, 5000, 5000);
    roles.Note(today, Ip("127.0.0.1"), TLinkRole::Loopback, QStringLiteral("lo"));
    Record("10.8.0.6", today, 50, 5);
    roles.Note(today, Ip("10.8.0.6"), TLinkRole::Tunnel, QStringLiteral("tun0"));
    Record("172.17.0.1", today, 700, 700);
    roles.Note(today, Ip("172.17.0.1"), TLinkRole::Local, QStringLiteral("docker0"));
    Record("10.0.0.9", unkept, 1, 1);  // roles unknown: counted
    Record("127.0.0.1", unkept, 9, 9); // but never loopback's address

    const TQuotaCycle cycle = QuotaCycleOn(Monthly(5), today);
    TQuotaRule rule = Rule(TQuotaDirection::Total);
    EXPECT_EQ(QuotaUsedBytes(rule, manager, cycle), 110 + 220 + 2) << "the uplinks";
    rule.Links = TQuotaLinks::All;
    // Asking for all links brings in loopback too, both the 10000 with a noted role and the 18
    // without one.
    EXPECT_EQ(QuotaUsedBytes(rule, manager, cycle), 110 + 220 + 10000 + 55 + 1400 + 2 + 18) << "every address";
    rule.Links = TQuotaLinks::Uplinks;
    rule.Interfaces = {QStringLiteral("wlan0")};
    // The day without roles adds nothing here: no interface was noted for it, so its 2 bytes
    // cannot be put down to wlan0.
    EXPECT_EQ(QuotaUsedBytes(rule, manager, cycle), 110 + 220) << "wlan0 whatever its address";
    rule.Interfaces = {QStringLiteral("tun0"), QStringLiteral("lo")};
    // Named interfaces take precedence over the Uplinks setting, which would leave out both a
    // tunnel and loopback. The 18 bytes of the unkept day are again missing, as nothing ties them
    // to lo.
    EXPECT_EQ(QuotaUsedBytes(rule, manager, cycle), 55 + 10000);

    // On the caps page.
    EXPECT_EQ(QuotaRuleCountsText(Rule(TQuotaDirection::Total), {QStringLiteral("wlan0")}),
              QStringLiteral("выход в интернет: wlan0"));
    // The second argument lists the present uplinks and matters only to a rule that names neither
    // interfaces nor addresses; the two checks below pass an empty list and still get their full
    // text.
    EXPECT_EQ(QuotaRuleCountsText(Rule(TQuotaDirection::Total), {}),
              QStringLiteral("выход в интернет: сейчас его нет"));
    EXPECT_EQ(QuotaRuleCountsText(rule, {}), QStringLiteral("интерфейсы tun0, lo"));
    EXPECT_EQ(QuotaRuleCountsText(Rule(TQuotaDirection::Total, {Ip("10.0.0.2")}), {}),
              QStringLiteral("адреса 10.0.0.2"));
}

TEST_F(QuotaUsageSums, TodaysLiveRecordCountsAsItGrows)
{
    const TQuotaRule rule = Rule(TQuotaDirection::Received);
    const TQuotaCycle cycle = QuotaCycleOn(rule, clock.Day);
    // Points at the record inside the manager, so the writes below change what the next sum reads.
    // The second sum has to see 750, which rules out a total kept from the first.
    TTraficStatistic *live = manager.TodayStatistic(Ip("10.0.0.2"));
    live->Received = 500;
    EXPECT_EQ(QuotaUsedBytes(rule, manager, cycle), 500);
    live->Received += 250;
    EXPECT_EQ(QuotaUsedBytes(rule, manager, cycle), 750);
}

TEST_F(QuotaUsageSums, SumsHoldAtTheLargestCountAndNegativeCountsTakeNothingOff)
{
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    Record("10.0.0.2", clock.Day, max - 5, max);
    Record("10.0.0.3", clock.Day, max, -100);
    // Yesterday is still in the cycle, so this record is summed; taken as it stands, its negative
    // count would cancel the whole of the record above.
    Record("10.0.0.4", clock.Day - 1, -max, 0);
    const TQuotaCycle cycle = QuotaCycleOn(Monthly(5), clock.Day);
    // max - 5 plus max does not fit in 64 bits, so the sum has to stop at the largest value
    // instead of overflowing, which is undefined for signed integers.
    EXPECT_EQ(QuotaUsedBytes(Rule(TQuotaDirection::Received), manager, cycle), max);
    // The -100 counts as zero; subtracted, it would leave max - 100.
    EXPECT_EQ(QuotaUsedBytes(Rule(TQuotaDirection::Sent), manager, cycle), max);
    EXPECT_EQ(QuotaUsedBytes(Rule(TQuotaDirection::Total), manager, cycle), max);
    EXPECT_EQ(QuotaUsedBytes(Rule(TQuotaDirection::Total, {Ip("10.0.0.4")}), manager, cycle), 0);
}

TEST_F(QuotaUsageSums, ExpectedProjectionAndWhatIsLeftPerDay)
{
    // In UTC each day has 86400 seconds, so the figures below come out exact whatever the
    // machine's zone.
    const TimeZone utc("UTC");
    // A 30-day cycle, 5 November to 4 December 2011, ten days and a half in.
    TQuotaRule rule = Rule(TQuotaDirection::Total);
    rule.LimitBytes = 30'000;
    rule.WarnPercent = {50, 80};
    Record("10.0.0.2", Day("2011-11-05"), 4200, 0);
    const TQuotaUsage usage = QuotaUsageAt(rule, manager, Day("2011-11-15"), Local("2011-11-15T12:00:00"));
    EXPECT_EQ(usage.Cycle.LengthDays(), 30);
    EXPECT_EQ(usage.ElapsedSeconds, 10.5 * 86400);
    // The even share of the limit for the time gone: 30000 * 10.5 / 30.
    EXPECT_EQ(usage.ExpectedBytes, 10'500);
    // Stops the test when there is no projection, because the next line reads the optional's
    // value.
    ASSERT_TRUE(usage.ProjectedBytes);
    // The use so far carried on at the same pace to the cycle's end: 4200 * 30 / 10.5.
    EXPECT_EQ(*usage.ProjectedBytes, 12'000);
    EXPECT_EQ(usage.RemainingDays, 20) << "today counts: it is not over";
    // 25800 bytes left over the 20 days from 15 November to 4 December, which is 1290 a day.
    EXPECT_EQ(usage.LeftPerDayBytes, (30'000 - 4200) / 20);
    EXPECT_EQ(usage.Level, TQuotaLevel::Below);

    // In the first hour there is no projection yet; past the limit nothing is left.
    Record("10.0.0.2", Day("2011-12-05"), 40'000, 0);
    // 5 December opens the next cycle, so the 4200 bytes of November no longer count. At 3599
    // seconds the projection is still withheld; at 3600, checked below, it is given.
    const TQuotaUsage early = QuotaUsageAt(rule, manager, Day("2011-12-05"), Local("2011-12-05T00:59:59"));
    EXPECT_FALSE(early.ProjectedBytes);
    EXPECT_EQ(early.LeftPerDayBytes, 0);
    EXPECT_EQ(early.Level, TQuotaLevel::Limit);
    // The limit itself is reported as 100 although WarnPercent lists only 50 and 80.
    EXPECT_EQ(early.ReachedThreshold, 100);
    const TQuotaUsage hour = QuotaUsageAt(rule, manager, Day("2011-12-05"), Local("2011-12-05T01:00:00"));
    ASSERT_TRUE(hour.ProjectedBytes);
    // One hour's 40000 bytes times the 24 * 31 hours of a cycle from 5 December to 4 January.
    EXPECT_EQ(*hour.ProjectedBytes, 40'000LL * 24 * 31);
}

TEST(QuotaThreshold, TheHighestReachedInWholeBytes)
{
    TQuotaRule rule = Monthly(1);
    rule.LimitBytes = 53'687'091'200; // 50 GiB
    rule.WarnPercent = {50, 80, 95};
    // Pairs each threshold with the byte before it: 50 percent is reached at 26843545600 and not
    // one byte earlier, and the byte before the limit still gives 95. Zero means that no threshold
    // is reached. The last row uses a count that would overflow 64 bits if it were simply
    // multiplied by 100.
    const struct {
        int64_t Used;
        int Reached;
    } cases[] = {
        {0, 0},
        {26'843'545'599, 0},
        {26'843'545'600, 50},
        {42'949'672'959, 50},
        {42'949'672'960, 80},
        {53'687'091'199, 95},
        {53'687'091'200, 100},
        {std::numeric_limits<int64_t>::max(), 100},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReachedThreshold(rule, c.Used), c.Reached) << c.Used;
}

} // namespace
