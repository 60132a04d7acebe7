#pragma once
// The page of "Приложения": per application of the user, received, sent,
// the current speed and today's totals, as kelvora-appd counts them,
// sortable by any column, refreshed once a second; the chosen row's
// details name its cgroup. Without the service the page says in one
// sentence how to turn it on.

#include <QWidget>

class QLabel;
class QSortFilterProxyModel;
class QTreeView;

namespace kelvora {

class TAppdClient;
class TAppTrafficModel;

class TAppsPage : public QWidget {
    Q_OBJECT
public:
    explicit TAppsPage(TAppdClient &client, QWidget *parent = nullptr);

    TAppTrafficModel *Model() const { return FModel; }

    static QString ServiceOffText();

private:
    void ShowDetails();
    void ServiceAvailable(bool available);

    TAppdClient &FClient;
    TAppTrafficModel *FModel = nullptr;
    QSortFilterProxyModel *FSorted = nullptr;
    QLabel *lbCaption = nullptr;
    QLabel *lbServiceOff = nullptr;
    QTreeView *lvApps = nullptr;
    QLabel *lbAppDetails = nullptr;
};

} // namespace kelvora
