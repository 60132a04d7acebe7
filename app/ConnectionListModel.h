#pragma once
// The rows of the active connections list, changed in place from one poll to
// the next: a row stays the same row while its interface is listed, so the
// view's selection and scroll position stay with it without a search.
//
// Rows are in snapshot order until a column is chosen; then they are in that
// column's order: addresses by their numbers, received and sent bytes by
// their counts, the connection type by its text under the user's locale.
// Rows that compare equal keep the order they had before.

#include "MonitorSession.h"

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

    // Below zero when a comes first in ascending order by the column.
    static int Compare(const TRow &a, const TRow &b, int column);
    void Order(QList<TRow> &rows) const;
    // Puts rows in place of the present ones, which they hold in another
    // order: the row that was at i is now at newRowOf[i], and the view's
    // selection moves with it.
    void Rearrange(QList<TRow> rows, const std::vector<int> &newRowOf);
    // Where each key and each caption stands, after the rows have moved.
    void IndexRows();
    void IndexCaptions();

    QList<TRow> FRows;
    QHash<uint32_t, int> FRowOfKey;
    QHash<QString, int> FLastRowOfCaption;
    // The keys in the order of the last snapshot, and where each stood.
    std::vector<uint32_t> FSnapshotKeys;
    QHash<uint32_t, int> FSnapshotRowOfKey;
    int FSortColumn = -1;
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;
    // The rows are the last snapshot sorted, not an order a click made.
    bool FOrderFromSnapshot = false;
};

} // namespace kelvora
