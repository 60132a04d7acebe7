#pragma once
// The rules' usage from one check to the next at the cost of today's
// records alone. Only today's records grow (the accounting adds to the
// records of the clock's today and no other), so the sum over a cycle's
// other days is kept per rule and only today's records are added to it at
// each check. What is kept is dropped and summed again from the cycle's
// days when they may have changed: at a new day or a new cycle, when the
// rule's counting fields change, or for another manager (a reload); records
// appended since the last check (a new address, a load) are added to it as
// they come. The sum is exact: kept unclamped, and held at the int64 limit
// only when read, as QuotaUsedBytes does.

#include "stats/quota/QuotaCycle.h"
#include "stats/quota/QuotaRule.h"
#include "stats/quota/QuotaUsage.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvora {

class TTraficStatisticManager;

class TQuotaSums {
public:
    // The rule's usage now; place is the rule's place in its list, so that a
    // list of rules is kept as one.
    TQuotaUsage UsageAt(size_t place, const TQuotaRule &rule, const TTraficStatisticManager &manager, int32_t today,
                        int64_t nowMs);
    // The rule's bytes over the cycle, as QuotaUsedBytes counts them.
    int64_t UsedBytes(size_t place, const TQuotaRule &rule, const TTraficStatisticManager &manager,
                      const TQuotaCycle &cycle, int32_t today);
    // Keeps the first places only: the rules that are left.
    void KeepPlaces(size_t places);

private:
    // What a rule's cycle and sum are worked out from.
    struct TRuleKey {
        TQuotaDirection Direction = TQuotaDirection::Total;
        std::vector<uint32_t> Addresses;
        std::vector<QString> Interfaces;
        TQuotaLinks Links = TQuotaLinks::Uplinks;
        TQuotaPeriod Period = TQuotaPeriod::Month;
        int Start = 0;
        QDate StartDate;
        int LengthDays = 0;
        QDate ResetDate;

        bool operator==(const TRuleKey &) const = default;
    };
    struct TKept {
        TRuleKey Key;
        uint64_t Manager = 0; // the manager's serial; 0: nothing kept
        int32_t Today = 0;
        TQuotaCycle Cycle;
        int64_t BeginMs = 0; // the cycle's Begin() and End(), worked out once a day
        int64_t EndMs = 0;
        size_t Counted = 0;          // the manager's records looked at so far
        unsigned __int128 Other = 0; // the cycle's records of other days than Today
    };
    static bool SameKey(const TRuleKey &key, const TQuotaRule &rule);
    TKept &Kept(size_t place);
    void CatchUp(TKept &kept, const TQuotaRule &rule, const TTraficStatisticManager &manager) const;
    int64_t Sum(const TKept &kept, const TQuotaRule &rule, const TTraficStatisticManager &manager) const;

    std::vector<TKept> FKept;
};

} // namespace kelvora
