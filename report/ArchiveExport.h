#pragma once
// The archive list's export: the rows listed, in the list's order, in the
// report's CSV form. The file is replaced in one step and flushed to disk:
// a write that fails, or a machine that stops half way, leaves the file
// that was there before, whole.

#include "platform/interfaces/OsError.h"
#include "report/ReportRows.h"

#include <QString>

#include <vector>

namespace kelvora {

// The failure names the file the caller gave and the system's reason.
TResult<> WriteArchiveCsv(const QString &fileName, const std::vector<TReportRow> &rows);

} // namespace kelvora
