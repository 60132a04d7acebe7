#pragma once
// A list row that sorts by its texts under the user's locale, as the list
// views of this program do (sizes sort as text, not by value).

#include <QTreeWidgetItem>

namespace kelvora {

class TListItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem &other) const override
    {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        return QString::localeAwareCompare(text(column), other.text(column)) < 0;
    }
};

} // namespace kelvora
