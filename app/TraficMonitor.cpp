#include "app/TraficMonitor.h"

#include "app/AddressInfoPage.h"
#include "platform/system/AppdClient.h"
#include "app/AppsPage.h"
#include "app/AppRecordsKeeper.h"
#include "app/lists/AppTrafficModel.h"
#include "app/ArchivePage.h"
#include "app/ConnectionsPage.h"
#include "app/widgets/DismissableHint.h"
#include "app/commands/HelpCommands.h"
#include "platform/interfaces/LogAreas.h"
#include "run/MonitorRun.h"
#include "stats/MonitorSession.h"
#include "app/NavigationTree.h"
#include "app/quota/QuotaLimitActions.h"
#include "app/quota/QuotaPage.h"
#include "app/quota/QuotaWatch.h"
#include "app/commands/SettingsCommands.h"
#include "trace/TraceThread.h"
#include "app/tray/TraySpeedIcon.h"
#include "app/commands/UpdateCommand.h"
#include "app/tray/VisibilityController.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

#include <algorithm>

namespace kelvora {

TTraficMonitor::TTraficMonitor(const TMonitorServices &services, QWidget *parent)
    : QMainWindow(parent)
    , FServices(services)
{
    setObjectName(QStringLiteral("TraficMonitor"));
    FSession = std::make_unique<TMonitorSession>(*FServices.IfSource, *FServices.Clock, this);
    FRun = std::make_unique<TMonitorRun>(*FSession, *FServices.Clock, this);
    CreateControls();
    LoadStatistics();
    StartTextfileExport();
    FQuotas->Load();
    tvNavigation->BuildNavigation(FSession->StatisticManager());
    connect(FSession.get(), &TMonitorSession::RecordCreated, this, &TTraficMonitor::ArchiveDayRecorded);
    FVisibility->RegisterHotKey();
}

TTraficMonitor::~TTraficMonitor()
{
    FTimer->stop();
    FVisibility->UnregisterHotKey();
    // The traffic since the last tick is counted too: a later run of the
    // same boot starts from the counters it then finds, so whatever crossed
    // the links after the last tick would be in no record.
    FSession->Poll();
    TellSaveOutcome(FSession->SaveStatistics(), false);
    FAppRecords->SaveLast();
    // After the save, so that its outcome is in the last figures.
    FRun->FinishMetrics();
    FRun.reset();
    FSession.reset();
}

TLanMonitor *TTraficMonitor::LanMonitor() const
{
    return &FSession->LanMonitor();
}

TTraficStatisticManager *TTraficMonitor::StatisticManager() const
{
    return &FSession->StatisticManager();
}

bool TTraficMonitor::Hidden() const
{
    return FVisibility->Hidden();
}

// The window comes back as a tray click brings it, from the tray or from
// the taskbar, and comes to the front: the user who starts the program
// again wants to see it. On Wayland the compositor focuses it only for the
// other start's token, which Qt's Wayland plugin takes from the environment
// at the activation.
void TTraficMonitor::ShowFromAnotherStart(const QString &activationToken)
{
    qCDebug(lcTray, "shown for another start%s", activationToken.isEmpty() ? "" : " with an activation token");
    if (!activationToken.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", activationToken.toLatin1());
    FVisibility->BringBack();
}

void TTraficMonitor::CreateControls()
{
    setWindowTitle(QStringLiteral("Kelvora"));
    setAccessibleName(QStringLiteral("Kelvora"));
    setAccessibleDescription(QStringLiteral("Монитор сетевого трафика: активные подключения, информация об адресе "
                                            "и архив статистики"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    FVisibility = new TVisibilityController(*this, *FServices.HotKey, FServices.TrayWaitMs, FServices.SessionBus());
    connect(FVisibility, &TVisibilityController::ExitChosen, this, &TTraficMonitor::ExitClick);
    FSettingsCommands = new TSettingsCommands(FServices, *FVisibility, *this);
    FHelpCommands = new THelpCommands(FServices, *this);
    FUpdateCommand = new TUpdateCommand(FServices, *this);
    CreateMenu();

    auto *central = new QWidget(this);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Told in the window, where the user looks for the window that did not
    // hide: the log is read by few.
    FTrayHint = new TDismissableHint(QStringLiteral("TrayHint"), central);
    column->addWidget(FTrayHint);
    connect(FVisibility, &TVisibilityController::NoTrayForHiddenStart, this, [this] {
        FTrayHint->Show(QStringLiteral("Область уведомлений не найдена, поэтому окно не скрыто. Чтобы скрывать его, "
                                       "добавьте на панель область уведомлений (в GNOME — расширение AppIndicator): "
                                       "значок программы появится в ней сам, и окно будет скрываться щелчком по "
                                       "значку или клавишами Alt+H."));
    });
    connect(FVisibility, &TVisibilityController::TrayCameAfterWait, FTrayHint, &TDismissableHint::Withdraw);
    connect(FTrayHint, &TDismissableHint::DismissedByUser, FVisibility, &TVisibilityController::ForgetLateTray);
    // The tree and the pages in a widget of their own below it: as a layout
    // nested in the column they left the window at its old size when a
    // larger desktop font widened the pages.
    auto *body = new QWidget(central);
    column->addWidget(body, 1);
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    tvNavigation = new TNavigationTree(body);
    connect(tvNavigation, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current, QTreeWidgetItem *) { tvNavigationSelect(current); });
    row->addWidget(tvNavigation);

    // The three pages lie on top of each other in the same place.
    auto *pageArea = new QWidget(body);
    auto *pages = new QGridLayout(pageArea);
    pages->setContentsMargins(0, 8, 8, 8);
    catConnections = new TConnectionsPage(*FSession, pageArea);
    catArchive = new TArchivePage(pageArea);
    catArchive->SetExportSeams(*FServices.SaveFileDialog, *FServices.MessageBoxes);
    catArchive->SetClock(*FServices.Clock);
    TTraceSystem traceSystem;
    traceSystem.Resolver = FServices.Resolver;
    traceSystem.IcmpEcho = FServices.IcmpEcho;
    traceSystem.Clock = FServices.TraceClock;
    traceSystem.Options.AttemptTimeoutMs = FServices.TraceAttemptTimeoutMs;
    catAddressInfo = new TAddressInfoPage(std::move(traceSystem), pageArea);
    catAddressInfo->SetPathProbes(FServices.IcmpProbes);
    catAddressInfo->SetSettings(FServices.Settings);
    pages->addWidget(catConnections, 0, 0);
    pages->addWidget(catArchive, 0, 0);
    pages->addWidget(catAddressInfo, 0, 0);
    FQuotas = new TQuotaWatch(
        FServices.Settings.UserConfigFolder, *FServices.Notifier,
        [this](const QString &title, const QString &text, bool critical) {
            return FVisibility->ShowTrayMessage(title, text, critical);
        },
        this);
    connect(FQuotas, &TQuotaWatch::PageWanted, this, &TTraficMonitor::ShowQuotasPage);
    FQuotas->SetLimitActions(new TQuotaLimitActions([this] { return FSession->Snapshot(); }, nullptr, FQuotas));
    FRun->SetQuotas(FQuotas);
    connect(FQuotas, &TQuotaWatch::RulesChanged, FRun.get(), &TMonitorRun::QuotaRulesChanged);
    catQuotas = new TQuotaPage(*FQuotas, *FServices.MessageBoxes, pageArea);
    catQuotas->hide();
    connect(FRun.get(), &TMonitorRun::UplinksListed, catQuotas, &TQuotaPage::SetUplinks);
    pages->addWidget(catQuotas, 0, 0);
    FAppd = new TAppdClient(TAppdClient::DefaultSocketPath(), this);
    catApps = new TAppsPage(*FAppd, pageArea);
    catApps->hide();
    pages->addWidget(catApps, 0, 0);
    FAppRecords = new TAppRecordsKeeper(*FAppd, *catApps->Model(), this);
    FAppd->Start();
    row->addWidget(pageArea, 1);
    setCentralWidget(central);
    FitFirstSize(*pages);

    FTimer = new QTimer(this);
    FTimer->setObjectName(QStringLiteral("Timer"));
    FTimer->setInterval(500);
    connect(FTimer, &QTimer::timeout, this, &TTraficMonitor::TimerTimer);
    FTimer->start();
    FVisibility->WatchTrayOn(FTimer);
}

// The window opens at its classic size where the desktop's font lets the
// pages fit in it, and as large as they need where they need more. The
// classic size gives way to a small screen (90% of its free area at most):
// the least size is then what the pages need.
void TTraficMonitor::FitFirstSize(QGridLayout &pages)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QSize most(area.width() * 9 / 10, area.height() * 9 / 10);
    const int menuHeight = menuBar()->sizeHint().height();
    // The pages' own least size holds too; the classic one only within the
    // screen.
    const QSize classic = QSize(739, 519 + menuHeight).boundedTo(most);
    const QMargins margins = pages.contentsMargins();
    pages.setColumnMinimumWidth(
        0, std::max(0, classic.width() - tvNavigation->width() - margins.left() - margins.right()));
    pages.setRowMinimumHeight(0, std::max(0, classic.height() - menuHeight - margins.top() - margins.bottom()));
    // Wider where the connection list's typical rows need it.
    const QSize least = minimumSizeHint();
    const int rows = std::max(0, catConnections->sizeHint().width() - catConnections->minimumSizeHint().width());
    resize(QSize(std::min(least.width() + rows, most.width()), least.height()).expandedTo(classic).expandedTo(least));
    QRect frame(QPoint(0, 0), size());
    frame.moveCenter(area.center());
    move(frame.topLeft());
}

void TTraficMonitor::CreateMenu()
{
    // The & marks only underline the access keys while Alt is held: the
    // texts read as before. F10 opens the menu bar, as on most desktops.
    auto *menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    menuKey->setObjectName(QStringLiteral("MenuKey"));
    connect(menuKey, &QShortcut::activated, this, [this] {
        if (!menuBar()->actions().isEmpty())
            menuBar()->setActiveAction(menuBar()->actions().first());
    });

    menuBar()->setAccessibleName(QStringLiteral("Главное меню"));
    menuBar()->setAccessibleDescription(QStringLiteral("Меню «Файл», «Опции» и «Справка»"));
    QMenu *file = menuBar()->addMenu(QStringLiteral("&Файл"));
    file->setAccessibleName(QStringLiteral("Файл"));
    file->setAccessibleDescription(QStringLiteral("Выход из программы"));
    FExitAction = file->addAction(QStringLiteral("&Выход"));
    FExitAction->setObjectName(QStringLiteral("N1"));
    FExitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    addAction(FExitAction); // also while the menu is closed
    connect(FExitAction, &QAction::triggered, this, &TTraficMonitor::ExitClick);

    QMenu *options = menuBar()->addMenu(QStringLiteral("&Опции"));
    options->setObjectName(QStringLiteral("N2"));
    options->setAccessibleName(QStringLiteral("Опции"));
    options->setAccessibleDescription(QStringLiteral("Автозагрузка, запуск в скрытом режиме и скорость в значке"));
    options->addAction(FSettingsCommands->AutostartAction());
    options->addAction(FSettingsCommands->HiddenStartAction());
    options->addAction(FSettingsCommands->SpeedIconAction());

    QMenu *help = menuBar()->addMenu(QStringLiteral("&Справка"));
    help->setObjectName(QStringLiteral("N5"));
    help->setAccessibleName(QStringLiteral("Справка"));
    help->setAccessibleDescription(
        QStringLiteral("Справка, письмо разработчику, сайт, обновления и сведения о программе"));
    help->addAction(FHelpCommands->HelpAction());
    addAction(FHelpCommands->HelpAction()); // F1 works while the menu is closed
    help->addAction(FHelpCommands->MailAction());
    help->addAction(FHelpCommands->HomePageAction());
    help->addAction(FUpdateCommand->Action());
    help->addAction(FHelpCommands->AboutAction());
}

void TTraficMonitor::TimerTimer()
{
    // The accounting goes on whether or not anybody looks.
    FSession->Poll();
    catConnections->SnapshotTaken();
    // Today's archive list follows the counting while it is on the screen.
    if (catArchive->isVisible())
        catArchive->FollowCounting(FSession->StatisticManager());
    ShowTick(FRun->Tick({catConnections->SelectedCaption(), FSettingsCommands->SpeedIconAction()->isChecked()}));
}

void TTraficMonitor::ShowTick(const TTickOutcome &tick)
{
    if (tick.Mark)
        FVisibility->SetTrayMark(*tick.Mark);
    if (tick.Icon)
        FVisibility->SetTrayIcon(*tick.Icon == TSpeedLevels{}
                                     ? FVisibility->ProgramIcon()
                                     : TraySpeedIcon(FVisibility->ProgramIcon(), tick.Icon->Receive, tick.Icon->Send));
    if (tick.ToolTip)
        FVisibility->SetToolTip(*tick.ToolTip);
}

void TTraficMonitor::CommitDataRequest()
{
    // A failure is told in the log only: a box could stand in the way of a
    // logout.
    TellSaveOutcome(FSession->SaveStatistics(), false);
    FAppRecords->Save();
}

QString TTraficMonitor::SelectedCaption() const
{
    return catConnections->SelectedCaption();
}

void TTraficMonitor::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        FVisibility->WindowStateChanged(*static_cast<QWindowStateChangeEvent *>(event));
}

void TTraficMonitor::closeEvent(QCloseEvent *event)
{
    // Both the close event and the destruction let go of the hotkey: "Выход"
    // ends the run without a close event.
    FVisibility->UnregisterHotKey();
    event->accept();
    // The program ends when its main window closes, also while the tray icon
    // or a hidden dialog would keep Qt's own last-window rule from firing.
    QCoreApplication::quit();
}

void TTraficMonitor::ExitClick()
{
    // Ends the run without a close event; the save happens at destruction.
    QCoreApplication::quit();
}

} // namespace kelvora
