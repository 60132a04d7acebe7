#include "ArchiveListModel.h"

#include "DayNumber.h"
#include "Ipv4Address.h"
#include "DisplayText.h"
#include "SortRule.h"
#include "TraficStatisticManager.h"

#include <QFont>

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
{
}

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
        static_cast<int>(rows.size()), FSortOrder, [&rows, column](int a, int b) { return Compare(rows[a], rows[b], column); },
        [&rows](int a) { return rows[a].Totals; });
}

void TArchiveListModel::sort(int column, Qt::SortOrder order)
{
    if (column >= ColumnCount)
        return;
    FSortColumn = column;
    FSortOrder = order;
    if (column < 0)
        return;
    const std::vector<int> permutation = Order(FRows);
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

void TArchiveListModel::Fill(const TTraficStatisticManager &manager, double fromDay, double toDay)
{
    QList<TRow> rows;
    int64_t received = 0;
    int64_t sent = 0;
    double duration = 0.0;
    for (int i = 0; i < manager.Count(); ++i) {
        const TTraficStatistic *stat = manager.Items(i);
        if (stat->Date < fromDay || stat->Date > toDay)
            continue;
        TRow row;
        row.Texts = {DayText(stat->Date), IpToStr(stat->IP), FormatSize(true, stat->Received),
                     FormatSize(true, stat->Sent), DurationToStr(stat->Duration)};
        // The export writes what the row shows, even once the record has
        // counted on.
        row.Record = ReportRowOf(*stat);
        row.Date = stat->Date;
        row.DottedIp = Ipv4DottedValue(stat->IP);
        row.Received = stat->Received;
        row.Sent = stat->Sent;
        row.Duration = stat->Duration;
        rows.append(std::move(row));
        // Counts from a damaged file may be anything: they saturate rather
        // than wrap, and an online time that is no time adds nothing.
        received = SaturatingAdd(received, stat->Received);
        sent = SaturatingAdd(sent, stat->Sent);
        if (stat->Duration > 0 && std::isfinite(stat->Duration))
            duration += stat->Duration;
    }
    // The period's totals; the whole online time, which may pass a day.
    TRow totals;
    totals.Texts = {QStringLiteral("Итого"), QString(), FormatSize(true, received), FormatSize(true, sent),
                    HoursToStr(duration)};
    totals.Totals = true;
    rows.append(std::move(totals));

    beginResetModel();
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
