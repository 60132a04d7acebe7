/*
 * Turns successive polls into table rows for a view and reports the smallest fitting change.
 * Update builds rows from a snapshot, reusing those whose source values are unchanged, sorts them
 * if a column is chosen, then signals changed data, a new layout or a full reset. SortBy reorders
 * the present rows and shares Rearrange with Update for moving the view's indexes. The hashes from
 * key and caption to row must agree with FRows whenever Update or LastRowOf reads them, so they
 * are rebuilt whenever rows move.
 */
#include "ConnectionListModel.h"

#include "Ipv4Address.h"

#include <algorithm>

namespace kelvora {

namespace {

// Indexed by column: the order must match Texts as filled in Update and the cases in Compare. The
// literals are decoded as UTF-8 in headerData.
const char *const Headers[TConnectionListModel::ColumnCount] = {"IP", "Тип подключения", "Получено", "Отправлено"};
// What a screen reader says of each column besides its caption.
const char *const HeaderDescriptions[TConnectionListModel::ColumnCount] = {
    "Адрес IPv4 подключения", "Тип интерфейса и его скорость", "Принято через интерфейс",
    "Отправлено через интерфейс"};

} // namespace

TConnectionListModel::TConnectionListModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

int TConnectionListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TConnectionListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TConnectionListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= FRows.size())
        return {};
    const TRow &row = FRows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return row.Texts[static_cast<size_t>(index.column())];
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    case SnapshotIndexRole:
        // The other columns answer this role with an empty variant, so a caller has to ask column
        // 0.
        return index.column() == 0 ? QVariant(row.SnapshotIndex) : QVariant();
    default:
        return {};
    }
}

QVariant TConnectionListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromUtf8(Headers[section]);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    if (role == Qt::AccessibleDescriptionRole)
        return QString::fromUtf8(HeaderDescriptions[section]);
    return {};
}

// Returns a sign, not a difference: two 64-bit counts may lie further apart than an int can hold.
// Counts are compared as numbers, not as their formatted texts; column 1 falls to the default
// case.
int TConnectionListModel::Compare(const TRow &a, const TRow &b, int column)
{
    const auto order = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    switch (column) {
    case 0:
        return order(Ipv4DottedValue(a.Address), Ipv4DottedValue(b.Address));
    case 2:
        return order(a.InOctets, b.InOctets);
    case 3:
        return order(a.OutOctets, b.OutOctets);
    default:
        return QString::localeAwareCompare(a.Texts[static_cast<size_t>(column)], b.Texts[static_cast<size_t>(column)]);
    }
}

// Sorts rows that are not yet shown, so it emits nothing. Descending order tests for > 0 instead
// of reversing an ascending result, which would also reverse rows that compare equal.
void TConnectionListModel::Order(QList<TRow> &rows) const
{
    if (FSortColumn < 0)
        return;
    const int column = FSortColumn;
    if (FSortOrder == Qt::AscendingOrder)
        std::stable_sort(rows.begin(), rows.end(),
                         [column](const TRow &a, const TRow &b) { return Compare(a, b, column) < 0; });
    else
        std::stable_sort(rows.begin(), rows.end(),
                         [column](const TRow &a, const TRow &b) { return Compare(a, b, column) > 0; });
}

void TConnectionListModel::Update(const TMonitorSnapshot &snapshot)
{
    // Texts are made only for what has changed since the last poll: most
    // interfaces of a large list are idle from one tick to the next.
    QList<TRow> rows;
    rows.reserve(static_cast<qsizetype>(snapshot.size()));
    bool sortKeyChanged = false;
    for (const TConnectionRow &connection : snapshot) {
        const TLanMonConnectionInfo &info = connection.Info;
        const auto found = FRowOfKey.constFind(info.IfIndex);
        // Points into FRows, which stays untouched until this loop is over.
        const TRow *before = found != FRowOfKey.cend() ? &FRows[found.value()] : nullptr;
        TRow row;
        // Each value that goes into the texts must be compared here, or a row would keep an
        // outdated text.
        if (before && before->Address == info.Address && before->InOctets == info.InOctets
            && before->OutOctets == info.OutOctets && before->TypeName == info.TypeName
            && before->SpeedText == info.SpeedText) {
            row = *before;
        } else {
            row.Texts = {IpToStr(info.Address),
                         info.TypeName + QStringLiteral(" (") + info.SpeedText + QStringLiteral(")"),
                         FormatSize(true, info.InOctets), FormatSize(true, info.OutOctets)};
            row.Address = info.Address;
            row.InOctets = info.InOctets;
            row.OutOctets = info.OutOctets;
            row.TypeName = info.TypeName;
            row.SpeedText = info.SpeedText;
            // A new interface counts as a changed key. With column 0 chosen, a count rising from
            // 1000 to 2000 compares as 0 and the old order can be reused.
            if (FSortColumn >= 0)
                sortKeyChanged = sortKeyChanged || !before || Compare(*before, row, FSortColumn) != 0;
        }
        // Set for reused rows too: the copy carries the position from the previous snapshot.
        row.SnapshotIndex = connection.Index;
        row.Key = info.IfIndex;
        rows.append(std::move(row));
    }

    // Taken before sorting, while the rows still stand in snapshot order.
    std::vector<uint32_t> snapshotKeys;
    snapshotKeys.reserve(static_cast<size_t>(rows.size()));
    for (const TRow &row : rows)
        snapshotKeys.push_back(row.Key);
    if (FSortColumn >= 0) {
        // The same snapshot order and the same sort keys sort as last time.
        if (FOrderFromSnapshot && !sortKeyChanged && snapshotKeys == FSnapshotKeys
            && FSnapshotRowOfKey.size() == static_cast<qsizetype>(FSnapshotKeys.size())) {
            QList<TRow> ordered;
            ordered.reserve(rows.size());
            // With snapshot keys 4, 7, 9 shown as 9, 4, 7, this takes rows 2, 0 and 1.
            for (const TRow &shown : std::as_const(FRows))
                ordered.append(std::move(rows[FSnapshotRowOfKey.value(shown.Key)]));
            rows = std::move(ordered);
        } else {
            Order(rows);
        }
        FOrderFromSnapshot = true;
    }
    if (snapshotKeys != FSnapshotKeys) {
        FSnapshotKeys = std::move(snapshotKeys);
        FSnapshotRowOfKey.clear();
        for (size_t i = 0; i < FSnapshotKeys.size(); ++i)
            FSnapshotRowOfKey.insert(FSnapshotKeys[i], static_cast<int>(i));
    }

    const bool sameRows = rows.size() == FRows.size()
        && std::equal(rows.begin(), rows.end(), FRows.begin(), [](const TRow &a, const TRow &b) { return a.Key == b.Key; });
    if (sameRows) {
        // The usual tick: the same interfaces in the same places, new counts.
        int first = -1;
        int last = -1;
        bool captionChanged = false;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            TRow &row = FRows[i];
            if (row.Texts != rows[i].Texts || row.SnapshotIndex != rows[i].SnapshotIndex) {
                captionChanged = captionChanged || row.Texts[0] != rows[i].Texts[0];
                // One range covers all changes: if rows 1 and 4 differ, rows 1 to 4 are reported.
                if (first < 0)
                    first = static_cast<int>(i);
                last = static_cast<int>(i);
            }
            // Stored even when the texts are equal, since sorting and the next comparison use the
            // raw counts.
            row = std::move(rows[i]);
        }
        // The keys have not moved, so FRowOfKey still holds.
        if (captionChanged)
            IndexCaptions();
        if (first >= 0)
            emit dataChanged(index(first, 0), index(last, ColumnCount - 1));
        return;
    }

    // The same interfaces in another order (a sort by a changing count) keep
    // their rows; interfaces that come or go start the list afresh.
    QHash<uint32_t, int> newRowOfKey;
    for (qsizetype i = 0; i < rows.size(); ++i)
        newRowOfKey.insert(rows[i].Key, static_cast<int>(i));
    // Fewer hash entries than rows means a repeated key, for which no one-to-one mapping exists.
    bool sameSet = rows.size() == FRows.size() && newRowOfKey.size() == rows.size();
    std::vector<int> newRowOf(static_cast<size_t>(FRows.size()), -1);
    std::vector<bool> taken(static_cast<size_t>(rows.size()), false);
    for (qsizetype i = 0; sameSet && i < FRows.size(); ++i) {
        const auto found = newRowOfKey.constFind(FRows[i].Key);
        // A new row may be claimed once; a key repeated among the old rows ends the attempt and
        // leads to the reset.
        sameSet = found != newRowOfKey.cend() && !taken[static_cast<size_t>(found.value())];
        if (sameSet) {
            newRowOf[static_cast<size_t>(i)] = found.value();
            taken[static_cast<size_t>(found.value())] = true;
        }
    }
    if (sameSet) {
        Rearrange(std::move(rows), newRowOf);
        return;
    }
    // A reset invalidates the view's indexes and with them its selection; the page then selects
    // again by caption.
    beginResetModel();
    FRows = std::move(rows);
    IndexRows();
    endResetModel();
}

void TConnectionListModel::SortBy(int column, Qt::SortOrder order)
{
    FSortColumn = column;
    FSortOrder = order;
    FOrderFromSnapshot = false;
    if (column < 0)
        return; // the next snapshot comes in its own order
    // Row numbers are sorted instead of rows, because Rearrange needs to know where each old row
    // went.
    std::vector<int> permutation(static_cast<size_t>(FRows.size()));
    for (size_t i = 0; i < permutation.size(); ++i)
        permutation[i] = static_cast<int>(i);
    std::stable_sort(permutation.begin(), permutation.end(), [this, column](int a, int b) {
        const int compared = Compare(FRows[a], FRows[b], column);
        return FSortOrder == Qt::AscendingOrder ? compared < 0 : compared > 0;
    });
    QList<TRow> rows;
    rows.reserve(FRows.size());
    std::vector<int> newRowOf(permutation.size());
    for (size_t i = 0; i < permutation.size(); ++i) {
        // Copied, not moved: FRows must stay intact while Rearrange announces the change.
        rows.append(FRows[permutation[i]]);
        // Inverts the permutation: {2, 0, 1}, old rows in their new order, gives newRowOf {1, 2,
        // 0}.
        newRowOf[static_cast<size_t>(permutation[i])] = static_cast<int>(i);
    }
    Rearrange(std::move(rows), newRowOf);
}

void TConnectionListModel::Rearrange(QList<TRow> rows, const std::vector<int> &newRowOf)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Read after the signal above, since a view may create persistent indexes in answer to it.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    // index() checks against the old FRows, which works because both lists have the same length.
    for (const QModelIndex &old : from)
        to.append(index(newRowOf[static_cast<size_t>(old.row())], old.column()));
    changePersistentIndexList(from, to);
    FRows = std::move(rows);
    // Done before layoutChanged, so that whoever reacts to it finds captions at their new rows.
    IndexRows();
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TConnectionListModel::IndexRows()
{
    FRowOfKey.clear();
    for (qsizetype i = 0; i < FRows.size(); ++i)
        FRowOfKey.insert(FRows[i].Key, static_cast<int>(i));
    IndexCaptions();
}

void TConnectionListModel::IndexCaptions()
{
    FLastRowOfCaption.clear();
    // Runs upwards so that a later row overwrites an earlier one with the same caption, as
    // LastRowOf promises. Both sides must fold case alike.
    for (qsizetype i = 0; i < FRows.size(); ++i)
        FLastRowOfCaption.insert(FRows[i].Texts[0].toCaseFolded(), static_cast<int>(i));
}

} // namespace kelvora
