/*
 * Keeps the table of network interfaces in step with polled snapshots while disturbing the view as
 * little as it can. Update first tries UpdateInPlace, which edits changed cells where they stand;
 * when that declines, MakeRows builds a fresh list, Order sorts it if a column is chosen, and Show
 * picks the mildest signal that fits: changed cells, moved rows or a reset. SortBy reaches the
 * view through the same Rearrange as Show. FRowOfKey and FLastRowOfCaption must match FRows, so
 * code that moves rows or alters captions rebuilds them before it tells the view.
 */
#include "app/lists/ConnectionListModel.h"

#include "lanmon/DisplayText.h"
#include "platform/interfaces/Ipv4Address.h"
#include "app/lists/SortRule.h"

#include <algorithm>
#include <bit>
#include <numeric>

namespace kelvora {

namespace {

// The order follows TRow::Texts, since one section number picks both the caption and the cell
// text.
const char *const Headers[TConnectionListModel::ColumnCount] = {"IP", "Тип подключения", "Получено", "Отправлено"};
// What a screen reader says of each column besides its caption.
const char *const HeaderDescriptions[TConnectionListModel::ColumnCount] = {
    "Адрес IPv4 подключения", "Тип интерфейса и его скорость", "Принято через интерфейс", "Отправлено через интерфейс"};

} // namespace

TConnectionListModel::TConnectionListModel(QObject *parent)
    : QAbstractTableModel(parent)
{}

int TConnectionListModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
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
        // Only column 0 answers this role, which is why a changed SnapshotIndex is reported as a
        // change of column 0.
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

// Works in ascending terms only; the direction goes to SortedRows separately. Column 1 takes the
// default branch, which indexes Texts, so callers keep a column of -1 out.
int TConnectionListModel::Compare(const TRow &a, const TRow &b, int column)
{
    switch (column) {
    case 0:
        return CompareValues(Ipv4DottedValue(a.Address), Ipv4DottedValue(b.Address));
    case 2:
        return CompareValues(a.InOctets, b.InOctets);
    case 3:
        return CompareValues(a.OutOctets, b.OutOctets);
    default:
        return QString::localeAwareCompare(a.Texts[static_cast<size_t>(column)], b.Texts[static_cast<size_t>(column)]);
    }
}

void TConnectionListModel::Update(const TMonitorSnapshot &snapshot)
{
    if (UpdateInPlace(snapshot))
        return;
    bool sortKeyChanged = false;
    QList<TRow> rows = MakeRows(snapshot, sortKeyChanged);
    if (FSortColumn >= 0)
        Order(rows, sortKeyChanged);
    Show(std::move(rows));
}

bool TConnectionListModel::UpdateInPlace(const TMonitorSnapshot &snapshot)
{
    // The usual tick: the same interfaces, each in its row, and no row that
    // would move under the order chosen. Anything else takes the long way.
    const qsizetype count = static_cast<qsizetype>(snapshot.size());
    // An empty snapshot is left to Show, which signals nothing if the list was empty too and
    // resets it otherwise.
    if (count != FRows.size() || count == 0)
        return false;
    FPlaceOf.resize(static_cast<size_t>(count));
    FTaken.assign(static_cast<size_t>(count), false);
    // The first pass only matches and checks. No row is written until every interface has found
    // its own, so a false return leaves the list whole for MakeRows to compare against.
    for (qsizetype i = 0; i < count; ++i) {
        const TLanMonConnectionInfo &info = snapshot[static_cast<size_t>(i)].Info;
        int place = static_cast<int>(i);
        // Unsorted, a matching key at the same position saves the hash lookup. Sorted, a list
        // place says nothing about the snapshot place, so the row is looked up each time.
        if (FSortColumn >= 0 || FRows[i].Key != info.IfIndex) {
            const auto found = FRowOfKey.constFind(info.IfIndex);
            if (found == FRowOfKey.cend())
                return false;
            place = found.value();
            // Unsorted rows stand in snapshot order.
            if (FSortColumn < 0 && place != i)
                return false;
        }
        if (FTaken[static_cast<size_t>(place)])
            return false; // an interface listed twice
        FTaken[static_cast<size_t>(place)] = true;
        const TRow &row = FRows[place];
        // A changed sort value leaves this path even if the row would turn out to keep its place,
        // since finding that out takes the comparison with its neighbours that Order makes.
        if (FSortColumn >= 0 && SortValueChanges(row, info, FSortColumn))
            return false;
        FPlaceOf[static_cast<size_t>(i)] = place;
    }

    // Texts are made again only for the values that changed, and a cell is
    // reported only when its text did: a count that grows within the
    // precision shown changes nothing on the screen.
    FChangedColumns.assign(static_cast<size_t>(count), 0);
    bool captionChanged = false;
    bool anyChanged = false;
    for (qsizetype i = 0; i < count; ++i) {
        const TConnectionRow &connection = snapshot[static_cast<size_t>(i)];
        const TLanMonConnectionInfo &info = connection.Info;
        const int place = FPlaceOf[static_cast<size_t>(i)];
        TRow &row = FRows[place];
        // Bit n stands for column n: when both byte counts get new texts the mask is 4 | 8 = 12.
        unsigned changed = 0;
        const auto setText = [&row, &changed](int column, QString text) {
            QString &shown = row.Texts[static_cast<size_t>(column)];
            if (shown != text) {
                shown = std::move(text);
                changed |= 1u << column;
            }
        };
        if (row.Address != info.Address) {
            row.Address = info.Address;
            setText(0, IpToStr(info.Address));
            // At this point only setText(0) can have set bit 0. The snapshot index sets the same
            // bit further down and has to stay after this test, or a mere renumbering would
            // rebuild the caption map.
            captionChanged = captionChanged || (changed & 1u);
        }
        if (row.TypeName != info.TypeName || row.SpeedText != info.SpeedText) {
            row.TypeName = info.TypeName;
            row.SpeedText = info.SpeedText;
            setText(1, TypeText(info));
        }
        if (row.InOctets != info.InOctets) {
            row.InOctets = info.InOctets;
            setText(2, FormatSize(true, info.InOctets));
        }
        if (row.OutOctets != info.OutOctets) {
            row.OutOctets = info.OutOctets;
            setText(3, FormatSize(true, info.OutOctets));
        }
        if (row.SnapshotIndex != connection.Index) {
            row.SnapshotIndex = connection.Index;
            changed |= 1u; // the snapshot row that column 0 carries
        }
        FChangedColumns[static_cast<size_t>(place)] = static_cast<uint8_t>(changed);
        anyChanged = anyChanged || changed != 0;
    }
    // Done before the signal, so that a slot calling LastRowOf finds the new captions. FRowOfKey
    // needs nothing, as no row has moved.
    if (captionChanged)
        IndexCaptions();
    if (anyChanged)
        ReportChangedCells();
    return true;
}

void TConnectionListModel::ReportChangedCells()
{
    // One report per run of neighbouring changed rows, over the columns that
    // changed in it: the view and the column widths look at those cells only.
    const int count = static_cast<int>(FChangedColumns.size());
    // Masks of 0, 4, 8, 0, 1 give two reports: rows 1 to 2 over columns 2 to 3, then row 4 over
    // column 0. The columns are a span, so unchanged cells between two changed ones are reported
    // with them.
    for (int first = 0; first < count;) {
        if (FChangedColumns[static_cast<size_t>(first)] == 0) {
            ++first;
            continue;
        }
        int last = first;
        unsigned columns = FChangedColumns[static_cast<size_t>(first)];
        while (last + 1 < count && FChangedColumns[static_cast<size_t>(last) + 1] != 0)
            columns |= FChangedColumns[static_cast<size_t>(++last)];
        // The mask is not zero here, because the run began at a marked row. For 12, binary 1100,
        // there are two trailing zeros and a width of 4, so left is 2 and right is 3.
        const int left = std::countr_zero(columns);
        const int right = std::bit_width(columns) - 1;
        emit dataChanged(index(first, left), index(last, right));
        first = last + 1;
    }
}

// Works from the raw values, so no texts have to be made for the interface. Column 1 sorts by its
// text, which TypeText builds from the two parts tested here: equal parts mean an equal text.
bool TConnectionListModel::SortValueChanges(const TRow &row, const TLanMonConnectionInfo &info, int column)
{
    switch (column) {
    case 0:
        return row.Address != info.Address;
    case 1:
        return row.TypeName != info.TypeName || row.SpeedText != info.SpeedText;
    case 2:
        return row.InOctets != info.InOctets;
    case 3:
        return row.OutOctets != info.OutOctets;
    default:
        return false;
    }
}

QString TConnectionListModel::TypeText(const TLanMonConnectionInfo &info)
{
    return info.TypeName + QStringLiteral(" (") + info.SpeedText + QStringLiteral(")");
}

// Leaves FRows and the maps alone, because Order and Show still need the present rows to compare
// with.
QList<TConnectionListModel::TRow> TConnectionListModel::MakeRows(const TMonitorSnapshot &snapshot,
                                                                 bool &sortKeyChanged) const
{
    // Texts are made only for what has changed since the last poll: most
    // interfaces of a large list are idle from one tick to the next.
    QList<TRow> rows;
    rows.reserve(static_cast<qsizetype>(snapshot.size()));
    for (const TConnectionRow &connection : snapshot) {
        const TLanMonConnectionInfo &info = connection.Info;
        const auto found = FRowOfKey.constFind(info.IfIndex);
        const TRow *before = found != FRowOfKey.cend() ? &FRows[found.value()] : nullptr;
        TRow row;
        // All the values the texts are made from must match before the texts are copied; one left
        // out of this test would go stale on the screen.
        if (before && before->Address == info.Address && before->InOctets == info.InOctets
            && before->OutOctets == info.OutOctets && before->TypeName == info.TypeName
            && before->SpeedText == info.SpeedText) {
            row = *before;
        } else {
            row.Texts = {IpToStr(info.Address), TypeText(info), FormatSize(true, info.InOctets),
                         FormatSize(true, info.OutOctets)};
            row.Address = info.Address;
            row.InOctets = info.InOctets;
            row.OutOctets = info.OutOctets;
            row.TypeName = info.TypeName;
            row.SpeedText = info.SpeedText;
            // Only the chosen column counts: under a sort by address, growing byte counts leave
            // the flag as it was, and Order can skip the sort. An interface not listed before sets
            // it, as its place is still to be found.
            if (FSortColumn >= 0)
                sortKeyChanged = sortKeyChanged || !before || Compare(*before, row, FSortColumn) != 0;
        }
        // Set on copied rows too: the interface may stand elsewhere in this snapshot, and the copy
        // still carries its old index.
        row.SnapshotIndex = connection.Index;
        row.Key = info.IfIndex;
        rows.append(std::move(row));
    }
    return rows;
}

// Lays the rows out as they are shown now and only then sorts them, so that equal rows do not swap
// places from poll to poll. Skipping the sort relies on FRows being in the chosen order already,
// which SortBy sees to as soon as a column is chosen.
void TConnectionListModel::Order(QList<TRow> &rows, bool sortKeyChanged) const
{
    // Where each row is shown now; a row not shown goes after those that
    // are, in snapshot order.
    const qsizetype count = rows.size();
    std::vector<qsizetype> shownAt(static_cast<size_t>(count));
    std::vector<bool> taken(static_cast<size_t>(FRows.size()), false);
    bool sameRows = count == FRows.size();
    for (qsizetype i = 0; i < count; ++i) {
        const auto found = FRowOfKey.constFind(rows[i].Key);
        // A key listed twice claims the shown row once; its second copy is treated as a new row.
        const bool shown = found != FRowOfKey.cend() && !taken[static_cast<size_t>(found.value())];
        if (shown)
            taken[static_cast<size_t>(found.value())] = true;
        sameRows = sameRows && shown;
        // With 3 rows shown, a new interface at snapshot position 1 gets 3 + 1 = 4, past the
        // places 0 to 2. All these values differ, so the plain std::sort below has no ties to
        // upset.
        shownAt[static_cast<size_t>(i)] = shown ? found.value() : FRows.size() + i;
    }
    QList<TRow> asShown;
    if (sameRows) {
        // Each row has a place of its own among the shown ones.
        asShown.resize(count);
        for (qsizetype i = 0; i < count; ++i)
            asShown[shownAt[static_cast<size_t>(i)]] = std::move(rows[i]);
    } else {
        std::vector<qsizetype> byShown(static_cast<size_t>(count));
        std::iota(byShown.begin(), byShown.end(), qsizetype(0));
        std::sort(byShown.begin(), byShown.end(), [&shownAt](qsizetype a, qsizetype b) {
            return shownAt[static_cast<size_t>(a)] < shownAt[static_cast<size_t>(b)];
        });
        asShown.reserve(count);
        for (const qsizetype i : byShown)
            asShown.append(std::move(rows[i]));
    }
    // The shown rows are in the order chosen already: with the same rows and
    // the same values they stay as they are.
    if (sameRows && !sortKeyChanged) {
        rows = std::move(asShown);
        return;
    }
    const int column = FSortColumn;
    // The result holds positions in asShown, so the rows are moved out of it only after the
    // comparing is done.
    const std::vector<int> order = SortedRows(static_cast<int>(count), FSortOrder, [&asShown, column](int a, int b) {
        return Compare(asShown[a], asShown[b], column);
    });
    rows.clear();
    for (const int i : order)
        rows.append(std::move(asShown[i]));
}

// Tries the mildest change first. The in-place branch is still reached after a sort value has
// changed without moving its row.
void TConnectionListModel::Show(QList<TRow> rows)
{
    const bool sameRows = rows.size() == FRows.size()
        && std::equal(rows.begin(), rows.end(), FRows.begin(),
                      [](const TRow &a, const TRow &b) { return a.Key == b.Key; });
    if (sameRows) {
        // The usual tick: the same interfaces in the same places, new counts.
        int first = -1;
        int last = -1;
        bool captionChanged = false;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            TRow &row = FRows[i];
            // Compared before the move below takes the texts out of rows[i].
            if (row.Texts != rows[i].Texts || row.SnapshotIndex != rows[i].SnapshotIndex) {
                captionChanged = captionChanged || row.Texts[0] != rows[i].Texts[0];
                if (first < 0)
                    first = static_cast<int>(i);
                last = static_cast<int>(i);
            }
            // Moved in even when the texts match: the byte counts behind them may have grown, and
            // the next poll compares and sorts by those counts.
            row = std::move(rows[i]);
        }
        if (captionChanged)
            IndexCaptions();
        // One block covers it: if rows 2 and 7 changed, rows 2 to 7 are reported over all columns.
        // If no row changed, nothing is emitted.
        if (first >= 0)
            emit dataChanged(index(first, 0), index(last, ColumnCount - 1));
        return;
    }

    // The same interfaces in another order (a sort by a changing count) keep
    // their rows; interfaces that come or go start the list afresh.
    QHash<uint32_t, int> newRowOfKey;
    for (qsizetype i = 0; i < rows.size(); ++i)
        newRowOfKey.insert(rows[i].Key, static_cast<int>(i));
    // A key that occurs twice in the new rows leaves fewer entries in the hash than there are
    // rows; one that occurs twice in the old rows is caught by `taken`. Either way a row's new
    // place would be ambiguous, so the list is reset.
    bool sameSet = rows.size() == FRows.size() && newRowOfKey.size() == rows.size();
    std::vector<int> newRowOf(static_cast<size_t>(FRows.size()), -1);
    std::vector<bool> taken(static_cast<size_t>(rows.size()), false);
    for (qsizetype i = 0; sameSet && i < FRows.size(); ++i) {
        const auto found = newRowOfKey.constFind(FRows[i].Key);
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
    // A reset invalidates the view's persistent indexes, so the selection does not survive it;
    // hence it comes last.
    beginResetModel();
    FRows = std::move(rows);
    IndexRows();
    endResetModel();
}

void TConnectionListModel::SortBy(int column, Qt::SortOrder order)
{
    // With -1 the rows stay put until the next Update, where UpdateInPlace declines any row out of
    // snapshot order and Show moves the rows back.
    FSortColumn = column;
    FSortOrder = order;
    if (column < 0)
        return; // the next snapshot comes in its own order
    const std::vector<int> permutation =
        SortedRows(static_cast<int>(FRows.size()), order,
                   [this, column](int a, int b) { return Compare(FRows[a], FRows[b], column); });
    QList<TRow> rows;
    rows.reserve(FRows.size());
    std::vector<int> newRowOf(permutation.size());
    // Turns the permutation round: it gives the old row for each new place, while Rearrange needs
    // the new place of each old row. {2, 0, 1} becomes {1, 2, 0}.
    for (size_t i = 0; i < permutation.size(); ++i) {
        // Copied, not moved: FRows must stay whole until Rearrange, whose first signal lets the
        // view look at the old rows.
        rows.append(FRows[permutation[i]]);
        newRowOf[static_cast<size_t>(permutation[i])] = static_cast<int>(i);
    }
    Rearrange(std::move(rows), newRowOf);
}

void TConnectionListModel::Rearrange(QList<TRow> rows, const std::vector<int> &newRowOf)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Read after the signal, because views may create persistent indexes for their selection in
    // answer to it.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    // index() checks against the row count, which is the same before and after, so it can be used
    // while the old rows are still in place.
    for (const QModelIndex &old : from)
        to.append(index(newRowOf[static_cast<size_t>(old.row())], old.column()));
    changePersistentIndexList(from, to);
    FRows = std::move(rows);
    // The maps are rebuilt before layoutChanged, so that slots run by it look up the new places.
    IndexRows();
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// For use after rows have moved or been replaced; when only texts change, IndexCaptions alone is
// enough.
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
    // A later insert replaces an earlier one, which makes the last row win: the same caption in
    // rows 1 and 4 leaves 4. Case is folded here as LastRowOf folds it, or its lookups would miss.
    for (qsizetype i = 0; i < FRows.size(); ++i)
        FLastRowOfCaption.insert(FRows[i].Texts[0].toCaseFolded(), static_cast<int>(i));
}

} // namespace kelvora
