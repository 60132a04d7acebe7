#pragma once
// The report's rows: one per day and address over a period, the records of
// one address on one day taken together.

#include <cstdint>
#include <optional>
#include <vector>

namespace kelvora {

class TTraficStatistic;
class TTraficStatisticManager;

struct TReportRow {
    int32_t Date = 0;           // day number
    uint32_t IP = 0;            // first octet in the lowest byte
    int64_t Received = 0;       // bytes
    int64_t Sent = 0;           // bytes
    double OnlineSeconds = 0.0; // never negative, always finite
    int32_t MaxSpeed = 0;       // bytes per second

    bool operator==(const TReportRow &) const = default;
};

// sum + value, held at the int64 limits instead of wrapping.
int64_t SaturatingAdd(int64_t sum, int64_t value);

// Adds the bytes (saturating: counts from a damaged file may be anything) and
// the online time, and keeps the higher speed.
void AddTo(TReportRow &row, const TReportRow &more);

// One record as it stands.
TReportRow ReportRowOf(const TTraficStatistic &stat);

// The records dated fromDay to toDay, both included, of one address or of
// all: bytes and online time summed per day and address, the highest speed
// kept; sorted by date, then address in dotted order.
std::vector<TReportRow> ReportRows(const TTraficStatisticManager &manager, int32_t fromDay, int32_t toDay,
                                   std::optional<uint32_t> address = std::nullopt);

// Every address of the records with its sums over all of them, in dotted
// order; Date is 0 and MaxSpeed the highest of the address.
std::vector<TReportRow> AddressTotals(const TTraficStatisticManager &manager);

// The sum of the rows; its MaxSpeed is the highest of them, its Date and IP 0.
TReportRow ReportTotal(const std::vector<TReportRow> &rows);

} // namespace kelvora
