#pragma once
// The report's rows as text: a table for a terminal in the program's own
// texts, JSON for scripts and CSV for spreadsheets. The window's CSV export
// writes the same CSV.

#include "report/ReportRows.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace kelvora {

// A line per row and a total line, columns padded to their widest text.
QString ReportTable(const std::vector<TReportRow> &rows);
// {"records": [{"date": "YYYY-MM-DD", "address": "a.b.c.d", "received": n,
// "sent": n, "online_seconds": x, "max_speed": n}, ...]}, UTF-8.
QByteArray ReportJson(const std::vector<TReportRow> &rows);
// A header line, then a line per row with the fields of the JSON form.
QByteArray ReportCsv(const std::vector<TReportRow> &rows);

} // namespace kelvora
