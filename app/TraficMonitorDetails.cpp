// The details panel under the connection list and its speed chart.

#include "TraficMonitor.h"

#include <QVBoxLayout>
#include <QWidget>

namespace kelvora {

void TTraficMonitor::CreateDetailsPanel(QWidget *page)
{
    pnlInfo = new QWidget(page);
    pnlInfo->setObjectName(QStringLiteral("pnlInfo"));
    pnlInfo->setFixedHeight(296);
    pnlInfo->setVisible(false);
    page->layout()->addWidget(pnlInfo);
}

void TTraficMonitor::lvConnectionsSelectItem(QTreeWidgetItem *item)
{
    pnlInfo->setVisible(item != nullptr);
}

void TTraficMonitor::DrawSpeedChart(const std::vector<int32_t> &)
{
}

} // namespace kelvora
