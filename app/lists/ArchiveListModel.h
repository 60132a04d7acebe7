#pragma once
// The rows of the statistics archive list: one per record of the days
// chosen, in the order the records were written, and a last row with their
// totals. A column chosen orders the records by its values (see SortRule.h):
// dates, sizes and durations by their numbers, addresses in dotted order;
// the totals row stays last in either direction. Each row keeps the record
// as it was when listed or last refreshed, for the export. Widget-free: the
// view and its header are the page's.

#include "report/ReportRows.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>

#include <array>
#include <utility>
#include <vector>

namespace kelvora {

class TTraficStatistic;
class TTraficStatisticManager;

class TArchiveListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int ColumnCount = 5;
    // True on the totals row (column 0).
    static constexpr int TotalsRole = Qt::UserRole + 101;

    explicit TArchiveListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Orders the rows by a column from now on, this list and every refill;
    // -1 leaves them as they are and the next fill in the records' order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Lists the records of the days fromDay to toDay, both included, and
    // their totals in a last row, in the order chosen.
    void Fill(const TTraficStatisticManager &manager, double fromDay, double toDay);
    // Reads the same days again from the records of the last fill, which go
    // on counting: rows whose texts changed are told changed, records added
    // since come in as new rows before the totals, and a list sorted by a
    // column is sorted again. Rows are never taken apart, so that what the
    // view holds of them (the selection, the current row) stays with them.
    // Another manager than the last fill's fills afresh.
    void Refresh(const TTraficStatisticManager &manager);
    // The records of the rows, in the list's order, the totals left out.
    std::vector<TReportRow> ListedRows() const;
    bool IsTotals(int row) const { return FRows[row].Totals; }

private:
    struct TRow {
        std::array<QString, ColumnCount> Texts;
        TReportRow Record; // as it was listed
        // What the row sorts by, the record's own values.
        int32_t Date = 0;
        uint32_t DottedIp = 0;
        int64_t Received = 0;
        int64_t Sent = 0;
        double Duration = 0;
        bool Totals = false;
        int Item = -1; // the record's place in the manager; none for the totals
    };

    static TRow RowOf(const TTraficStatistic &stat, int item);
    // The totals of the records' rows in `rows`.
    static TRow TotalsOf(const QList<TRow> &rows);
    // The row's texts and values from its record now; the columns whose
    // texts changed, as [first, last], or first > last when none did.
    static std::pair<int, int> Update(TRow &row, TRow fresh);
    // Puts the rows in the order chosen, telling the view where each went;
    // nothing is told when they stand so already.
    void Rearrange();

    // Below zero when a comes first in ascending order by the column.
    static int Compare(const TRow &a, const TRow &b, int column);
    // The rows of `rows` in the order chosen, ties as they stand.
    std::vector<int> Order(const QList<TRow> &rows) const;

    QList<TRow> FRows;
    // What the rows were read from: the manager's records up to FSeen, of
    // the days FFromDay to FToDay.
    const TTraficStatisticManager *FManager = nullptr;
    int FSeen = 0;
    double FFromDay = 0;
    double FToDay = 0;
    int FSortColumn = -1;
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;
};

} // namespace kelvora
