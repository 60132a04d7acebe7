/*
 * Joins the saved slots of one address and day with those still pending in the store, keyed by
 * start time, which also puts them in order. The saved part is kept between calls until the store,
 * address, day or save count differs.
 */
#include "stats/history/DayBuckets.h"

#include "stats/history/HistoryStore.h"

#include <map>

namespace kelvora {

std::vector<THistoryBucket> TDayBuckets::Of(const THistoryStore &store, uint32_t ip, int32_t day)
{
    if (!FRead || FStore != &store || FIP != ip || FDay != day || FSaves != store.Saves()) {
        FSaved = store.ReadSaved(false, day, day, ip);
        FStore = &store;
        FIP = ip;
        FDay = day;
        FSaves = store.Saves();
        FRead = true;
    }
    // A slot saved and counted on since has its figures in both.
    std::map<int64_t, THistoryBucket> merged;
    for (const THistoryBucket &b : FSaved)
        merged.emplace(b.Start, b);
    for (const THistoryBucket &b : store.Pending().FiveMinutesOf(day, ip)) {
        auto [it, added] = merged.try_emplace(b.Start, b);
        // With 100 bytes saved and 40 pending, the slot shows 140.
        if (!added)
            MergeBucket(it->second, b);
    }
    std::vector<THistoryBucket> buckets;
    buckets.reserve(merged.size());
    for (const auto &[start, b] : merged)
        buckets.push_back(b);
    return buckets;
}

} // namespace kelvora
