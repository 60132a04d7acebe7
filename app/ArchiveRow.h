#pragma once
// A row of the archive list. The totals row at the end of a period is one
// too, of a type of its own, and stays last whichever column sorts the list
// and in either direction.

#include "ListItem.h"

#include <QHeaderView>

namespace kelvora {

class TArchiveRow : public TListItem {
public:
    static constexpr int TotalsType = QTreeWidgetItem::UserType + 1;

    using TListItem::TListItem;
    bool operator<(const QTreeWidgetItem &other) const override
    {
        const bool totals = type() == TotalsType;
        const bool otherTotals = other.type() == TotalsType;
        if (!totals && !otherTotals)
            return TListItem::operator<(other);
        if (totals == otherTotals)
            return false;
        // An ascending sort puts the lesser row first and a descending one
        // the greater: the totals row is the greatest in the one and the
        // least in the other.
        const QTreeWidget *list = treeWidget();
        const bool descending = list && list->header()->sortIndicatorOrder() == Qt::DescendingOrder;
        return descending ? totals : otherTotals;
    }
};

} // namespace kelvora
