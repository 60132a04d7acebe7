// The navigation tree, the page switch and the statistics archive list.

#include "TraficMonitor.h"
#include "ListItem.h"

#include <QGroupBox>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kelvora {

void TTraficMonitor::CreateNavigation()
{
    tvNavigation = new QTreeWidget(this);
    tvNavigation->setObjectName(QStringLiteral("tvNavigation"));
    tvNavigation->setHeaderHidden(true);
    tvNavigation->setFixedWidth(209 + 16);
    tvNavigation->setStyleSheet(QStringLiteral("QTreeWidget#tvNavigation { margin: 8px; }"));
    connect(tvNavigation, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current, QTreeWidgetItem *) { tvNavigationSelect(current); });
}

void TTraficMonitor::CreateArchivePage()
{
    catArchive = new QGroupBox(QStringLiteral("Статистика"), FPageArea);
    catArchive->setObjectName(QStringLiteral("catArchive"));
    auto *layout = new QVBoxLayout(catArchive);
    layout->setContentsMargins(4, 4, 4, 4);
    lvArchiveView = new QTreeWidget(catArchive);
    lvArchiveView->setObjectName(QStringLiteral("lvArchiveView"));
    lvArchiveView->setRootIsDecorated(false);
    layout->addWidget(lvArchiveView);
}

void TTraficMonitor::BuildNavigation()
{
    tvNavigation->clear();
    auto *connections = new QTreeWidgetItem(tvNavigation, {QStringLiteral("Активные подключения")});
    connections->setData(0, Qt::UserRole, -1);
    auto *address = new QTreeWidgetItem(tvNavigation, {QStringLiteral("Информация об адресе")});
    address->setData(0, Qt::UserRole, -2);
    auto *archive = new QTreeWidgetItem(tvNavigation, {QStringLiteral("Архив статистики")});
    archive->setData(0, Qt::UserRole, 0);
    FillArchiveTree(archive);
    tvNavigation->setCurrentItem(connections);
}

void TTraficMonitor::FillArchiveTree(QTreeWidgetItem *)
{
}

void TTraficMonitor::ShowCategory(int tag)
{
    if (tag == FCategory)
        return;
    FCategory = tag;
    catConnections->setVisible(tag == -1);
    catArchive->setVisible(tag > 0);
    catAddressInfo->setVisible(tag == -2);
}

bool TTraficMonitor::GetArchiveRange(double &, double &) const
{
    return false;
}

void TTraficMonitor::FillArchiveView()
{
}

void TTraficMonitor::tvNavigationSelect(QTreeWidgetItem *node)
{
    if (!node)
        return;
    ShowCategory(node->data(0, Qt::UserRole).toInt());
    FillArchiveView();
}

} // namespace kelvora
