/*
 * Turns a quota rule and a day number into the range of days that make up the rule's cycle around
 * that day. QuotaCycleOn takes the regular cycle for the rule's period, then cuts it at the reset
 * day when that falls inside. Months are stepped through QDate, while the results are day numbers
 * with both ends included. Nothing is kept between calls.
 */
#include "stats/quota/QuotaCycle.h"

#include "platform/interfaces/DayNumber.h"

#include <algorithm>

namespace kelvora {

namespace {

// The rule's day in the month, or the month's last day when it has fewer.
QDate MonthStart(int year, int month, int startDay)
{
    const QDate first(year, month, 1);
    return QDate(year, month, std::min(startDay, first.daysInMonth()));
}

QDate NextMonthStart(const QDate &date, int startDay)
{
    const QDate next = QDate(date.year(), date.month(), 1).addMonths(1);
    return MonthStart(next.year(), next.month(), startDay);
}

QDate PreviousMonthStart(const QDate &date, int startDay)
{
    const QDate previous = QDate(date.year(), date.month(), 1).addMonths(-1);
    return MonthStart(previous.year(), previous.month(), startDay);
}

// Division that rounds towards minus infinity, for days before the start date.
int64_t FloorDiv(int64_t a, int64_t b)
{
    // Built-in division drops the fraction towards zero, which is one too high when the signs
    // differ and a remainder is left: -1 / 30 gives 0 and becomes -1, while -30 / 30 is exact and
    // stays -1.
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

} // namespace

QDateTime TQuotaCycle::Begin() const
{
    return DateOfDayNumber(FirstDay).startOfDay();
}

QDateTime TQuotaCycle::End() const
{
    // The end is exclusive: midnight after LastDay. Widening first keeps the + 1 from overflowing.
    return DateOfDayNumber(int64_t(LastDay) + 1).startOfDay();
}

namespace {

TQuotaCycle RegularCycleOn(const TQuotaRule &rule, int32_t day)
{
    switch (rule.Period) {
    case TQuotaPeriod::Day:
        return {day, day};
    case TQuotaPeriod::Week: {
        const int weekday = DateOfDayNumber(day).dayOfWeek();
        // The + 7 keeps the remainder from going negative: with Start 5 and a Wednesday (3), (3 -
        // 5 + 7) % 7 steps 5 days back, to Friday.
        const int32_t first = day - (weekday - rule.Start + 7) % 7;
        return {first, first + 6};
    }
    case TQuotaPeriod::Month: {
        const QDate date = DateOfDayNumber(day);
        const QDate thisMonth = MonthStart(date.year(), date.month(), rule.Start);
        // A day before this month's start still belongs to last month's cycle: with Start 31, 10
        // March of a common year gives 28 February to 30 March.
        if (date >= thisMonth)
            return {DayNumberOf(thisMonth), DayNumberOf(NextMonthStart(date, rule.Start)) - 1};
        return {DayNumberOf(PreviousMonthStart(date, rule.Start)), DayNumberOf(thisMonth) - 1};
    }
    case TQuotaPeriod::Days: {
        const int64_t start = DayNumberOf(rule.StartDate);
        const int64_t length = std::max(rule.LengthDays, 1);
        // With start 100 and length 30, day 95 floors to -1 and gets 70 to 99, so the cycles
        // before the start date line up with those after it.
        const int64_t first = start + FloorDiv(int64_t(day) - start, length) * length;
        return {int32_t(first), int32_t(first + length - 1)};
    }
    }
    return {day, day};
}

} // namespace

TQuotaCycle QuotaCycleOn(const TQuotaRule &rule, int32_t day)
{
    TQuotaCycle cycle = RegularCycleOn(rule, day);
    if (!rule.ResetDate.isValid())
        return cycle;
    // The cycle that holds the reset is cut there; the cycles still tile
    // the days.
    const int64_t reset = DayNumberOf(rule.ResetDate);
    // A reset on FirstDay needs no cut, as a cycle starts there anyway. For a cycle of 10 to 19
    // and a reset on 15, day 12 gets 10 to 14 and day 15 gets 15 to 19.
    if (reset > cycle.FirstDay && reset <= cycle.LastDay) {
        if (day >= reset)
            cycle.FirstDay = int32_t(reset);
        else
            cycle.LastDay = int32_t(reset - 1);
    }
    return cycle;
}

} // namespace kelvora
