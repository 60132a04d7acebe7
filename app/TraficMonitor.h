#pragma once
// The main window: its controls, the polling loop, and the handlers of every
// page and menu. The handlers of each concern live in their own source file
// (TraficMonitor<Concern>.cpp); this header is their one class declaration.

#include "LanMonBase.h"
#include "MonitorServices.h"

#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QPointer>

#include <memory>

class QAction;
class QChartView;
class QGroupBox;
class QLabel;
class QLineEdit;      // address information
class QPlainTextEdit; // address information
class QPushButton;    // address information
class QLineSeries;
class QMenu;
class QSystemTrayIcon; // visibility
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class QValueAxis;
class QWidget;

namespace kelvora {

class TTraficStatisticManager;
class TForm1;             // help
class TUpdateCheck;       // help
struct TUpdateReply;      // help
class TTraceRunner;       // address information

// Program build number, compared by the update check.
extern int BuildNumber;

class TTraficMonitor : public QMainWindow {
    Q_OBJECT
public:
    explicit TTraficMonitor(const TMonitorServices &services, QWidget *parent = nullptr);
    ~TTraficMonitor() override;

    // The polling loop; public so that tests can drive ticks themselves.
    void TimerTimer();
    QString SelectedCaption() const;

    TLanMonitor *LanMonitor() const { return FLanMonitor.get(); }
    TTraficStatisticManager *StatisticManager() const { return FStatisticManager.get(); }
    int Category() const { return FCategory; }
    bool Hidden() const { return FHidden; }
    QTimer *Timer() const { return FTimer; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    // lifecycle (TraficMonitor.cpp)
    void CreateControls();
    void CreateMenu();
    void FormCreate();
    void FormClose();
    void FormDestroy();
    void N1Click();

    // connection list (TraficMonitorConnections.cpp)
    void CreateConnectionsPage();
    void lvConnectionsHeaderClick(int column);
    void SelectRow(QTreeWidgetItem *item);
    QTreeWidgetItem *FindCaption(const QString &caption) const;

    // details panel and chart (TraficMonitorDetails.cpp)
    void CreateDetailsPanel(QWidget *page);
    void lvConnectionsSelectItem(QTreeWidgetItem *item);
    void DrawSpeedChart(const std::vector<int32_t> &samples);

    // navigation tree and archive (TraficMonitorNavigation.cpp)
    void CreateNavigation();
    void CreateArchivePage();
    void BuildNavigation();
    void FillArchiveTree(QTreeWidgetItem *archiveRoot);
    void ShowCategory(int tag);
    bool GetArchiveRange(double &fromDay, double &toDay) const;
    void FillArchiveView();
    void tvNavigationSelect(QTreeWidgetItem *node);

    // statistics (TraficMonitorStatistics.cpp)
    void LoadStatistics();
    void SaveStatistics();
    void UpdateStatistic(const TLanMonConnectionInfo &info);

    // address information (TraficMonitorAddressInfo.cpp)
    void CreateAddressInfoPage();
    void edAddressChange();
    void bCheckClick();

    // visibility: tray, minimise, hotkey (TraficMonitorVisibility.cpp)
    void CreateTrayIcon();
    void RegisterHotKey();
    void UnregisterHotKey();
    void HideSteps();
    void ShowSteps();
    void ApplicationEvents1Minimize();
    void ApplicationEvents1Restore();
    void MyTrayIconClick();
    void WMHotKey(int id);

    // settings (TraficMonitorSettings.cpp)
    void autoClick();
    void hideClick();
    void FormActivate();

    // help, mail, home page, update check, about (TraficMonitorHelp.cpp)
    void N6Click();
    void N7Click();
    void N8Click();
    void N9Click();
    void N13Click();

    TMonitorServices FServices;
    std::unique_ptr<TLanMonitor> FLanMonitor;
    int FCategory = 0;
    std::unique_ptr<TTraficStatisticManager> FStatisticManager;
    bool FHidden = false;

    QTimer *FTimer = nullptr;
    QTreeWidget *tvNavigation = nullptr;
    QWidget *FPageArea = nullptr;
    QGroupBox *catConnections = nullptr;
    QGroupBox *catArchive = nullptr;
    QGroupBox *catAddressInfo = nullptr;
    QTreeWidget *lvConnections = nullptr;
    QTreeWidget *lvArchiveView = nullptr;
    int FSortColumn = -1;
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;
    bool FInTick = false;
    QPointer<QWidget> FErrorBox;

    QMenu *N2 = nullptr;
    QAction *N1 = nullptr;
    QAction *autoItem = nullptr; // "auto" in the form; a C++ keyword here
    QAction *hideItem = nullptr; // "hide" in the form; a QWidget method here
    QAction *N6 = nullptr;
    QAction *N7 = nullptr;
    QAction *N8 = nullptr;
    QAction *N9 = nullptr;
    QAction *N13 = nullptr;

    // --- details panel (TraficMonitorDetails.cpp) ---
    QWidget *pnlInfo = nullptr;
    QChartView *Chart1 = nullptr;
    QLineSeries *Series1 = nullptr;
    QValueAxis *FChartX = nullptr; // hidden; spreads the points over the width
    QValueAxis *FChartY = nullptr; // "KBytes / Seconds", from 0 up to the data
    QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr, *Label5 = nullptr;
    QLabel *Label6 = nullptr, *Label7 = nullptr, *Label8 = nullptr, *Label9 = nullptr, *Label10 = nullptr;
    QLabel *Label11 = nullptr, *Label12 = nullptr, *Label13 = nullptr, *Label14 = nullptr, *Label15 = nullptr;
    // --- navigation tree (TraficMonitorNavigation.cpp) ---
    QList<QIcon> ImageList; // 0 connections, 1 month, 2 archive root, 3 address information, 4 day
    // --- statistics (TraficMonitorStatistics.cpp) ---
    struct TStatisticsRun; // the accounting and where the database lives
    std::shared_ptr<TStatisticsRun> FStatisticsRun;
    QTimer *FSaveTimer = nullptr; // saves every 5 minutes while running
    // --- visibility (TraficMonitorVisibility.cpp) ---
    bool TrayShown() const;
    void ApplicationRestore();
    bool IsIconic() const;
    void MyTrayIconActivated(int reason);
    QSystemTrayIcon *MyTrayIcon = nullptr;
    // The application's "minimised" mark: set by a minimise, cleared by the
    // restore that follows it.
    bool FAppMinimized = false;
    // --- settings (TraficMonitorSettings.cpp) ---
    void ShowSettingsError(const QString &text);
    bool FActivated = false; // the first activation of the run has been seen
    // --- help (TraficMonitorHelp.cpp) ---
    void UpdateCheckFinished(const TUpdateReply &reply);
    TForm1 *Form1();
    TUpdateCheck *IdHTTP1 = nullptr; // created on the first check
    QString download;                // the last reply text
    TForm1 *FForm1 = nullptr;        // created on the first showing
    // --- address information (TraficMonitorAddressInfo.cpp) ---
    QGroupBox *gbAddress = nullptr;
    QLabel *Label16 = nullptr;
    QLineEdit *edAddress = nullptr;
    QPushButton *bCheck = nullptr;
    QPlainTextEdit *edMemo = nullptr;
    // Destroyed with the members, before the base class deletes the memo:
    // the running traces are cut off from it and stopped first.
    std::shared_ptr<TTraceRunner> FTraceRunner;
};

} // namespace kelvora
