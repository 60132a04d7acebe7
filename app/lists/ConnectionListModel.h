#pragma once
// The rows of the active connections list, changed in place from one poll to
// the next: a row stays the same row while its interface is listed, so the
// view's selection and scroll position stay with it without a search.
//
// Rows are in snapshot order until a column is chosen; then they are in that
// column's order (see SortRule.h): addresses by their numbers, received and
// sent bytes by their counts, the connection type by its text under the
// user's locale. Rows that compare equal keep the order they are shown in,
// across clicks and polls alike; a new interface's row goes after them.
// Widget-free: the view and its header are the page's.

#include "stats/MonitorSession.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <vector>

namespace kelvora {

class TConnectionListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int ColumnCount = 4;
    // The row of the interface snapshot a list row shows (column 0).
    static constexpr int SnapshotIndexRole = Qt::UserRole;

    explicit TConnectionListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Shows a new snapshot in the order chosen.
    void Update(const TMonitorSnapshot &snapshot);
    // Orders the rows by a column from now on; -1: snapshot order.
    void SortBy(int column, Qt::SortOrder order);
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override { SortBy(column, order); }

    QString Caption(int row) const { return FRows[row].Texts[0]; }
    int SnapshotIndex(int row) const { return FRows[row].SnapshotIndex; }
    // The last row whose caption is the one given, ignoring case; -1 if none.
    int LastRowOf(const QString &caption) const { return FLastRowOfCaption.value(caption.toCaseFolded(), -1); }

private:
    struct TRow {
        std::array<QString, ColumnCount> Texts;
        int SnapshotIndex = 0;
        uint32_t Key = 0; // the interface: a row keeps it across polls
        // What the texts were made from.
        uint32_t Address = 0;
        int64_t InOctets = 0;
        int64_t OutOctets = 0;
        QString TypeName;
        QString SpeedText;
    };

    // Brings the rows up to date where they stand, when the snapshot lists
    // the same interfaces and no row has to move; false, with nothing
    // changed, otherwise.
    bool UpdateInPlace(const TMonitorSnapshot &snapshot);
    // Reports the cells FChangedColumns marks.
    void ReportChangedCells();
    // The row's value in the sort column differs from the interface's now.
    static bool SortValueChanges(const TRow &row, const TLanMonConnectionInfo &info, int column);
    static QString TypeText(const TLanMonConnectionInfo &info);
    // Below zero when a comes first in ascending order by the column.
    static int Compare(const TRow &a, const TRow &b, int column);
    // The snapshot's rows, in its order; those whose interface is listed
    // with the same values are copied, texts and all. sortKeyChanged: a row
    // is new or its value in the sort column has changed.
    QList<TRow> MakeRows(const TMonitorSnapshot &snapshot, bool &sortKeyChanged) const;
    // Puts rows (in snapshot order) in the order chosen, ties as they are
    // shown now.
    void Order(QList<TRow> &rows, bool sortKeyChanged) const;
    // Shows rows in place of the present ones: in place when the same
    // interfaces keep their rows, moved when they change places, afresh
    // when interfaces come or go.
    void Show(QList<TRow> rows);
    // Puts rows in place of the present ones, which they hold in another
    // order: the row that was at i is now at newRowOf[i], and the view's
    // selection moves with it.
    void Rearrange(QList<TRow> rows, const std::vector<int> &newRowOf);
    // Where each key and each caption stands, after the rows have moved.
    void IndexRows();
    void IndexCaptions();

    QList<TRow> FRows;
    // Scratch of the in-place update, kept from tick to tick.
    std::vector<int> FPlaceOf;            // snapshot row to list row
    std::vector<bool> FTaken;             // list rows matched
    std::vector<uint8_t> FChangedColumns; // per list row, a bit per column
    QHash<uint32_t, int> FRowOfKey;
    QHash<QString, int> FLastRowOfCaption;
    int FSortColumn = -1;
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;
};

} // namespace kelvora
