#pragma once
// The statistics in Prometheus's text exposition format, for node_exporter's
// textfile collector and for `--report --prometheus`: all-time counters per
// address, the current receive speed, and the run's error counters; and the
// data caps' gauges, labelled with the rule's name.

#include "stats/quota/QuotaNotices.h"
#include "report/ReportRows.h"

#include <QByteArray>
#include <QHash>

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace kelvora {

// Bytes per second received now, by address (first octet in the lowest byte).
using TReceiveSpeeds = std::unordered_map<uint32_t, int64_t>;

struct TRunErrorCounts {
    uint64_t PollErrors = 0; // polls that could not read the interface tables
    uint64_t SaveErrors = 0; // saves that did not reach the database
};

// A Prometheus server keeps every label value as a series of its own: a
// host that saw thousands of addresses over the years must not become
// thousands of series.
constexpr size_t MaxExportedAddresses = 50;

// The traffic counters last written, by series
// (`kelvora_sent_bytes_total{address="10.0.0.1"}`). A machine that crashes or
// loses power keeps the database of its last save, up to five minutes older
// than the file; a counter that went down would be taken by Prometheus for a
// reset, and the whole all-time total for new traffic. No counter of a series
// is written below its floor, and every write raises the floor.
using TCounterFloor = QHash<QByteArray, double>;

// The traffic counters of a file this program wrote; other lines are left out.
TCounterFloor CounterFloorOf(const QByteArray &text);

// The metric families with HELP and TYPE lines. addressTotals are all-time
// sums per address (AddressTotals); the MaxExportedAddresses with the most
// bytes received and sent are exported by address in dotted order, the rest
// summed under address="other". An address without a speed has speed 0.
QByteArray PrometheusText(const std::vector<TReportRow> &addressTotals, const TReceiveSpeeds &speeds,
                          const TRunErrorCounts &errors, TCounterFloor *floor = nullptr);

// kelvora_quota_limit_bytes, _used_bytes, _projected_bytes (not in a cycle's
// first hour) and _cycle_end_timestamp_seconds (the local midnight that
// ends the cycle), each {quota="NAME"}; nothing for no rules.
QByteArray QuotaPrometheusText(const std::vector<TQuotaState> &states);

} // namespace kelvora
