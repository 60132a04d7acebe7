#include "stats/AppDayRecords.h"

#include "stats/history/HistoryStore.h"

#include <cerrno>
#include <limits>
#include <unistd.h>

namespace kelvora {

THistoryAppRecords::THistoryAppRecords(THistoryStore &store)
    : FStore(store)
{}

TResult<> THistoryAppRecords::Load()
{
    const std::string &file = FStore.FileName();
    if (::access(file.c_str(), F_OK) != 0 && errno == ENOENT)
        return {};
    THistoryReader reader(file);
    std::string error;
    std::optional<std::vector<TApplicationBytes>> days;
    if (reader.Open(error))
        days = reader.ApplicationDays(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), error);
    if (!days)
        return TOsError{0, "Cannot read the applications' records of " + file, error};
    for (const TApplicationBytes &day : *days)
        AddTo(day.Day, QString::fromStdString(day.Application), uint64_t(day.Received), uint64_t(day.Sent));
    return {};
}

void THistoryAppRecords::AddTo(int32_t day, const QString &app, uint64_t received, uint64_t sent)
{
    auto &record = FRecords[{day, app}];
    record.first += received;
    record.second += sent;
    auto &total = FTotals[app];
    total.first += received;
    total.second += sent;
}

void THistoryAppRecords::Add(const std::vector<TAppDayBytes> &bytes)
{
    // The history keeps signed figures: no single answer of the service
    // comes near the limit, and a wrapped one would read as negative.
    constexpr uint64_t Most = uint64_t(std::numeric_limits<int64_t>::max());
    for (const TAppDayBytes &b : bytes) {
        if (b.App.isEmpty() || (b.Received == 0 && b.Sent == 0) || b.Received > Most || b.Sent > Most)
            continue;
        AddTo(b.Day, b.App, b.Received, b.Sent);
        FStore.AddApplicationBytes(b.App.toStdString(), b.Day, b.HourStart, int64_t(b.Received), int64_t(b.Sent));
    }
}

std::vector<TAppDayBytes> THistoryAppRecords::Records(int32_t from, int32_t to) const
{
    std::vector<TAppDayBytes> records;
    for (auto it = FRecords.lower_bound({from, QString()}); it != FRecords.end() && it->first.first <= to; ++it)
        records.push_back({it->first.first, it->first.second, it->second.first, it->second.second});
    return records;
}

std::vector<TAppDayBytes> THistoryAppRecords::Totals() const
{
    std::vector<TAppDayBytes> totals;
    for (const auto &[app, bytes] : FTotals)
        totals.push_back({0, app, bytes.first, bytes.second});
    return totals;
}

} // namespace kelvora
