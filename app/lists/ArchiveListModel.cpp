#include "app/lists/ArchiveListModel.h"

#include "platform/interfaces/DayNumber.h"
#include "platform/interfaces/Ipv4Address.h"
#include "lanmon/DisplayText.h"
#include "app/lists/SortRule.h"
#include "stats/TraficStatisticManager.h"

#include <QFont>

#include <algorithm>
#include <cmath>

namespace kelvora {

namespace {

const char *const Headers[TArchiveListModel::ColumnCount] = {"Дата", "IP", "Получено", "Отправлено", "Длительность"};

// What a screen reader says of each column besides its caption.
const char *const HeaderDescriptions[TArchiveListModel::ColumnCount] = {
    "День записи", "Адрес IPv4", "Принято байт за день", "Отправлено байт за день", "Время в сети за день",
};

} // namespace

TArchiveListModel::TArchiveListModel(QObject *parent)
    : QAbstractTableModel(parent)
{}

int TArchiveListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TArchiveListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TArchiveListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= FRows.size())
        return {};
    const TRow &row = FRows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return row.Texts[static_cast<size_t>(index.column())];
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    case Qt::FontRole:
        if (row.Totals) {
            // Only the weight: the rest comes from the list's own font.
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::AccessibleTextRole:
        // The totals have no address of their own; a blank cell says nothing.
        if (row.Totals && index.column() == 1)
            return QStringLiteral("Все адреса");
        return {};
    case TotalsRole:
        return index.column() == 0 ? QVariant(row.Totals) : QVariant();
    default:
        return {};
    }
}

QVariant TArchiveListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromUtf8(Headers[section]);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    case Qt::InitialSortOrderRole:
        // A first click on a header sorts ascending, a second descending.
        return QVariant::fromValue(Qt::AscendingOrder);
    case Qt::AccessibleDescriptionRole:
        return QString::fromUtf8(HeaderDescriptions[section]);
    default:
        return {};
    }
}

Qt::ItemFlags TArchiveListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= FRows.size())
        return Qt::NoItemFlags;
    // The totals are no record to select.
    return FRows[index.row()].Totals ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

int TArchiveListModel::Compare(const TRow &a, const TRow &b, int column)
{
    switch (column) {
    case 0:
        return CompareValues(a.Date, b.Date);
    case 1:
        return CompareValues(a.DottedIp, b.DottedIp);
    case 2:
        return CompareValues(a.Received, b.Received);
    case 3:
        return CompareValues(a.Sent, b.Sent);
    case 4:
        return CompareValues(a.Duration, b.Duration);
    default:
        return 0;
    }
}

std::vector<int> TArchiveListModel::Order(const QList<TRow> &rows) const
{
    const int column = FSortColumn;
    return SortedRows(
        static_cast<int>(rows.size()), FSortOrder,
        [&rows, column](int a, int b) { return Compare(rows[a], rows[b], column); },
        [&rows](int a) { return rows[a].Totals; });
}

void TArchiveListModel::sort(int column, Qt::SortOrder order)
{
    if (column >= ColumnCount)
        return;
    FSortColumn = column;
    FSortOrder = order;
    Rearrange();
}

void TArchiveListModel::Rearrange()
{
    if (FSortColumn < 0)
        return;
    const std::vector<int> permutation = Order(FRows);
    if (std::is_sorted(permutation.begin(), permutation.end()))
        return; // already so: a list refreshed every second tells nothing
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    QList<TRow> rows;
    rows.reserve(FRows.size());
    std::vector<int> newRowOf(permutation.size());
    for (size_t i = 0; i < permutation.size(); ++i) {
        rows.append(std::move(FRows[permutation[i]]));
        newRowOf[static_cast<size_t>(permutation[i])] = static_cast<int>(i);
    }
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &old : from)
        to.append(index(newRowOf[static_cast<size_t>(old.row())], old.column()));
    changePersistentIndexList(from, to);
    FRows = std::move(rows);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

TArchiveListModel::TRow TArchiveListModel::RowOf(const TTraficStatistic &stat, int item)
{
    TRow row;
    row.Texts = {DayText(stat.Date), IpToStr(stat.IP), FormatSize(true, stat.Received), FormatSize(true, stat.Sent),
                 DurationToStr(stat.Duration)};
    // The export writes what the row shows, even once the record has
    // counted on.
    row.Record = ReportRowOf(stat);
    row.Date = stat.Date;
    row.DottedIp = Ipv4DottedValue(stat.IP);
    row.Received = stat.Received;
    row.Sent = stat.Sent;
    row.Duration = stat.Duration;
    row.Item = item;
    return row;
}

TArchiveListModel::TRow TArchiveListModel::TotalsOf(const QList<TRow> &rows)
{
    int64_t received = 0;
    int64_t sent = 0;
    double duration = 0.0;
    for (const TRow &row : rows) {
        if (row.Totals)
            continue;
        // Counts from a damaged file may be anything: they saturate rather
        // than wrap, and an online time that is no time adds nothing.
        received = SaturatingAdd(received, row.Received);
        sent = SaturatingAdd(sent, row.Sent);
        if (row.Duration > 0 && std::isfinite(row.Duration))
            duration += row.Duration;
    }
    // The period's totals; the whole online time, which may pass a day.
    TRow totals;
    totals.Texts = {QStringLiteral("Итого"), QString(), FormatSize(true, received), FormatSize(true, sent),
                    HoursToStr(duration)};
    totals.Received = received;
    totals.Sent = sent;
    totals.Duration = duration;
    totals.Totals = true;
    return totals;
}

std::pair<int, int> TArchiveListModel::Update(TRow &row, TRow fresh)
{
    int first = ColumnCount;
    int last = -1;
    for (int column = 0; column < ColumnCount; ++column) {
        if (row.Texts[static_cast<size_t>(column)] == fresh.Texts[static_cast<size_t>(column)])
            continue;
        first = std::min(first, column);
        last = column;
    }
    row = std::move(fresh);
    return {first, last};
}

void TArchiveListModel::Fill(const TTraficStatisticManager &manager, double fromDay, double toDay)
{
    QList<TRow> rows;
    for (int i = 0; i < manager.Count(); ++i) {
        const TTraficStatistic *stat = manager.Items(i);
        if (stat->Date < fromDay || stat->Date > toDay)
            continue;
        rows.append(RowOf(*stat, i));
    }
    rows.append(TotalsOf(rows));

    beginResetModel();
    FManager = &manager;
    FSeen = manager.Count();
    FFromDay = fromDay;
    FToDay = toDay;
    if (FSortColumn >= 0) {
        const std::vector<int> order = Order(rows);
        FRows.clear();
        FRows.reserve(rows.size());
        for (const int i : order)
            FRows.append(std::move(rows[i]));
    } else {
        FRows = std::move(rows);
    }
    endResetModel();
}

void TArchiveListModel::Refresh(const TTraficStatisticManager &manager)
{
    if (!FManager)
        return; // nothing listed yet
    // Records are only ever added: fewer than were read means other records.
    if (&manager != FManager || manager.Count() < FSeen) {
        Fill(manager, FFromDay, FToDay);
        return;
    }
    // The rows listed: their records, which stay where they are, as they
    // stand now. Only the rows of the period's records cost anything here,
    // however long the archive.
    const int totalsRow = static_cast<int>(FRows.size()) - 1;
    for (int i = 0; i < totalsRow; ++i) {
        TRow &row = FRows[i];
        const TTraficStatistic &stat = *manager.Items(row.Item);
        // Most rows of a month have stopped counting: they cost a compare.
        if (stat.Received == row.Received && stat.Sent == row.Sent && stat.Duration == row.Duration
            && stat.MaxSpeed == row.Record.MaxSpeed)
            continue;
        const auto [first, last] = Update(row, RowOf(stat, row.Item));
        if (first <= last)
            emit dataChanged(index(i, first), index(i, last), {Qt::DisplayRole});
    }
    // The period's records added since: the newest, so last in the records'
    // order, before the totals.
    QList<TRow> added;
    for (int i = FSeen; i < manager.Count(); ++i) {
        const TTraficStatistic *stat = manager.Items(i);
        if (stat->Date >= FFromDay && stat->Date <= FToDay)
            added.append(RowOf(*stat, i));
    }
    FSeen = manager.Count();
    if (!added.isEmpty()) {
        beginInsertRows({}, totalsRow, totalsRow + static_cast<int>(added.size()) - 1);
        FRows.insert(totalsRow, added.size(), TRow());
        for (qsizetype i = 0; i < added.size(); ++i)
            FRows[totalsRow + i] = std::move(added[i]);
        endInsertRows();
    }
    const int newTotalsRow = static_cast<int>(FRows.size()) - 1;
    const auto [first, last] = Update(FRows[newTotalsRow], TotalsOf(FRows));
    if (first <= last)
        emit dataChanged(index(newTotalsRow, first), index(newTotalsRow, last), {Qt::DisplayRole});
    Rearrange();
}

std::vector<TReportRow> TArchiveListModel::ListedRows() const
{
    std::vector<TReportRow> records;
    records.reserve(static_cast<size_t>(FRows.size()));
    for (const TRow &row : FRows)
        if (!row.Totals)
            records.push_back(row.Record);
    return records;
}

} // namespace kelvora
