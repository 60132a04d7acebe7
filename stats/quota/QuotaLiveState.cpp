/*
 * Hands the used bytes of each quota from the process that counts them to another one, through a
 * small JSON file in the runtime folder. WriteQuotaLiveState stores the counts with the time and
 * the database they belong to, and ReadQuotaLiveState parses them back, leaving out entries that
 * make no sense. LiveUsedBytes then decides whether a count may be used for a given rule, cycle
 * and moment. The reading side answers with nothing instead of an error.
 */
#include "stats/quota/QuotaLiveState.h"

#include "platform/system/AtomicFile.h"
#include "platform/interfaces/DayNumber.h"
#include "platform/system/FileOperations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kelvora {

QString QuotaLiveStateFile()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return QDir::isAbsolutePath(runtime) ? runtime + QStringLiteral("/kelvora-quotas.json") : QString();
}

TQuotaResult<> WriteQuotaLiveState(const QString &path, const QString &database, const std::vector<TQuotaState> &states,
                                   int64_t nowMs)
{
    QJsonArray caps;
    // The cycle's start and the limit go out with each count because LiveUsedBytes matches on
    // both.
    for (const TQuotaState &state : states)
        caps.append(QJsonObject{
            {QStringLiteral("name"), state.Rule.Name},
            {QStringLiteral("cycle_start"), DateOfDayNumber(state.Usage.Cycle.FirstDay).toString(Qt::ISODate)},
            {QStringLiteral("limit_bytes"), qint64(state.Usage.LimitBytes)},
            {QStringLiteral("used_bytes"), qint64(state.Usage.UsedBytes)}});
    const QByteArray text = QJsonDocument(QJsonObject{{QStringLiteral("written_ms"), qint64(nowMs)},
                                                      {QStringLiteral("database"), database},
                                                      {QStringLiteral("quotas"), caps}})
                                .toJson(QJsonDocument::Compact);
    // Memory, not a disk: no flush is needed, and none is made.
    if (auto written = ReplaceFileAtomically(QFile::encodeName(path).toStdString(), text.constData(),
                                             size_t(text.size()), 0600, TFlush::VisibleOnly);
        !written)
        return TQuotaError{path, {}, {}, QString::fromLocal8Bit(written.Error().Text().c_str())};
    return {};
}

std::optional<TQuotaLiveState> ReadQuotaLiveState(const QString &path)
{
    // An empty path is what QuotaLiveStateFile gives without a usable runtime folder, so it counts
    // as no state.
    if (path.isEmpty())
        return std::nullopt;
    auto bytes = ReadRegularFile(QFile::encodeName(path).toStdString(), 32u << 20);
    if (!bytes)
        return std::nullopt;
    // Text that is not JSON gives an empty object here. Its fields then take their defaults (0, an
    // empty string, no array), and the check below turns the state down.
    const QJsonObject root = QJsonDocument::fromJson(QByteArray(bytes->Data.get(), qsizetype(bytes->Size))).object();
    TQuotaLiveState state;
    state.WrittenMs = root.value(QStringLiteral("written_ms")).toInteger(0);
    state.Database = root.value(QStringLiteral("database")).toString();
    if (state.WrittenMs <= 0 || state.Database.isEmpty() || !root.value(QStringLiteral("quotas")).isArray())
        return std::nullopt;
    for (const QJsonValue value : root.value(QStringLiteral("quotas")).toArray()) {
        const QJsonObject cap = value.toObject();
        const QDate start = QDate::fromString(cap.value(QStringLiteral("cycle_start")).toString(), Qt::ISODate);
        // A number that is absent or not whole becomes -1, which the check below refuses. A used
        // count of 0 passes, as in a cycle with no traffic yet.
        TQuotaLiveState::TCap entry{cap.value(QStringLiteral("name")).toString(),
                                    start.isValid() ? DayNumberOf(start) : 0,
                                    cap.value(QStringLiteral("limit_bytes")).toInteger(-1),
                                    cap.value(QStringLiteral("used_bytes")).toInteger(-1)};
        // One bad entry is left out without losing the others, so a state may come back with fewer
        // caps than the file lists, or with none.
        if (!entry.Name.isEmpty() && start.isValid() && entry.LimitBytes > 0 && entry.UsedBytes >= 0)
            state.Caps.push_back(std::move(entry));
    }
    return state;
}

// Freshness is a window on both sides of the writing time: with 30,000 ms, a state written at
// 100,000 serves from 70,000 to 130,000, both ends included.
std::optional<int64_t> LiveUsedBytes(const TQuotaLiveState &state, const QString &database, const TQuotaRule &rule,
                                     int32_t cycleFirstDay, int64_t nowMs)
{
    // A clock set back makes an old state look new: a state from the
    // future is no fresher than a stale one.
    if (nowMs - state.WrittenMs > QuotaLiveStateFreshMs || state.WrittenMs - nowMs > QuotaLiveStateFreshMs)
        return std::nullopt;
    // Made absolute so that a relative and a full spelling of one path match. Symbolic links are
    // not resolved, so a database reached through a link counts as another one.
    if (QFileInfo(state.Database).absoluteFilePath() != QFileInfo(database).absoluteFilePath())
        return std::nullopt;
    // All three must match: if the rule's limit is now 2000 and the state was written at 1000, its
    // count is not used.
    for (const TQuotaLiveState::TCap &cap : state.Caps)
        if (cap.Name == rule.Name && cap.CycleFirstDay == cycleFirstDay && cap.LimitBytes == rule.LimitBytes)
            return cap.UsedBytes;
    // No value means the count is unknown, which a caller must not take for 0 bytes used.
    return std::nullopt;
}

} // namespace kelvora
