#include "report/ReportRows.h"

#include "platform/interfaces/Ipv4Address.h"
#include "stats/TraficStatisticManager.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

namespace kelvora {

// Counts from a damaged file may be anything: sums saturate rather than wrap.
int64_t SaturatingAdd(int64_t sum, int64_t value)
{
    int64_t result = 0;
    if (!__builtin_add_overflow(sum, value, &result))
        return result;
    return value > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

namespace {

// An online time that is no time (negative, or no number) adds nothing.
double OnlineTime(double seconds)
{
    return seconds > 0 && std::isfinite(seconds) ? seconds : 0.0;
}

} // namespace

void AddTo(TReportRow &row, const TReportRow &more)
{
    row.Received = SaturatingAdd(row.Received, more.Received);
    row.Sent = SaturatingAdd(row.Sent, more.Sent);
    row.OnlineSeconds = OnlineTime(row.OnlineSeconds + more.OnlineSeconds);
    row.MaxSpeed = std::max(row.MaxSpeed, more.MaxSpeed);
}

TReportRow ReportRowOf(const TTraficStatistic &stat)
{
    return {stat.Date, stat.IP, stat.Received, stat.Sent, OnlineTime(stat.Duration), stat.MaxSpeed};
}

namespace {

// The records that keep takes, summed per key, in the order of the keys.
template <typename Key, typename KeyOf, typename Keep>
std::vector<TReportRow> SummedBy(const TTraficStatisticManager &manager, KeyOf keyOf, Keep keep)
{
    std::map<Key, TReportRow> rows;
    for (int i = 0; i < manager.Count(); ++i) {
        const TTraficStatistic &stat = *manager.Items(i);
        if (!keep(stat))
            continue;
        const TReportRow row = ReportRowOf(stat);
        const auto [it, added] = rows.try_emplace(keyOf(stat), row);
        if (!added)
            AddTo(it->second, row);
    }
    std::vector<TReportRow> sorted;
    sorted.reserve(rows.size());
    for (const auto &entry : rows)
        sorted.push_back(entry.second);
    return sorted;
}

} // namespace

std::vector<TReportRow> ReportRows(const TTraficStatisticManager &manager, int32_t fromDay, int32_t toDay,
                                   std::optional<uint32_t> address)
{
    // Keyed so that the map's order is the report's: date, then dotted address.
    return SummedBy<std::pair<int32_t, uint32_t>>(
        manager, [](const TTraficStatistic &stat) { return std::pair(stat.Date, Ipv4DottedValue(stat.IP)); },
        [&](const TTraficStatistic &stat) {
            return stat.Date >= fromDay && stat.Date <= toDay && (!address || stat.IP == *address);
        });
}

std::vector<TReportRow> AddressTotals(const TTraficStatisticManager &manager)
{
    std::vector<TReportRow> totals = SummedBy<uint32_t>(
        manager, [](const TTraficStatistic &stat) { return Ipv4DottedValue(stat.IP); },
        [](const TTraficStatistic &) { return true; });
    for (TReportRow &row : totals)
        row.Date = 0;
    return totals;
}

TReportRow ReportTotal(const std::vector<TReportRow> &rows)
{
    TReportRow total;
    for (const TReportRow &row : rows)
        AddTo(total, row);
    return total;
}

} // namespace kelvora
