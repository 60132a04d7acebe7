/*
 * Keeps per-application byte counts by day in memory and in a tab-separated text file. Load and
 * Add both go through AddTo, which updates the daily records and the running totals together; Save
 * rewrites the whole file from the records when Add has changed something. Load adds to what is
 * already held, so it belongs once, before the first Add.
 */
#include "stats/AppDayRecords.h"

#include "platform/system/AtomicFile.h"

#include <QFile>
#include <QList>

#include <cerrno>

namespace kelvora {

namespace {

constexpr const char *Header = "kelvora-apps 1";

} // namespace

std::string AppRecordsFileNameOf(const std::string &databaseFile)
{
    const size_t slash = databaseFile.rfind('/');
    const size_t dot = databaseFile.rfind('.');
    // A dot counts only after the last slash: "/data/v1.2/stats" becomes "/data/v1.2/stats.apps",
    // its folder's name left whole.
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? databaseFile.substr(0, dot) : databaseFile) + ".apps";
}

TAppDayFile::TAppDayFile(std::string path)
    : FPath(std::move(path))
{}

TResult<> TAppDayFile::Load()
{
    QFile file(QFile::decodeName(FPath.c_str()));
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        return TOsError::FromErrno(EIO, "Cannot read " + FPath + ": " + file.errorString().toStdString());
    const QList<QByteArray> lines = file.readAll().split('\n');
    int bad = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        // Save ends each line with a newline, so the split leaves an empty last item.
        if (line.isEmpty())
            continue;
        if (i == 0) {
            if (line != Header)
                return TOsError{0, "Cannot read " + FPath, "it is not a file of per-application records"};
            continue;
        }
        // DAY<TAB>RECEIVED<TAB>SENT<TAB>APP
        const QList<QByteArray> fields = line.split('\t');
        bool dayOk = false, receivedOk = false, sentOk = false;
        // value() gives an empty array for a missing field, whose conversion fails, so a short
        // line is counted as bad; fields[3] is read only once the size is known to be 4.
        const int32_t day = fields.value(0).toInt(&dayOk);
        const uint64_t received = fields.value(1).toULongLong(&receivedOk);
        const uint64_t sent = fields.value(2).toULongLong(&sentOk);
        if (fields.size() != 4 || !dayOk || !receivedOk || !sentOk || fields[3].isEmpty()) {
            ++bad;
            continue;
        }
        // AddTo rather than Add, so that loading alone does not mark the records as changed. Two
        // lines of the same day and application are summed.
        AddTo(day, QString::fromUtf8(fields[3]), received, sent);
    }
    // Reported only after the whole file is read, so the good lines are already in the records.
    if (bad)
        return TOsError{0, "Cannot read " + FPath, std::to_string(bad) + " lines are damaged"};
    return {};
}

void TAppDayFile::AddTo(int32_t day, const QString &app, uint64_t received, uint64_t sent)
{
    // Both maps must grow by the same bytes, as Totals reads FTotals without summing the days.
    auto &record = FRecords[{day, app}];
    record.first += received;
    record.second += sent;
    auto &total = FTotals[app];
    total.first += received;
    total.second += sent;
}

void TAppDayFile::Add(const std::vector<TAppDayBytes> &bytes)
{
    for (const TAppDayBytes &b : bytes) {
        // Entries without a name or bytes are dropped before FChanged is set, so they cause no
        // write.
        if (b.App.isEmpty() || (b.Received == 0 && b.Sent == 0))
            continue;
        AddTo(b.Day, b.App, b.Received, b.Sent);
        FChanged = true;
    }
}

TResult<> TAppDayFile::Save()
{
    if (!FChanged)
        return {};
    QByteArray text = Header;
    text += '\n';
    for (const auto &[key, bytes] : FRecords) {
        text += QByteArray::number(key.first) + '\t' + QByteArray::number(qulonglong(bytes.first)) + '\t'
            + QByteArray::number(qulonglong(bytes.second)) + '\t' + key.second.toUtf8() + '\n';
    }
    // FChanged is cleared only on success; after a failure the next Save tries again.
    TResult<> written = ReplaceFileAtomically(FPath, text.constData(), size_t(text.size()));
    if (written)
        FChanged = false;
    return written;
}

std::vector<TAppDayBytes> TAppDayFile::Records(int32_t from, int32_t to) const
{
    std::vector<TAppDayBytes> records;
    // The map is ordered by day, then application, and an empty name sorts first, so the walk
    // starts at the first record of the day from. With from later than to it ends at once and the
    // result is empty.
    for (auto it = FRecords.lower_bound({from, QString()}); it != FRecords.end() && it->first.first <= to; ++it)
        records.push_back({it->first.first, it->first.second, it->second.first, it->second.second});
    return records;
}

std::vector<TAppDayBytes> TAppDayFile::Totals() const
{
    std::vector<TAppDayBytes> totals;
    for (const auto &[app, bytes] : FTotals)
        totals.push_back({0, app, bytes.first, bytes.second});
    return totals;
}

} // namespace kelvora
