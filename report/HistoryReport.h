#pragma once
// The report of the fine history: one row per address and hour or 5-minute
// slot, as a table, JSON or CSV; and the address-days with the most traffic.
// Starts are written in local time, as the days are: the repeated hour of a
// day that sets its clock back shows twice, in its order.

#include "stats/history/HistoryBuckets.h"
#include "report/ReportRows.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace kelvora {

// key: "hours" or "five_minutes". {"hours": [{"start": "YYYY-MM-DDTHH:MM",
// "address": "a.b.c.d", "received": n, "sent": n, "online_seconds": x}, ...]}
QByteArray HistoryJson(const char *key, const std::vector<THistoryBucket> &buckets);
QByteArray HistoryCsv(const std::vector<THistoryBucket> &buckets);
QString HistoryTable(const std::vector<THistoryBucket> &buckets);

// The count rows with the most bytes received and sent together, the most
// first; equal ones by date, then address.
std::vector<TReportRow> TopRows(std::vector<TReportRow> rows, int count);
// {"top": [{"date": "YYYY-MM-DD", "address": "a.b.c.d", "received": n, "sent": n}, ...]}
QByteArray TopJson(const std::vector<TReportRow> &rows);
QByteArray TopCsv(const std::vector<TReportRow> &rows);
QString TopTable(const std::vector<TReportRow> &rows);

} // namespace kelvora
