#include "TraficMonitor.h"

#include "TraficStatisticManager.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>

namespace kelvora {

int BuildNumber = 0;

namespace {

// Check items do not turn their own mark over: their handlers set it.
void ConnectCheckItem(QAction *action, QObject *context, std::function<void()> handler)
{
    QObject::connect(action, &QAction::triggered, context, [action, handler](bool checked) {
        action->setChecked(!checked);
        handler();
    });
}

} // namespace

TTraficMonitor::TTraficMonitor(const TMonitorServices &services, QWidget *parent)
    : QMainWindow(parent)
    , FServices(services)
{
    setObjectName(QStringLiteral("TraficMonitor"));
    CreateControls();
    FLanMonitor = std::make_unique<TLanMonitor>(*FServices.IfSource);
    FStatisticManager = std::make_unique<TTraficStatisticManager>(*FServices.Clock);
    LoadStatistics();
    BuildNavigation();
    FormCreate();
}

TTraficMonitor::~TTraficMonitor()
{
    FTimer->stop();
    FormDestroy();
    SaveStatistics();
    FStatisticManager.reset();
    FLanMonitor.reset();
}

void TTraficMonitor::CreateControls()
{
    setWindowTitle(QStringLiteral("Kelvora"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    if (QFontDatabase::families().contains(QStringLiteral("Tahoma"))) {
        QFont font(QStringLiteral("Tahoma"));
        font.setPointSize(8);
        setFont(font);
    }
    CreateMenu();

    auto *central = new QWidget(this);
    auto *row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    CreateNavigation();
    row->addWidget(tvNavigation);

    // The three pages lie on top of each other in the same place.
    FPageArea = new QWidget(central);
    auto *pages = new QGridLayout(FPageArea);
    pages->setContentsMargins(0, 8, 8, 8);
    CreateConnectionsPage();
    CreateArchivePage();
    CreateAddressInfoPage();
    pages->addWidget(catConnections, 0, 0);
    pages->addWidget(catArchive, 0, 0);
    pages->addWidget(catAddressInfo, 0, 0);
    row->addWidget(FPageArea, 1);
    setCentralWidget(central);

    const int menuHeight = menuBar()->sizeHint().height();
    resize(739, 519 + menuHeight);
    setMinimumSize(739, 519 + menuHeight);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    CreateTrayIcon();

    FTimer = new QTimer(this);
    FTimer->setObjectName(QStringLiteral("Timer"));
    FTimer->setInterval(500);
    connect(FTimer, &QTimer::timeout, this, &TTraficMonitor::TimerTimer);
    FTimer->start();
}

void TTraficMonitor::CreateMenu()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("Файл"));
    N1 = file->addAction(QStringLiteral("Выход"));
    N1->setObjectName(QStringLiteral("N1"));
    connect(N1, &QAction::triggered, this, &TTraficMonitor::N1Click);

    N2 = menuBar()->addMenu(QStringLiteral("Опции"));
    N2->setObjectName(QStringLiteral("N2"));
    autoItem = N2->addAction(QStringLiteral("Автозагрузка"));
    autoItem->setObjectName(QStringLiteral("auto"));
    autoItem->setCheckable(true);
    ConnectCheckItem(autoItem, this, [this] { autoClick(); });
    hideItem = N2->addAction(QStringLiteral("Запускаться в скрытом режиме"));
    hideItem->setObjectName(QStringLiteral("hide"));
    hideItem->setCheckable(true);
    ConnectCheckItem(hideItem, this, [this] { hideClick(); });

    QMenu *help = menuBar()->addMenu(QStringLiteral("Справка"));
    help->setObjectName(QStringLiteral("N5"));
    N6 = help->addAction(QStringLiteral("Справка"));
    N6->setObjectName(QStringLiteral("N6"));
    N6->setShortcut(QKeySequence(Qt::Key_F1));
    N6->setShortcutContext(Qt::ApplicationShortcut);
    addAction(N6); // F1 works while the menu is closed
    connect(N6, &QAction::triggered, this, &TTraficMonitor::N6Click);
    N7 = help->addAction(QStringLiteral("Написать письмо"));
    N7->setObjectName(QStringLiteral("N7"));
    connect(N7, &QAction::triggered, this, &TTraficMonitor::N7Click);
    N8 = help->addAction(QStringLiteral("Сайт"));
    N8->setObjectName(QStringLiteral("N8"));
    connect(N8, &QAction::triggered, this, &TTraficMonitor::N8Click);
    N9 = help->addAction(QStringLiteral("Проверить наличие обновлений"));
    N9->setObjectName(QStringLiteral("N9"));
    connect(N9, &QAction::triggered, this, &TTraficMonitor::N9Click);
    N13 = help->addAction(QStringLiteral("О программе"));
    N13->setObjectName(QStringLiteral("N13"));
    connect(N13, &QAction::triggered, this, &TTraficMonitor::N13Click);
}

void TTraficMonitor::FormCreate()
{
    BuildNumber = 3;
    RegisterHotKey();
}

void TTraficMonitor::FormClose()
{
    UnregisterHotKey();
}

void TTraficMonitor::FormDestroy()
{
    UnregisterHotKey();
}

void TTraficMonitor::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
    // The program ends when its main window closes, also while the tray icon
    // or a hidden dialog would keep Qt's own last-window rule from firing.
    QCoreApplication::quit();
}

void TTraficMonitor::N1Click()
{
    // Ends the run without a close event; the save happens at destruction.
    QCoreApplication::quit();
}

} // namespace kelvora
