#pragma once
// The applications' records as the report prints them: a table for a
// terminal, {"apps": [{"date": "YYYY-MM-DD", "app": "firefox",
// "received": n, "sent": n}, ...]} for scripts, CSV for spreadsheets.

#include "AppDayRecords.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace kelvora {

QString AppReportTable(const std::vector<TAppDayBytes> &rows);
QByteArray AppReportJson(const std::vector<TAppDayBytes> &rows);
QByteArray AppReportCsv(const std::vector<TAppDayBytes> &rows);

} // namespace kelvora
