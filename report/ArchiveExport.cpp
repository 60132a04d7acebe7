#include "report/ArchiveExport.h"

#include "platform/system/AtomicFile.h"
#include "report/ReportWriters.h"

#include <QFile>

namespace kelvora {

TResult<> WriteArchiveCsv(const QString &fileName, const std::vector<TReportRow> &rows)
{
    const QByteArray csv = ReportCsv(rows);
    const std::string path = QFile::encodeName(fileName).toStdString();
    auto replaced = ReplaceFileAtomically(path, csv.constData(), static_cast<size_t>(csv.size()));
    if (replaced)
        return replaced;
    // The user chose the file, not the temporary one beside it that failed:
    // the message names theirs, with the system's reason.
    return TOsError{replaced.Error().Code, "Cannot write " + path, replaced.Error().Reason};
}

} // namespace kelvora
