#pragma once
// The caps outside the window: `kelvora --report --quota` as a table, JSON
// or CSV, and `kelvora --check-quota` as a monitoring plugin's lines and
// exit status. Qt Core only.
//
// JSON: {"quotas": [{"name", "direction", "addresses", "cycle_start",
// "cycle_end", "used_bytes", "limit_bytes", "percent", "projected_bytes"}]},
// dates YYYY-MM-DD, cycle_end the last day included, addresses [] for all,
// projected_bytes null in a cycle's first hour. CSV has the same fields,
// addresses separated by spaces and an empty projection for none.

#include "QuotaNotices.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace kelvora {

// The monitoring-plugins exit statuses.
enum class TCheckStatus { Ok = 0, Warning = 1, Critical = 2, Unknown = 3 };

// A line per rule in the program's own texts, columns padded.
QString QuotaTable(const std::vector<TQuotaState> &states);
QByteArray QuotaJson(const std::vector<TQuotaState> &states);
QByteArray QuotaCsv(const std::vector<TQuotaState> &states);

struct TQuotaCheckOutput {
    QByteArray Lines; // UTF-8, a line per rule
    TCheckStatus Status = TCheckStatus::Ok;
};

// "QUOTA WARNING - Мобильный: 42949672960 of 53687091200 bytes (80%), cycle
// 2026-01-05..2026-02-04 | ..." per rule, with performance data; the status
// is the worst: a limit reached is critical, a warning reached a warning.
// No rules at all is unknown: there is nothing to check.
TQuotaCheckOutput CheckQuotaOutput(const std::vector<TQuotaState> &states);

} // namespace kelvora
