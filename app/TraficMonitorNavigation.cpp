// The page switch and the archive list's range, from the navigation tree.

#include "app/TraficMonitor.h"

#include "app/AddressInfoPage.h"
#include "app/AppsPage.h"
#include "app/ArchivePage.h"
#include "app/ConnectionsPage.h"
#include "stats/MonitorSession.h"
#include "app/NavigationTree.h"
#include "app/quota/QuotaPage.h"
#include "app/tray/VisibilityController.h"

namespace kelvora {

void TTraficMonitor::ShowCategory(int tag)
{
    if (tag == FCategory)
        return;
    FCategory = tag;
    ShowPages();
}

void TTraficMonitor::ShowPages()
{
    // The archive root has no list: its page tells where the statistics
    // will appear, or, once there are some, to choose a month or a day.
    const bool archiveRoot = FCategory == TagArchiveRoot;
    if (archiveRoot)
        catArchive->ShowRootHint(tvNavigation->ArchiveIsEmpty());
    else
        catArchive->ShowList();
    catConnections->setVisible(FCategory == TagConnections);
    catArchive->setVisible(FCategory > 0 || archiveRoot);
    catAddressInfo->setVisible(FCategory == TagAddressInfo);
    catQuotas->setVisible(FCategory == TagQuotas);
    catApps->setVisible(FCategory == TagApps);
}

// A click on a cap's notice: the window comes, on the caps page.
void TTraficMonitor::ShowQuotasPage()
{
    tvNavigation->SelectPage(TagQuotas);
    FVisibility->ShowSteps();
}

void TTraficMonitor::ArchiveDayRecorded(qint32 day)
{
    // The tree follows the run: a day or month first recorded now is listed
    // at once, not after the next start. The archive root, when it is shown
    // as the empty archive, is empty no more and says to choose a day.
    if (tvNavigation->AddArchiveDay(day) && FCategory == TagArchiveRoot)
        ShowPages();
}

void TTraficMonitor::FillArchiveView()
{
    // The page's own visibility, not the window's: the window may be hidden.
    if (catArchive->isHidden())
        return;
    double fromDay = 0.0;
    double toDay = 0.0;
    if (tvNavigation->GetArchiveRange(fromDay, toDay))
        catArchive->FillArchiveView(FSession->StatisticManager(), fromDay, toDay);
}

void TTraficMonitor::tvNavigationSelect(QTreeWidgetItem *node)
{
    // The tree may report that nothing is selected (its clearing, or keys
    // that run past the ends): the page shown and the archive list stay as
    // they are, since a page switch and a range exist only for an entry.
    if (!node)
        return;
    ShowCategory(TNavigationTree::TagOf(node));
    FillArchiveView();
    tvNavigation->scrollToItem(node);
}

} // namespace kelvora
