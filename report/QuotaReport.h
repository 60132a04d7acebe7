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

#include "stats/quota/QuotaNotices.h"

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

// As the monitoring-plugins guidelines lay out a plugin's lines. The first
// line is the worst status and its rule (the nearest to its limit among the
// worst), with how many rules are at each level when there are several, and
// that rule's performance data after its "|"; no ";" in it, which Nagios
// shows as ":":
//   QUOTA CRITICAL - Мобильный: 1100 of 1000 bytes (110%), cycle
//   2026-01-05..2026-02-04 (3 rules: 1 critical, 1 warning, 1 ok) | 'Мобильный'=1100B;800;1000;0;1000
// then a line per other rule in the file's order ("WARNING - Дом: ..."), the
// last of them followed by "|" and the other rules' performance data, one
// rule a line. A limit reached is critical, a warning reached a warning. No
// rules at all is unknown: there is nothing to check. A "|" in a name is
// shown as "¦", a control character as a space.
TQuotaCheckOutput CheckQuotaOutput(const std::vector<TQuotaState> &states);

// The same as Checkmk's local checks read it, a line per rule:
//   2 "Kelvora quota Мобильный" used=1100;800;1000;0;1000|percent=110;80;100 Мобильный: 1100 of 1000 bytes ...
// the service named after the rule (a '"' in the name shown as "'"), no
// rules at all one unknown line.
TQuotaCheckOutput CheckmkOutput(const std::vector<TQuotaState> &states);

// What keeps the check from checking, as the monitoring system's unknown
// line: "QUOTA UNKNOWN - REASON", or Checkmk's "3 "Kelvora quota" - REASON".
QByteArray CheckUnknownLine(const QString &reason, bool checkmk);

} // namespace kelvora
