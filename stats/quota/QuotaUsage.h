#pragma once
// What a rule's cycle has used so far, and what that means: the sum of the
// rule's direction over its addresses for the cycle's days, today's live
// record included, held at the int64 limit instead of wrapping; the use
// expected by now at an even pace (limit × elapsed ÷ length); the projection
// to the cycle's end (used × length ÷ elapsed), once an hour of the cycle
// has passed; and what is left per remaining day, today counted.

#include "stats/quota/QuotaCycle.h"
#include "stats/quota/QuotaRule.h"

#include <QDateTime>

#include <cstdint>
#include <optional>

namespace kelvora {

class TLinkRoles;

class IClock;
class TTraficStatistic;
class TTraficStatisticManager;

// How far a rule's use has gone: below its first warning, at a warning, at
// the limit.
enum class TQuotaLevel { Below, Warning, Limit };

struct TQuotaUsage {
    TQuotaCycle Cycle;
    int32_t Today = 0; // day number
    int64_t UsedBytes = 0;
    int64_t LimitBytes = 0;
    bool Decimal = false;                  // the rule's sizes are told in decimal units
    double Percent = 0;                    // used ÷ limit × 100, may pass 100
    int64_t ExpectedBytes = 0;             // limit × elapsed ÷ length
    std::optional<int64_t> ProjectedBytes; // none in the cycle's first hour
    int32_t RemainingDays = 0;             // today to the last day, both counted
    int64_t LeftPerDayBytes = 0;           // what is left ÷ RemainingDays; 0 at the limit
    double ElapsedSeconds = 0;             // since the cycle began, 0 to LengthSeconds
    double LengthSeconds = 0;              // the cycle's real length (a 23-hour day counts 23)
    TQuotaLevel Level = TQuotaLevel::Below;
    int ReachedThreshold = 0; // the highest warning percentage reached, 100 at the
                              // limit, 0 below the first
};

// What one record adds to the rule's sum: its direction's bytes, none for
// an address the rule does not count (by its addresses, its interfaces or
// the role of the record's link on its day), and none for a negative count.
int64_t QuotaRecordBytes(const TQuotaRule &rule, const TLinkRoles &roles, const TTraficStatistic &stat);

// The rule's bytes over the days of the cycle, summed anew from the
// cycle's records (QuotaSums.h keeps the past days' part between checks).
int64_t QuotaUsedBytes(const TQuotaRule &rule, const TTraficStatisticManager &manager, const TQuotaCycle &cycle);

// The cycle that holds today, and the figures at the moment now.
TQuotaUsage QuotaUsageAt(const TQuotaRule &rule, const TTraficStatisticManager &manager, int32_t today,
                         const QDateTime &now);
// The figures of a cycle whose bytes are known; the times are milliseconds
// since the epoch: now, the cycle's Begin() and its End().
TQuotaUsage QuotaUsageOf(const TQuotaRule &rule, const TQuotaCycle &cycle, int64_t usedBytes, int32_t today,
                         int64_t nowMs, int64_t beginMs, int64_t endMs);
// The same at the clock's today and moment.
TQuotaUsage QuotaUsageNow(const TQuotaRule &rule, const TTraficStatisticManager &manager, const IClock &clock);

// The highest threshold the bytes reach: 100 at the limit, else the highest
// warning percentage reached, else 0. Exact in whole bytes.
int ReachedThreshold(const TQuotaRule &rule, int64_t usedBytes);

} // namespace kelvora
