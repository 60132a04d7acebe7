// The statistics archive list.

#include "ArchivePage.h"

#include "ColumnFitter.h"
#include "DayNumber.h"
#include "Ipv4Address.h"
#include "LanMonBase.h"
#include "ListItem.h"
#include "TraficStatisticManager.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvora {

TArchivePage::TArchivePage(QWidget *parent)
    : QGroupBox(QStringLiteral("Статистика"), parent)
{
    setObjectName(QStringLiteral("catArchive"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    lvArchiveView = new QTreeWidget(this);
    lvArchiveView->setObjectName(QStringLiteral("lvArchiveView"));
    lvArchiveView->setRootIsDecorated(false);
    lvArchiveView->setUniformRowHeights(true);
    lvArchiveView->setSelectionMode(QAbstractItemView::SingleSelection);
    lvArchiveView->setColumnCount(5);
    lvArchiveView->setHeaderLabels({QStringLiteral("Дата"), QStringLiteral("IP"), QStringLiteral("Получено"),
                                    QStringLiteral("Отправлено"), QStringLiteral("Длительность")});
    for (int c = 0; c < 5; ++c) {
        lvArchiveView->headerItem()->setTextAlignment(c, Qt::AlignCenter);
        lvArchiveView->headerItem()->setData(c, Qt::InitialSortOrderRole, Qt::AscendingOrder);
    }
    // A click on a header sorts by that column, ascending first and
    // descending on a second click on the same column.
    lvArchiveView->setSortingEnabled(true);
    lvArchiveView->header()->setSortIndicator(-1, Qt::AscendingOrder);
    layout->addWidget(lvArchiveView);
    FColumns = new TColumnFitter(lvArchiveView, {100, 75, 90, 90, 100});
}

void TArchivePage::FillArchiveView(const TTraficStatisticManager &manager, double fromDay, double toDay)
{
    // Rows go in in list order; the list sorts them only once the user has
    // chosen a column, so it is switched off while they are added.
    const bool sorting = lvArchiveView->isSortingEnabled();
    lvArchiveView->setSortingEnabled(false);
    lvArchiveView->setUpdatesEnabled(false);
    lvArchiveView->clear();
    QList<QTreeWidgetItem *> rows;
    for (int i = 0; i < manager.Count(); ++i) {
        const TTraficStatistic *stat = manager.Items(i);
        if (stat->Date < fromDay || stat->Date > toDay)
            continue;
        auto *row = new TListItem(QStringList{DayText(stat->Date), IpToStr(stat->IP), FormatSize(true, stat->Received),
                                              FormatSize(true, stat->Sent), DurationToStr(stat->Duration)});
        for (int c = 0; c < 5; ++c)
            row->setTextAlignment(c, Qt::AlignCenter);
        row->setData(0, TListItem::SortValueRole, stat->Date);
        row->setData(1, TListItem::SortValueRole, Ipv4DottedValue(stat->IP));
        row->setData(2, TListItem::SortValueRole, static_cast<qlonglong>(stat->Received));
        row->setData(3, TListItem::SortValueRole, static_cast<qlonglong>(stat->Sent));
        row->setData(4, TListItem::SortValueRole, stat->Duration);
        rows.append(row);
    }
    lvArchiveView->addTopLevelItems(rows);
    lvArchiveView->setSortingEnabled(sorting);
    FColumns->Refit();
    lvArchiveView->setUpdatesEnabled(true);
}

} // namespace kelvora
