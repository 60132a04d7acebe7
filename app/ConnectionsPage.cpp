// The polling loop's list of active connections and its selection.

#include "app/ConnectionsPage.h"

#include "app/widgets/ColumnFitter.h"
#include "app/lists/ConnectionListModel.h"
#include "app/DetailsPanel.h"
#include "app/widgets/EmptyListHint.h"
#include "app/widgets/FocusFrame.h"
#include "stats/MonitorSession.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvora {

TConnectionsPage::TConnectionsPage(TMonitorSession &session, QWidget *parent)
    : QGroupBox(QStringLiteral("Активные подключения"), parent)
    , FSession(session)
{
    setObjectName(QStringLiteral("catConnections"));
    setAccessibleDescription(QStringLiteral("Подключения с адресом IPv4 и подробности о выбранном"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    FModel = new TConnectionListModel(this);
    FModel->setObjectName(QStringLiteral("lvConnectionsModel"));
    lvConnections = new QTreeView(this);
    lvConnections->setObjectName(QStringLiteral("lvConnections"));
    lvConnections->setAccessibleName(QStringLiteral("Список подключений"));
    lvConnections->setAccessibleDescription(QStringLiteral("Адрес, тип, скорость и трафик каждого подключения; "
                                                           "выбранное показано под списком"));
    lvConnections->setRootIsDecorated(false);
    lvConnections->setUniformRowHeights(true);
    lvConnections->setSelectionMode(QAbstractItemView::SingleSelection);
    lvConnections->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvConnections->setModel(FModel);
    // The longest address, a gigabit adapter and a day's traffic.
    FColumns = new TColumnFitter(lvConnections, {75, 150, 120, 120},
                                 {QStringLiteral("255.255.255.255"), QStringLiteral("Ethernet (953.67 Mb/sec)"),
                                  QStringLiteral("999.99 Mb"), QStringLiteral("999.99 Mb")});
    ShowFocusFrame(lvConnections);
    new TEmptyListHint(lvConnections, QStringLiteral("Нет подключений с адресом IPv4"));
    lvConnections->header()->setSectionsClickable(true);
    lvConnections->header()->setSortIndicatorShown(false);
    connect(lvConnections->header(), &QHeaderView::sectionClicked, this, &TConnectionsPage::lvConnectionsHeaderClick);
    connect(lvConnections->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!FInTick)
            lvConnectionsSelectItem(SelectedRow());
    });
    // The user moves the border between the list and the details; when the
    // window grows, both grow.
    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName(QStringLiteral("splConnections"));
    splitter->setAccessibleName(QStringLiteral("Список и подробности"));
    splitter->setAccessibleDescription(QStringLiteral("Список подключений и подробности о выбранном"));
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(lvConnections);
    pnlInfo = new TDetailsPanel(splitter);
    splitter->addWidget(pnlInfo);
    splitter->handle(1)->setAccessibleName(QStringLiteral("Граница между списком и подробностями"));
    splitter->handle(1)->setAccessibleDescription(QStringLiteral("Перетащите, чтобы изменить высоту списка"));
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter, 1);
}

TConnectionsPage::~TConnectionsPage()
{
    // The list goes after this page's own part: what it reports on its way
    // out has no page left to tell.
    lvConnections->selectionModel()->disconnect(this);
}

void TConnectionsPage::lvConnectionsHeaderClick(int column)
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
    const bool wasInTick = FInTick;
    FInTick = true; // reordering rows is not a change of selection
    FModel->SortBy(FSortColumn, FSortOrder);
    FInTick = wasInTick;
}

QSize TConnectionsPage::sizeHint() const
{
    QSize size = minimumSizeHint();
    size.rwidth() += std::max(0, FColumns->TypicalWidth() - lvConnections->minimumWidth());
    return size;
}

int TConnectionsPage::SelectedRow() const
{
    const QModelIndexList rows = lvConnections->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

QString TConnectionsPage::SelectedCaption() const
{
    const int row = SelectedRow();
    return row < 0 ? QString() : FModel->Caption(row);
}

bool TConnectionsPage::InSight() const
{
    // A minimised window keeps its widgets "visible".
    return isVisible() && !window()->isMinimized();
}

void TConnectionsPage::SnapshotTaken()
{
    if (InSight())
        ShowSnapshot();
    else
        FBehind = true;
}

void TConnectionsPage::showEvent(QShowEvent *event)
{
    QGroupBox::showEvent(event);
    // Before the first paint: the list never shows a stale snapshot, nor the
    // chart an old history, even for one frame.
    if (FBehind && InSight())
        ShowSnapshot();
}

void TConnectionsPage::ShowSnapshot()
{
    FBehind = false;
    const QString caption = SelectedCaption();
    FInTick = true;
    FModel->Update(FSession.Snapshot());
    FInTick = false;
    // The row of the caption, the last one in list order when several share
    // it. It is the connection selected before the tick, reported afresh.
    SelectRow(caption.isEmpty() ? -1 : FModel->LastRowOf(caption));
}

void TConnectionsPage::SelectRow(int row)
{
    if (row != SelectedRow()) {
        FInTick = true;
        // The list stays scrolled where the user put it, wherever the row is.
        const bool autoScroll = lvConnections->hasAutoScroll();
        lvConnections->setAutoScroll(false);
        lvConnections->selectionModel()->clearSelection();
        if (row >= 0)
            lvConnections->selectionModel()->setCurrentIndex(
                FModel->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        lvConnections->setAutoScroll(autoScroll);
        FInTick = false;
    }
    if (row >= 0)
        lvConnectionsSelectItem(row);
}

void TConnectionsPage::lvConnectionsSelectItem(int row)
{
    pnlInfo->setVisible(row >= 0);
    if (row < 0)
        return;
    TLanMonConnectionInfo info;
    if (!FSession.LanMonitor().GetConnectionInfo(FModel->SnapshotIndex(row), info))
        return;
    pnlInfo->ShowConnection(info, *FSession.StatisticManager().TodayStatistic(info.Address), FSession.RecentSpeeds());
}

} // namespace kelvora
