// The caps' sums kept between checks against a plain sum over every record:
// a run of the accounting across midnights, with records of other days
// appended as a load appends them, the clock set back, the rules edited in
// place and the database read again into a new manager. Every check must
// give what a sum over the whole archive gives.

#include "platform/interfaces/DayNumber.h"
#include "tests/fakes/FakeIfTableSource.h"
#include "stats/quota/QuotaNotices.h"
#include "stats/quota/QuotaSelection.h"
#include "stats/quota/QuotaSums.h"
#include "stats/TraficAccounting.h"
#include "stats/TraficStatisticManager.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

constexpr int64_t Max = std::numeric_limits<int64_t>::max();

uint32_t Address(int n)
{
    return 0x0000000Au | (uint32_t(n) << 24); // 10.0.0.n
}

// The sum as the first build of the caps made it: every record of the
// manager looked at, held at the int64 limit on the way.
int64_t EveryRecordSum(const TQuotaRule &rule, const TTraficStatisticManager &manager, int32_t today)
{
    const TQuotaCycle cycle = QuotaCycleOn(rule, today);
    int64_t sum = 0;
    for (int i = 0; i < manager.Count(); ++i) {
        const TTraficStatistic &stat = *manager.Items(i);
        if (!cycle.Holds(stat.Date))
            continue;
        // Which records a rule takes (by address, or by its link's role on
        // the day) is the rule's selection, tested on its own.
        if (!QuotaRuleCounts(rule, manager.LinkRoles(), stat))
            continue;
        int64_t bytes = rule.Direction == TQuotaDirection::Received ? stat.Received
            : rule.Direction == TQuotaDirection::Sent               ? stat.Sent
                                                                    : 0;
        if (rule.Direction == TQuotaDirection::Total && __builtin_add_overflow(stat.Received, stat.Sent, &bytes))
            bytes = stat.Received > 0 ? Max : std::numeric_limits<int64_t>::min();
        if (bytes > 0 && __builtin_add_overflow(sum, bytes, &sum))
            sum = Max;
    }
    return sum;
}

TQuotaRule Rule(const char *name, TQuotaPeriod period, TQuotaDirection direction, std::vector<uint32_t> addresses)
{
    TQuotaRule rule;
    rule.Name = QString::fromLatin1(name);
    rule.LimitBytes = int64_t(1) << 40;
    rule.Period = period;
    rule.Direction = direction;
    rule.Addresses = std::move(addresses);
    rule.Start = period == TQuotaPeriod::Week ? 3 : 5;
    if (period == TQuotaPeriod::Days) {
        rule.StartDate = QDate(2003, 2, 1);
        rule.LengthDays = 3650;
    }
    return rule;
}

TQuotaRules FiveCaps()
{
    return {Rule("day", TQuotaPeriod::Day, TQuotaDirection::Total, {Address(1)}),
            Rule("week", TQuotaPeriod::Week, TQuotaDirection::Received, {Address(1), Address(2)}),
            Rule("month", TQuotaPeriod::Month, TQuotaDirection::Sent, {Address(2)}),
            Rule("decade", TQuotaPeriod::Days, TQuotaDirection::Total, {Address(1), Address(3)}),
            Rule("all", TQuotaPeriod::Month, TQuotaDirection::Total, {})};
}

// A run of the program: the accounting of three interfaces, one of which
// changes its address now and then.
class TRun {
public:
    TFakeClock clock;
    std::unique_ptr<TTraficStatisticManager> manager = std::make_unique<TTraficStatisticManager>(clock);
    std::unique_ptr<TTraficAccounting> accounting = std::make_unique<TTraficAccounting>(*manager, clock);
    std::vector<TLanMonConnectionInfo> links{3};
    std::vector<TTraficStatistic> saved; // the database file as last saved

    TRun()
    {
        clock.Day = DayNumberOf(QDate(2011, 11, 27)); // a Sunday, three days before a month ends
        for (size_t i = 0; i < links.size(); ++i) {
            links[i].IfIndex = uint32_t(i + 2);
            links[i].Address = Address(int(i + 1));
        }
        // A link to a container beside two ways out: a cap over everything
        // leaves it out while its records are kept.
        links[2].Role = TLinkRole::Local;
    }

    void Tick(std::mt19937 &random)
    {
        clock.Tick += 500;
        for (TLanMonConnectionInfo &link : links) {
            link.InOctets += random() % 100000;
            link.OutOctets += random() % 1000;
        }
        accounting->UpdateStatistics(links);
    }

    void Save()
    {
        saved.clear();
        for (int i = 0; i < manager->Count(); ++i)
            saved.push_back(*manager->Items(i));
    }

    // A restart after a kill: the records of the last save, in a manager of
    // their own, what came since lost.
    void Reload()
    {
        auto fresh = std::make_unique<TTraficStatisticManager>(clock);
        for (const TTraficStatistic &old : saved) {
            TTraficStatistic *stat = fresh->Add();
            stat->IP = old.IP;
            stat->Date = old.Date;
            stat->Received = old.Received;
            stat->Sent = old.Sent;
        }
        accounting = std::make_unique<TTraficAccounting>(*fresh, clock);
        manager = std::move(fresh);
    }
};

TEST(QuotaSums, EveryCheckGivesTheSumOverEveryRecordAcrossMidnightsLoadsEditsAndReloads)
{
    std::mt19937 random(20270104);
    TRun run;
    TQuotaRules rules = FiveCaps();
    TQuotaSums sums;
    // Years of history before the run, as a load brings them.
    for (int32_t day = run.clock.Day - 4000; day < run.clock.Day; day += 3)
        for (int n = 1; n <= 4; ++n) {
            TTraficStatistic *stat = run.manager->Add();
            stat->IP = Address(n);
            stat->Date = day;
            stat->Received = int64_t(random() % 1000000);
            stat->Sent = int64_t(random() % 10000);
        }

    run.Save();
    int changes[7] = {};
    for (int step = 0; step < 2500; ++step) {
        const unsigned what = random() % 100;
        if (what < 3) {
            ++run.clock.Day; // midnight
            ++changes[0];
        } else if (what < 4) {
            run.clock.Day -= 1 + int32_t(random() % 40); // a clock set back
            ++changes[1];
        } else if (what < 6) {
            // A record of another day, or a second one of today, appended
            // after the check looked: a past day's count, one at the limit,
            // one damaged below zero.
            TTraficStatistic *stat = run.manager->Add();
            stat->IP = Address(1 + int(random() % 4));
            stat->Date = run.clock.Day - 20 + int32_t(random() % 25);
            const unsigned kind = random() % 4;
            stat->Received = kind == 0 ? Max - 7 : kind == 1 ? -5 : int64_t(random() % 1000);
            stat->Sent = kind == 0 ? 11 : int64_t(random() % 1000);
            ++changes[2];
        } else if (what < 7) {
            run.links[2].Address = Address(3 + int(random() % 3)); // a new address: a new record today
            ++changes[3];
        } else if (what < 8) {
            // A rule edited in place: another address, another direction.
            TQuotaRule &rule = rules[random() % rules.size()];
            rule.Addresses = {Address(1 + int(random() % 5))};
            rule.Direction = TQuotaDirection(random() % 3);
            ++changes[4];
        } else if (what < 9) {
            run.Reload();
            ++changes[5];
        } else if (what < 10) {
            // A cycle started anew today, or the reset forgotten.
            TQuotaRule &rule = rules[random() % rules.size()];
            rule.ResetDate = random() % 3 ? DateOfDayNumber(run.clock.Day) : QDate();
            ++changes[6];
        } else if (what < 12) {
            run.Save();
        } else {
            run.Tick(random);
        }
        for (size_t place = 0; place < rules.size(); ++place) {
            const int64_t expected = EveryRecordSum(rules[place], *run.manager, run.clock.Day);
            const TQuotaCycle cycle = QuotaCycleOn(rules[place], run.clock.Day);
            ASSERT_EQ(sums.UsedBytes(place, rules[place], *run.manager, cycle, run.clock.Day), expected)
                << "step " << step << ", rule " << rules[place].Name.toStdString() << ", day "
                << DateOfDayNumber(run.clock.Day).toString(Qt::ISODate).toStdString();
            ASSERT_EQ(QuotaUsedBytes(rules[place], *run.manager, cycle), expected) << "step " << step;
        }
    }
    for (int count : changes)
        EXPECT_GT(count, 5) << "each kind of change happened";
}

TEST(QuotaSums, ACheckWithKeptSumsGivesTheFiguresOfACheckAfresh)
{
    std::mt19937 random(7);
    TRun run;
    TQuotaRules rules = FiveCaps();
    TQuotaNoticeLedger keptLedger{QString()};
    TQuotaNoticeLedger freshLedger{QString()};
    TQuotaSums sums;
    for (int step = 0; step < 200; ++step) {
        if (step % 50 == 49)
            ++run.clock.Day;
        // The month's cycle started anew: the kept sum starts over with it.
        if (step == 120)
            rules[2].ResetDate = DateOfDayNumber(run.clock.Day);
        run.Tick(random);
        const TQuotaCheck kept = CheckQuotas(rules, *run.manager, run.clock, keptLedger, sums);
        const TQuotaCheck fresh = CheckQuotas(rules, *run.manager, run.clock, freshLedger);
        ASSERT_EQ(kept.States.size(), fresh.States.size());
        for (size_t i = 0; i < kept.States.size(); ++i) {
            const TQuotaUsage &a = kept.States[i].Usage;
            const TQuotaUsage &b = fresh.States[i].Usage;
            EXPECT_EQ(a.Cycle, b.Cycle);
            EXPECT_EQ(a.UsedBytes, b.UsedBytes);
            EXPECT_EQ(a.LengthSeconds, b.LengthSeconds);
            EXPECT_EQ(a.RemainingDays, b.RemainingDays);
            EXPECT_EQ(a.ReachedThreshold, b.ReachedThreshold);
        }
        if (step >= 120) {
            EXPECT_EQ(kept.States[2].Usage.Cycle.FirstDay, DayNumberOf(rules[2].ResetDate)) << step;
        }
    }
}

// Records of many days appended out of order, as a file written by several
// runs with clocks set back holds them: each range of days holds exactly
// its records, each day's in list order.
TEST(QuotaSums, ARangeOfDaysHoldsItsRecordsInListOrderHoweverTheyWereAppended)
{
    TFakeClock clock;
    TTraficStatisticManager manager(clock);
    std::mt19937 random(3);
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 300; ++i) {
            TTraficStatistic *stat = manager.Add();
            stat->IP = uint32_t(manager.Count()); // the place in the list
            stat->Date = 1000 + int32_t(random() % 60);
        }
        for (int32_t first = 990; first < 1070; first += 7) {
            const int32_t last = first + int32_t(random() % 10);
            std::vector<const TTraficStatistic *> expected;
            for (int32_t day = first; day <= last; ++day)
                for (int i = 0; i < manager.Count(); ++i)
                    if (manager.Items(i)->Date == day)
                        expected.push_back(manager.Items(i));
            const auto range = manager.OnDays(first, last);
            ASSERT_EQ(std::vector<const TTraficStatistic *>(range.begin(), range.end()), expected)
                << "round " << round << ", days " << first << " to " << last;
        }
    }
    EXPECT_TRUE(manager.OnDays(1070, 1060).empty());
}

} // namespace
