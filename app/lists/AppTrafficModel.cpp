/*
 * Turns the service's running totals into one table row per application, deriving speeds and the
 * day's bytes from the differences between successive answers. Update does the counting: it merges
 * the answer's rows by application, subtracts the totals kept from the previous answer and
 * replaces the listed rows. The view then reads formatted text or raw sort values through data.
 * The same differences queue up in FNewBytes until TakeNewBytes collects them.
 */
#include "app/lists/AppTrafficModel.h"

#include "lanmon/DisplayText.h"

#include <QMap>

#include <algorithm>

namespace kelvora {

TAppTrafficModel::TAppTrafficModel(QObject *parent)
    : QAbstractTableModel(parent)
{}

int TAppTrafficModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(FRows.size());
}

int TAppTrafficModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TAppTrafficModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ColumnApp:
        return QStringLiteral("Приложение");
    case ColumnReceived:
        return QStringLiteral("Получено");
    case ColumnSent:
        return QStringLiteral("Отправлено");
    case ColumnSpeed:
        return QStringLiteral("Скорость");
    case ColumnTodayReceived:
        return QStringLiteral("Получено сегодня");
    case ColumnTodaySent:
        return QStringLiteral("Отправлено сегодня");
    default:
        return {};
    }
}

namespace {

QString SpeedText(double bytesPerSecond)
{
    return FormatSize(true, int64_t(bytesPerSecond)) + QStringLiteral("/sec");
}

} // namespace

QVariant TAppTrafficModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(FRows.size()))
        return {};
    const TRow &row = FRows[size_t(index.row())];
    // Counts above INT64_MAX are capped first, since the cast would otherwise turn them negative.
    const auto size = [](uint64_t bytes) { return FormatSize(true, int64_t(std::min<uint64_t>(bytes, INT64_MAX))); };
    // Raw values, because formatted sizes would sort by their leading characters. Names compare
    // without regard to case, and the speed column sorts by both directions added together.
    if (role == SortRole) {
        switch (index.column()) {
        case ColumnApp:
            return row.App.toLower();
        case ColumnReceived:
            return qulonglong(row.Received);
        case ColumnSent:
            return qulonglong(row.Sent);
        case ColumnSpeed:
            return row.ReceiveSpeed + row.SendSpeed;
        case ColumnTodayReceived:
            return qulonglong(row.TodayReceived);
        case ColumnTodaySent:
            return qulonglong(row.TodaySent);
        default:
            return {};
        }
    }
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        switch (index.column()) {
        case ColumnApp:
            return row.App;
        case ColumnReceived:
            return size(row.Received);
        case ColumnSent:
            return size(row.Sent);
        case ColumnSpeed:
            return QStringLiteral("↓ %1  ↑ %2").arg(SpeedText(row.ReceiveSpeed), SpeedText(row.SendSpeed));
        case ColumnTodayReceived:
            return size(row.TodayReceived);
        case ColumnTodaySent:
            return size(row.TodaySent);
        default:
            return {};
        }
    }
    // One row may merge several cgroups; the tooltip lists them one per line.
    if (role == Qt::ToolTipRole && index.column() == ColumnApp)
        return row.Cgroups.join(QLatin1Char('\n'));
    if (role == Qt::TextAlignmentRole && index.column() != ColumnApp)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

void TAppTrafficModel::Update(const appd::TAnswer &answer, int64_t nowMs, int32_t day)
{
    // A new run of the service counts from 0: its totals are all new. The
    // first answer of the program's run is its starting point: what the
    // service counted before belongs to no run of the program.
    const bool firstAnswer = !FHaveInstance;
    const bool sameRun = FHaveInstance && answer.Instance == FInstance;
    // With no earlier totals each application is measured from 0, so after a restart a total of
    // 500 counts as 500 new bytes.
    if (!sameRun)
        FLastTotals.clear();
    // The whole difference since the previous answer goes to the day passed in, even if part of it
    // was counted before midnight.
    if (day != FDay) {
        FToday.clear();
        FDay = day;
    }
    // The map adds up rows of the same application and iterates in name order, which gives the
    // stable order that the comparison with the listed rows relies on.
    QMap<QString, TRow> rows;
    for (const appd::TAppRow &in : answer.Rows) {
        const QString app = QString::fromUtf8(in.App.data(), qsizetype(in.App.size()));
        TRow &row = rows[app];
        row.App = app;
        const QString cgroup = QString::fromUtf8(in.Cgroup.data(), qsizetype(in.Cgroup.size()));
        if (!cgroup.isEmpty() && !row.Cgroups.contains(cgroup))
            row.Cgroups << cgroup;
        row.Received += in.Received;
        row.Sent += in.Sent;
    }
    // Stays 0 on the first answer, after a restart or when the clock has not advanced. Speeds are
    // then left at 0 instead of dividing by zero, while new bytes are still counted.
    const double seconds = sameRun && nowMs > FLastMs ? double(nowMs - FLastMs) / 1000.0 : 0.0;
    QHash<QString, std::pair<uint64_t, uint64_t>> totals;
    for (TRow &row : rows) {
        // An application not in the previous answer yields zeros, so within a run its whole total
        // is new.
        const auto last = FLastTotals.value(row.App, {0, 0});
        // A total never goes down within a run; if it did, nothing is new.
        const uint64_t received = !firstAnswer && row.Received >= last.first ? row.Received - last.first : 0;
        const uint64_t sent = !firstAnswer && row.Sent >= last.second ? row.Sent - last.second : 0;
        // A total going from 1000 to 4000 over 2 seconds gives 3000 new bytes and a speed of 1500
        // bytes a second.
        if (seconds > 0) {
            row.ReceiveSpeed = double(received) / seconds;
            row.SendSpeed = double(sent) / seconds;
        }
        auto &today = FToday[row.App];
        today.first += received;
        today.second += sent;
        row.TodayReceived = today.first;
        row.TodaySent = today.second;
        // Idle applications add no entry, so the queue grows with traffic and not with each
        // answer.
        if (received || sent)
            FNewBytes.push_back(TAppDayBytes{day, row.App, received, sent});
        totals.insert(row.App, {row.Received, row.Sent});
    }
    // Stored only after the loop, which still needs the previous totals. The first answer is
    // stored too, as the baseline for the second.
    FLastTotals = std::move(totals);
    FInstance = answer.Instance;
    FHaveInstance = true;
    FLastMs = nowMs;

    std::vector<TRow> next(rows.begin(), rows.end());
    // The same applications in the same order change in place, so that the
    // view keeps its selection; otherwise the list is laid anew.
    const bool sameApps = next.size() == FRows.size()
        && std::equal(next.begin(), next.end(), FRows.begin(),
                      [](const TRow &a, const TRow &b) { return a.App == b.App; });
    if (sameApps) {
        // The new rows must be in place before the signal, as views read data in response. An
        // empty list has no last row to name, so nothing is emitted.
        FRows = std::move(next);
        if (!FRows.empty())
            emit dataChanged(index(0, 0), index(int(FRows.size()) - 1, ColumnCount - 1));
    } else {
        beginResetModel();
        FRows = std::move(next);
        endResetModel();
    }
}

std::vector<TAppDayBytes> TAppTrafficModel::TakeNewBytes()
{
    // Leaves the queue empty, so each difference is handed out once and the caller must keep what
    // it receives.
    return std::exchange(FNewBytes, {});
}

} // namespace kelvora
