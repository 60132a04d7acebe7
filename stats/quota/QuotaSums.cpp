/*
 * Keeps, for each place in a list of rules, the bytes of the cycle's days other than today, and
 * adds today's records afresh at each query. UsageAt settles the cycle and passes it to UsedBytes,
 * which either rebuilds the kept part or has CatchUp add the records appended since; Sum then
 * joins the two parts. Records of today must stay out of the kept part on both paths, or Sum would
 * count them twice.
 */
#include "stats/quota/QuotaSums.h"

#include "stats/TraficStatisticManager.h"

#include <algorithm>
#include <limits>

namespace kelvora {

bool TQuotaSums::SameKey(const TRuleKey &key, const TQuotaRule &rule)
{
    // The limit and the warning percentages are left out because they do not alter the sum, so
    // editing them keeps it. A new rule field that affects counting or the cycle belongs here, in
    // TRuleKey and in the key that UsedBytes fills.
    return key.Direction == rule.Direction && key.Addresses == rule.Addresses && key.Interfaces == rule.Interfaces
        && key.Links == rule.Links && key.Period == rule.Period && key.Start == rule.Start
        && key.StartDate == rule.StartDate && key.LengthDays == rule.LengthDays && key.ResetDate == rule.ResetDate;
}

TQuotaSums::TKept &TQuotaSums::Kept(size_t place)
{
    // Growing may move the elements, so a reference returned earlier does not survive a call for a
    // place beyond the end.
    if (place >= FKept.size())
        FKept.resize(place + 1);
    return FKept[place];
}

void TQuotaSums::KeepPlaces(size_t places)
{
    if (FKept.size() > places)
        FKept.resize(places);
}

void TQuotaSums::CatchUp(TKept &kept, const TQuotaRule &rule, const TTraficStatisticManager &manager) const
{
    // Appended records: today's are summed at every check anyway, the
    // others of the cycle join what is kept.
    const size_t count = size_t(manager.Count());
    for (; kept.Counted < count; ++kept.Counted) {
        const TTraficStatistic &stat = *manager.Items(int(kept.Counted));
        if (stat.Date != kept.Today && kept.Cycle.Holds(stat.Date))
            kept.Other += uint64_t(QuotaRecordBytes(rule, manager.LinkRoles(), stat));
    }
}

int64_t TQuotaSums::Sum(const TKept &kept, const TQuotaRule &rule, const TTraficStatisticManager &manager) const
{
    // QuotaRecordBytes gives no negative values, so the casts to unsigned here and in the other
    // sums lose nothing.
    unsigned __int128 sum = kept.Other;
    if (kept.Cycle.Holds(kept.Today))
        for (const TTraficStatistic *stat : manager.OnDay(kept.Today))
            sum += uint64_t(QuotaRecordBytes(rule, manager.LinkRoles(), *stat));
    constexpr auto max = uint64_t(std::numeric_limits<int64_t>::max());
    return int64_t(std::min<unsigned __int128>(sum, max));
}

int64_t TQuotaSums::UsedBytes(size_t place, const TQuotaRule &rule, const TTraficStatisticManager &manager,
                              const TQuotaCycle &cycle, int32_t today)
{
    TKept &kept = Kept(place);
    // A fresh entry is rebuilt through these tests as well: its key and day are defaults and its
    // serial is 0.
    if (kept.Manager != manager.Serial() || kept.Today != today || !(kept.Cycle == cycle) || !SameKey(kept.Key, rule)) {
        kept.Key = {rule.Direction, rule.Addresses, rule.Interfaces, rule.Links,    rule.Period,
                    rule.Start,     rule.StartDate, rule.LengthDays, rule.ResetDate};
        kept.Manager = manager.Serial();
        kept.Today = today;
        kept.Cycle = cycle;
        kept.BeginMs = cycle.Begin().toMSecsSinceEpoch();
        kept.EndMs = cycle.End().toMSecsSinceEpoch();
        kept.Other = 0;
        // Counted first, so that no record is summed twice: the range
        // below holds every record there is now.
        kept.Counted = size_t(manager.Count());
        for (const TTraficStatistic *stat : manager.OnDays(cycle.FirstDay, cycle.LastDay))
            if (stat->Date != today)
                kept.Other += uint64_t(QuotaRecordBytes(rule, manager.LinkRoles(), *stat));
    } else {
        CatchUp(kept, rule, manager);
    }
    return Sum(kept, rule, manager);
}

TQuotaUsage TQuotaSums::UsageAt(size_t place, const TQuotaRule &rule, const TTraficStatisticManager &manager,
                                int32_t today, int64_t nowMs)
{
    TKept &kept = Kept(place);
    // The cycle is the rule's and the day's alone.
    const bool known = kept.Manager != 0 && kept.Today == today && SameKey(kept.Key, rule);
    const TQuotaCycle cycle = known ? kept.Cycle : QuotaCycleOn(rule, today);
    // Must run before BeginMs and EndMs are read, as a rebuild sets them. The place exists by now,
    // so FKept is not resized and the reference stays valid.
    const int64_t used = UsedBytes(place, rule, manager, cycle, today);
    return QuotaUsageOf(rule, cycle, used, today, nowMs, kept.BeginMs, kept.EndMs);
}

} // namespace kelvora
