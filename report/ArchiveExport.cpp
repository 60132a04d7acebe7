#include "ArchiveExport.h"

#include "AtomicFile.h"
#include "ReportWriters.h"

#include <QFile>

namespace kelvora {

TResult<> WriteArchiveCsv(const QString &fileName, const std::vector<TReportRow> &rows)
{
    const QByteArray csv = ReportCsv(rows);
    return ReplaceFileAtomically(QFile::encodeName(fileName).toStdString(), csv.constData(),
                                 static_cast<size_t>(csv.size()));
}

} // namespace kelvora
