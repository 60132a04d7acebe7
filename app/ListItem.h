#pragma once
// A list row that sorts by the values behind its texts where it has them
// (sizes by their byte counts, durations by their seconds, addresses by
// their numbers) and by its texts under the user's locale otherwise.
// Rows that compare equal keep the order they had.

#include <QHeaderView>
#include <QTreeWidget>
#include <QTreeWidgetItem>

namespace kelvora {

class TListItem : public QTreeWidgetItem {
public:
    // A cell's value to sort by, set by whoever makes the row; a cell
    // without one sorts by its text.
    static constexpr int SortValueRole = Qt::UserRole + 100;
    // True on a row that stays after every other row (a totals row),
    // whichever column and direction the list is sorted by.
    static constexpr int KeepLastRole = Qt::UserRole + 101;

    using QTreeWidgetItem::QTreeWidgetItem;

    bool operator<(const QTreeWidgetItem &other) const override
    {
        const QTreeWidget *list = treeWidget();
        const bool descending = list && list->header()->sortIndicatorOrder() == Qt::DescendingOrder;
        // The list asks "other < this" when it sorts descending.
        const bool thisLast = data(0, KeepLastRole).toBool();
        const bool otherLast = other.data(0, KeepLastRole).toBool();
        if (thisLast != otherLast)
            return thisLast == descending;
        const int column = list ? list->sortColumn() : 0;
        const QVariant value = data(column, SortValueRole);
        const QVariant otherValue = other.data(column, SortValueRole);
        if (value.isValid() && otherValue.isValid())
            return QVariant::compare(value, otherValue) == QPartialOrdering::Less;
        return QString::localeAwareCompare(text(column), other.text(column)) < 0;
    }
};

} // namespace kelvora
