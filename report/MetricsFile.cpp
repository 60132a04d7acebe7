/*
 * Replaces one metrics file per write and keeps two flags between calls. FFailing decides whether
 * a failed Write logs and returns its reason or stays silent; FWritten lets RemoveWritten delete
 * the file only after a successful Write.
 */
#include "report/MetricsFile.h"

#include "platform/system/AtomicFile.h"
#include "platform/interfaces/LogAreas.h"

#include <QDir>
#include <QFile>

namespace kelvora {

namespace {

// node_exporter runs as a user of its own and must be able to read it.
constexpr mode_t kFileMode = 0644;

} // namespace

// The path is made absolute here, so a later change of the working directory does not move the
// file.
TMetricsFile::TMetricsFile(const QString &folder, const QString &name)
    : FPath(QDir(QDir::current().absoluteFilePath(folder)).filePath(name))
{}

void TMetricsFile::RemoveAbandonedTemporaries() const
{
    kelvora::RemoveAbandonedTemporaries(QFile::encodeName(FPath).toStdString());
}

QString TMetricsFile::Write(const QByteArray &text)
{
    const auto written = ReplaceFileAtomically(QFile::encodeName(FPath).toStdString(), text.constData(),
                                               static_cast<size_t>(text.size()), kFileMode, TFlush::VisibleOnly);
    if (written) {
        if (FFailing)
            qCInfo(lcReport, "the metrics file %s is written again", qUtf8Printable(FPath));
        FFailing = false;
        FWritten = true;
        return {};
    }
    if (FFailing)
        return {};
    FFailing = true;
    QString reason = QString::fromLocal8Bit(written.Error().Text().c_str());
    qCWarning(lcReport, "cannot write the metrics file for node_exporter: %s", qUtf8Printable(reason));
    return reason;
}

void TMetricsFile::RemoveWritten()
{
    if (!FWritten)
        return;
    // Cleared before the attempt, so a second call does nothing, even when the removal failed.
    FWritten = false;
    QFile file(FPath);
    if (!file.remove())
        qCWarning(lcReport, "cannot remove the metrics file %s at the end: %s", qUtf8Printable(FPath),
                  qUtf8Printable(file.errorString()));
}

} // namespace kelvora
