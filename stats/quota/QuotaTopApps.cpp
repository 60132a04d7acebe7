/*
 * Adds up each application's bytes over the days of a cycle, picks the largest users and puts them
 * into one sentence. TopAppsOfCycle gathers the day records in a hash and sorts only as far as the
 * count asked for; TopAppsText lists its input in the order given. Sums stop at the uint64 limit
 * and are cut to the int64 limit for display.
 */
#include "stats/quota/QuotaTopApps.h"

#include "lanmon/DisplayText.h"

#include <QHash>

#include <algorithm>
#include <limits>

namespace kelvora {

namespace {

// Compares before adding, because the unsigned sum would wrap: with b = 10, an a above max - 10
// gives max.
uint64_t SaturatingSum(uint64_t a, uint64_t b)
{
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

} // namespace

std::vector<TAppCycleUse> TopAppsOfCycle(const IAppDayRecords &records, const TQuotaCycle &cycle,
                                         TQuotaDirection direction, size_t count)
{
    QHash<QString, uint64_t> sums;
    for (const TAppDayBytes &day : records.Records(cycle.FirstDay, cycle.LastDay)) {
        const uint64_t bytes = direction == TQuotaDirection::Received ? day.Received
            : direction == TQuotaDirection::Sent                      ? day.Sent
                                                                      : SaturatingSum(day.Received, day.Sent);
        // An application with no bytes in this direction gets no entry, so it cannot be listed
        // with a zero.
        if (bytes)
            sums[day.App] = SaturatingSum(sums.value(day.App), bytes);
    }
    std::vector<TAppCycleUse> all;
    all.reserve(size_t(sums.size()));
    for (auto it = sums.cbegin(); it != sums.cend(); ++it)
        all.push_back({it.key(), it.value()});
    const auto busier = [](const TAppCycleUse &a, const TAppCycleUse &b) {
        // The name breaks ties, since the hash yields its entries in no fixed order.
        return a.Bytes != b.Bytes ? a.Bytes > b.Bytes : a.App < b.App;
    };
    // Keeps the sort's middle iterator within the vector: a count of 3 with two applications gives
    // 2.
    const size_t kept = std::min(count, all.size());
    std::partial_sort(all.begin(), all.begin() + std::ptrdiff_t(kept), all.end(), busier);
    all.resize(kept);
    return all;
}

QString TopAppsText(const std::vector<TAppCycleUse> &top)
{
    if (top.empty())
        return {};
    // Pieces joined, never formatted through arg(): a command name may hold "%1".
    QString text = QStringLiteral("Больше всего за цикл израсходовали: ");
    for (size_t i = 0; i < top.size(); ++i) {
        if (i)
            text += QStringLiteral(", ");
        const int64_t bytes = top[i].Bytes > uint64_t(std::numeric_limits<int64_t>::max())
            ? std::numeric_limits<int64_t>::max()
            : int64_t(top[i].Bytes);
        text += top[i].App + QStringLiteral(" — ") + FormatSize(true, bytes);
    }
    text += QStringLiteral(" (по всем подключениям).");
    return text;
}

} // namespace kelvora
