#pragma once
// The applications' records as the report prints them: a table for a
// terminal, {"apps": [{"date": "YYYY-MM-DD", "app": "firefox",
// "received": n, "sent": n}, ...]} for scripts, CSV for spreadsheets.

#include "stats/AppDayRecords.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace kelvora {

QString AppReportTable(const std::vector<TAppDayBytes> &rows);
QByteArray AppReportJson(const std::vector<TAppDayBytes> &rows);
QByteArray AppReportCsv(const std::vector<TAppDayBytes> &rows);

// As with addresses, a Prometheus server keeps every label value as a
// series of its own: a machine runs thousands of commands over the years.
constexpr size_t MaxExportedApps = 20;

// kelvora_app_received_bytes_total{app} and kelvora_app_sent_bytes_total{app}
// from all-time totals: the MaxExportedApps busiest (received and sent
// together) by name, the rest summed under app="other"; nothing for none.
QByteArray AppPrometheusText(const std::vector<TAppDayBytes> &totals);

} // namespace kelvora
