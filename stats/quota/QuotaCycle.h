#pragma once
// The cycle of a rule that holds a given day: a range of whole local days,
// as the records are per day. A monthly cycle starts on the rule's day of
// every month, or on the month's last day when the month is shorter, worked
// out from the rule every month (31 -> 28 Feb -> 31 Mar); a weekly one on
// its ISO weekday; a `days` one every LengthDays days from its StartDate,
// before it as after it. The cycle is always worked out from the day given,
// so a clock set back simply lands in an earlier cycle. Times of a cycle
// come from QDate::startOfDay(), right across daylight-saving changes.

#include "stats/quota/QuotaRule.h"

#include <QDateTime>

#include <cstdint>

namespace kelvora {

struct TQuotaCycle {
    int32_t FirstDay = 0; // day number (DayNumber.h)
    int32_t LastDay = 0;  // day number, the last day included

    int32_t LengthDays() const { return LastDay - FirstDay + 1; }
    bool Holds(int32_t day) const { return day >= FirstDay && day <= LastDay; }
    // Local midnight at the start of FirstDay, and at the end of LastDay.
    QDateTime Begin() const;
    QDateTime End() const;

    bool operator==(const TQuotaCycle &) const = default;
};

// The rule's fields must be sound (ValidateQuotaRules). A rule's reset day
// (QuotaRule.h) starts a cycle of its own within the regular one.
TQuotaCycle QuotaCycleOn(const TQuotaRule &rule, int32_t day);

} // namespace kelvora
