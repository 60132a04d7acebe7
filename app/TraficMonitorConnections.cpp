// The polling loop and the active connections list.

#include "TraficMonitor.h"
#include "ListItem.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QMessageBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <exception>

namespace kelvora {

// Fills the connection list afresh on every tick while keeping what the user chose in it.
// TimerTimer notes the selected caption, rebuilds the rows from the monitor's snapshot, feeds each
// connection read to the statistics, sorts again by the chosen column and selects the caption
// anew, since the old items are gone by then. FInTick is shared by these steps: while it is set,
// the selection handler ignores the list's signals, so the code's own changes do not pass for the
// user's.
void TTraficMonitor::CreateConnectionsPage()
{
    catConnections = new QGroupBox(QStringLiteral("Активные подключения"), FPageArea);
    catConnections->setObjectName(QStringLiteral("catConnections"));
    auto *layout = new QVBoxLayout(catConnections);
    layout->setContentsMargins(4, 4, 4, 4);

    lvConnections = new QTreeWidget(catConnections);
    lvConnections->setObjectName(QStringLiteral("lvConnections"));
    lvConnections->setRootIsDecorated(false);
    lvConnections->setUniformRowHeights(true);
    lvConnections->setSelectionMode(QAbstractItemView::SingleSelection);
    lvConnections->setColumnCount(4);
    lvConnections->setHeaderLabels({QStringLiteral("IP"), QStringLiteral("Тип подключения"),
                                    QStringLiteral("Получено"), QStringLiteral("Отправлено")});
    const int widths[] = {75, 150, 120, 120};
    for (int c = 0; c < 4; ++c) {
        lvConnections->setColumnWidth(c, widths[c]);
        lvConnections->headerItem()->setTextAlignment(c, Qt::AlignCenter);
    }
    lvConnections->header()->setSectionsClickable(true);
    lvConnections->header()->setSortIndicatorShown(false);
    connect(lvConnections->header(), &QHeaderView::sectionClicked, this, &TTraficMonitor::lvConnectionsHeaderClick);
    // An emptied selection goes on as null, which hides the details panel.
    connect(lvConnections, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (FInTick)
            return;
        const auto selected = lvConnections->selectedItems();
        lvConnectionsSelectItem(selected.isEmpty() ? nullptr : selected.first());
    });
    layout->addWidget(lvConnections, 1);
    // Needs the page's layout in place and the list already in it: the panel appends itself to
    // that layout and so lands below the list.
    CreateDetailsPanel(catConnections);
}

void TTraficMonitor::lvConnectionsHeaderClick(int column)
{
    // First click ascending, a second click on the same column descending;
    // until a column is chosen, rows stay in snapshot order.
    if (column == FSortColumn)
        FSortOrder = FSortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    else
        FSortOrder = Qt::AscendingOrder;
    FSortColumn = column;
    lvConnections->header()->setSortIndicatorShown(true);
    lvConnections->header()->setSortIndicator(column, FSortOrder);
    // Put back afterwards rather than cleared, so that a sort within a tick would not end the
    // tick's own guard.
    const bool wasInTick = FInTick;
    FInTick = true; // reordering rows is not a change of selection
    lvConnections->sortItems(FSortColumn, FSortOrder);
    FInTick = wasInTick;
}

QString TTraficMonitor::SelectedCaption() const
{
    const auto selected = lvConnections->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text(0);
}

QTreeWidgetItem *TTraficMonitor::FindCaption(const QString &caption) const
{
    // Searched from the bottom: of several rows with the same caption, the lowest is found.
    for (int i = lvConnections->topLevelItemCount() - 1; i >= 0; --i) {
        QTreeWidgetItem *item = lvConnections->topLevelItem(i);
        const QString text = item->text(0);
        if (text.size() == caption.size() && text.compare(caption, Qt::CaseInsensitive) == 0)
            return item;
    }
    return nullptr;
}

void TTraficMonitor::SelectRow(QTreeWidgetItem *item)
{
    const auto selected = lvConnections->selectedItems();
    QTreeWidgetItem *current = selected.isEmpty() ? nullptr : selected.first();
    if (item == current)
        return;
    // Clearing and selecting can each signal a change; the guard leaves the single call at the end
    // to report the new row.
    FInTick = true;
    lvConnections->clearSelection();
    if (item) {
        lvConnections->setCurrentItem(item);
        item->setSelected(true);
    }
    FInTick = false;
    if (item)
        lvConnectionsSelectItem(item);
}

void TTraficMonitor::TimerTimer()
{
    TLanMonConnectionInfo info;
    const QString caption = SelectedCaption();
    QString error;
    FInTick = true;
    lvConnections->setUpdatesEnabled(false);
    try {
        // Comes before the clearing, so that a failed refresh leaves the previous rows and their
        // selection in place.
        FLanMonitor->Refresh();
        lvConnections->clear();
        const int count = FLanMonitor->GetCount();
        QList<QTreeWidgetItem *> rows;
        rows.reserve(count);
        for (int i = 0; i < count; ++i) {
            if (!FLanMonitor->GetConnectionInfo(i, info))
                continue;
            auto *row = new TListItem(QStringList{IpToStr(info.Address),
                                                  info.TypeName + QStringLiteral(" (") + info.SpeedText + QStringLiteral(")"),
                                                  FormatSize(true, info.InOctets), FormatSize(true, info.OutOctets)});
            for (int c = 0; c < 4; ++c)
                row->setTextAlignment(c, Qt::AlignCenter);
            // The snapshot index, which can differ from the row's position: with three connections
            // and the second unreadable, the two rows carry 0 and 2. Sorting moves them further.
            row->setData(0, Qt::UserRole, i);
            rows.append(row);
            UpdateStatistic(info);
        }
        lvConnections->addTopLevelItems(rows);
    } catch (const std::exception &e) {
        error = QString::fromLocal8Bit(e.what());
    } catch (...) {
        error = QStringLiteral("Неизвестная ошибка");
    }
    if (FSortColumn >= 0)
        lvConnections->sortItems(FSortColumn, FSortOrder);
    // Reached after a failure too, as both handlers fall through to here; otherwise the list would
    // stay frozen.
    lvConnections->setUpdatesEnabled(true);
    FInTick = false;
    // After a refill nothing is selected, so a caption found again counts as a new selection and
    // the details are told on each tick.
    SelectRow(FindCaption(caption));

    if (!error.isEmpty()) {
        qWarning("Kelvora: %s", qUtf8Printable(error));
        // One box at a time: the timer goes on and must not stack them up.
        if (!FErrorBox) {
            auto *box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Kelvora"), error, QMessageBox::Ok, this);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setModal(false);
            box->show();
            FErrorBox = box;
        }
    }
}

} // namespace kelvora
