#pragma once
// A metrics file for node_exporter's textfile collector, as every writer of
// one treats it: each write replaces the file in one step, so the collector
// never reads half of one; a folder that cannot be written is told once per
// spell of failures, in the log and to the caller, and tried again at every
// write; a write that succeeds ends the spell and says so in the log.

#include <QByteArray>
#include <QString>

namespace kelvora {

class TMetricsFile {
public:
    // <folder>/<name>; a relative folder is taken from the current one.
    TMetricsFile(const QString &folder, const QString &name);

    const QString &Path() const { return FPath; }
    // Removes what a run killed in the middle of a write left beside the file.
    void RemoveAbandonedTemporaries() const;
    // The reason of the first failure of a spell; empty when the file was
    // written, and when the spell had been told already.
    QString Write(const QByteArray &text);
    bool Failing() const { return FFailing; }
    // Removes the file this run has written, if it has; a failure is logged.
    void RemoveWritten();

private:
    QString FPath;
    bool FFailing = false;
    bool FWritten = false;
};

} // namespace kelvora
