/*
 * Works out what a rule has used in a cycle and the figures that follow from it. QuotaUsageNow
 * takes the day and moment from the clock, QuotaUsageAt finds the cycle and sums its records, and
 * QuotaUsageOf does the arithmetic alone, so a caller that already holds a sum can start there.
 * Each record summed goes through QuotaRecordBytes, which applies both the rule's selection and
 * its direction.
 */
#include "stats/quota/QuotaUsage.h"

#include "platform/interfaces/Clock.h"
#include "stats/quota/QuotaSelection.h"
#include "stats/TraficStatisticManager.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvora {

namespace {

constexpr double HourSeconds = 3600;

int64_t SaturatingSum(int64_t sum, int64_t value)
{
    int64_t result = 0;
    // Two numbers overflow only when their signs agree, so the sign of value tells which limit was
    // passed.
    if (__builtin_add_overflow(sum, value, &result))
        return value > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return result;
}

int64_t BytesOf(const TQuotaRule &rule, const TTraficStatistic &stat)
{
    switch (rule.Direction) {
    case TQuotaDirection::Received:
        return stat.Received;
    case TQuotaDirection::Sent:
        return stat.Sent;
    case TQuotaDirection::Total:
        break;
    }
    return SaturatingSum(stat.Received, stat.Sent);
}

// A double of bytes as a count, held within the int64 range.
int64_t ClampedBytes(double bytes)
{
    // Written as a negation so that NaN, for which every such comparison is false, also gives 0.
    if (!(bytes > 0))
        return 0;
    // Stops a little short of 2^63, about 9.22e18, since llround has no specified result beyond
    // the int64 range.
    if (bytes >= 9.2e18)
        return std::numeric_limits<int64_t>::max();
    return std::llround(bytes);
}

} // namespace

int64_t QuotaRecordBytes(const TQuotaRule &rule, const TLinkRoles &roles, const TTraficStatistic &stat)
{
    if (!QuotaRuleCounts(rule, roles, stat))
        return 0;
    // Counts from a damaged file may be negative; they take nothing off.
    return std::max<int64_t>(BytesOf(rule, stat), 0);
}

int64_t QuotaUsedBytes(const TQuotaRule &rule, const TTraficStatisticManager &manager, const TQuotaCycle &cycle)
{
    int64_t sum = 0;
    for (const TTraficStatistic *stat : manager.OnDays(cycle.FirstDay, cycle.LastDay))
        sum = SaturatingSum(sum, QuotaRecordBytes(rule, manager.LinkRoles(), *stat));
    return sum;
}

int ReachedThreshold(const TQuotaRule &rule, int64_t usedBytes)
{
    // Tested before the warnings, so a limit of 0 counts as reached even with nothing used.
    if (usedBytes >= rule.LimitBytes)
        return 100;
    int reached = 0;
    for (int percent : rule.WarnPercent) {
        // Multiplying both sides in 128 bits avoids rounding and overflow. With a limit of 1000
        // and a warning at 80, 799 bytes give 79900 against 80000 and miss it, while 800 reach it.
        // The percentages may come in any order, as the highest is kept.
        if (static_cast<__int128>(usedBytes) * 100 >= static_cast<__int128>(rule.LimitBytes) * percent)
            reached = std::max(reached, percent);
    }
    return reached;
}

TQuotaUsage QuotaUsageOf(const TQuotaRule &rule, const TQuotaCycle &cycle, int64_t usedBytes, int32_t today,
                         int64_t nowMs, int64_t beginMs, int64_t endMs)
{
    TQuotaUsage usage;
    usage.Cycle = cycle;
    usage.Today = today;
    usage.UsedBytes = usedBytes;
    usage.LimitBytes = rule.LimitBytes;
    usage.Decimal = rule.LimitUnit && IsDecimalUnit(*rule.LimitUnit);
    usage.Percent = rule.LimitBytes > 0 ? double(usage.UsedBytes) * 100.0 / double(rule.LimitBytes) : 0;

    // Local midnights are whole seconds.
    usage.LengthSeconds = double(endMs - beginMs) / 1000.0;
    // A moment outside the cycle (a clock that stands at a day while the
    // time runs on) counts as its nearer end.
    usage.ElapsedSeconds = std::clamp(double(nowMs - beginMs) / 1000.0, 0.0, usage.LengthSeconds);
    if (usage.LengthSeconds > 0) {
        // With a limit of 3000, 1500 used and 10 of 40 days gone, share is 0.25: 750 bytes are
        // expected by now and 6000 projected.
        const double share = usage.ElapsedSeconds / usage.LengthSeconds;
        usage.ExpectedBytes = ClampedBytes(double(rule.LimitBytes) * share);
        // Early on, share is near zero and would blow a few bytes up into a huge projection; at
        // the very start it would divide by zero.
        if (usage.ElapsedSeconds >= HourSeconds)
            usage.ProjectedBytes = ClampedBytes(double(usage.UsedBytes) / share);
    }
    // Today 10 and last day 12 leave 3 days. The floor of 1 keeps the division below valid when
    // today lies past the cycle.
    usage.RemainingDays = std::max(usage.Cycle.LastDay - today + 1, 1);
    usage.LeftPerDayBytes = std::max<int64_t>(rule.LimitBytes - usage.UsedBytes, 0) / usage.RemainingDays;
    usage.ReachedThreshold = ReachedThreshold(rule, usage.UsedBytes);
    usage.Level = usage.ReachedThreshold == 100 ? TQuotaLevel::Limit
        : usage.ReachedThreshold > 0            ? TQuotaLevel::Warning
                                                : TQuotaLevel::Below;
    return usage;
}

TQuotaUsage QuotaUsageAt(const TQuotaRule &rule, const TTraficStatisticManager &manager, int32_t today,
                         const QDateTime &now)
{
    const TQuotaCycle cycle = QuotaCycleOn(rule, today);
    return QuotaUsageOf(rule, cycle, QuotaUsedBytes(rule, manager, cycle), today, now.toMSecsSinceEpoch(),
                        cycle.Begin().toMSecsSinceEpoch(), cycle.End().toMSecsSinceEpoch());
}

TQuotaUsage QuotaUsageNow(const TQuotaRule &rule, const TTraficStatisticManager &manager, const IClock &clock)
{
    return QuotaUsageAt(rule, manager, clock.Today(), QDateTime::fromMSecsSinceEpoch(clock.WallTimeMs()));
}

} // namespace kelvora
