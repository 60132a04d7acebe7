#pragma once
// The main window: the menu, the navigation tree and the three pages, the
// tray and hotkey. The menu's commands are objects of their own; the run
// itself (the poll, the accounting and the database) is the session's. The
// window shows what each tick leaves.

#include "app/MonitorServices.h"

#include <QMainWindow>

#include <memory>

class QAction;
class QGridLayout;
class QTimer;
class QTreeWidgetItem;

namespace kelvora {

class TAddressInfoPage;
class TAppdClient;
class TAppsPage;
class TAppRecordsKeeper;
class TArchivePage;
class TConnectionsPage;
class TDismissableHint;
class THelpCommands;
class TLanMonitor;
class TMonitorRun;
class TMonitorSession;
class TQuotaPage;
class TQuotaWatch;
class TNavigationTree;
class TSettingsCommands;
class TTraficStatisticManager;
class TUpdateCommand;
class TVisibilityController;
struct TStatisticsLoadOutcome;
struct TStatisticsSaveOutcome;
struct TTickOutcome;
struct THistorySaveOutcome;

class TTraficMonitor : public QMainWindow {
    Q_OBJECT
public:
    explicit TTraficMonitor(const TMonitorServices &services, QWidget *parent = nullptr);
    ~TTraficMonitor() override;

    // The polling loop; public so that tests can drive ticks themselves.
    void TimerTimer();
    QString SelectedCaption() const;

    TLanMonitor *LanMonitor() const;
    TTraficStatisticManager *StatisticManager() const;
    int Category() const { return FCategory; }
    bool Hidden() const;
    // Another start of the program asks for the window, with the activation
    // token the desktop gave it, if any.
    void ShowFromAnotherStart(const QString &activationToken = {});
    QTimer *Timer() const { return FTimer; }
    // The session manager asks for the data to be saved: at a logout, which
    // may still be cancelled, or at a checkpoint. The run goes on; its end,
    // if it comes, arrives as a quit or SIGTERM like any other.
    void CommitDataRequest();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // lifecycle (TraficMonitor.cpp)
    void CreateControls();
    void CreateMenu();
    // The classic size, or what the pages (laid out by pages) need, on the
    // screen.
    void FitFirstSize(QGridLayout &pages);
    void ExitClick();
    // What the run layer made of the tick, into the tray.
    void ShowTick(const TTickOutcome &tick);

    // navigation tree and pages (TraficMonitorNavigation.cpp)
    void ShowCategory(int tag);
    void ShowPages();
    void FillArchiveView();
    void tvNavigationSelect(QTreeWidgetItem *node);
    void ArchiveDayRecorded(qint32 day);

    // statistics: what the user is told (TraficMonitorStatistics.cpp)
    void LoadStatistics();
    void TellLoadOutcome(const TStatisticsLoadOutcome &outcome);
    void TellSaveOutcome(const TStatisticsSaveOutcome &outcome, bool periodic);
    void TellHistoryOutcome(const THistorySaveOutcome &outcome, bool inBox);
    void StartTextfileExport();
    void ShowQuotasPage();

    TMonitorServices FServices;
    std::unique_ptr<TMonitorSession> FSession;
    std::unique_ptr<TMonitorRun> FRun; // the caps, the tray's state and the metrics files
    QTimer *FTimer = nullptr;
    int FCategory = 0; // the tag of the page shown
    TNavigationTree *tvNavigation = nullptr;
    TConnectionsPage *catConnections = nullptr;
    TArchivePage *catArchive = nullptr;
    TAddressInfoPage *catAddressInfo = nullptr;
    TQuotaPage *catQuotas = nullptr;
    TQuotaWatch *FQuotas = nullptr;
    TAppdClient *FAppd = nullptr; // the per-application counts of kelvora-appd
    TAppsPage *catApps = nullptr;
    TAppRecordsKeeper *FAppRecords = nullptr; // saved with the statistics
    TVisibilityController *FVisibility = nullptr;
    TDismissableHint *FTrayHint = nullptr; // a hidden start found no tray
    TSettingsCommands *FSettingsCommands = nullptr;
    THelpCommands *FHelpCommands = nullptr;
    TUpdateCommand *FUpdateCommand = nullptr;
    QAction *FExitAction = nullptr;
};

} // namespace kelvora
