#include "app/SystemServices.h"

#include "platform/desktop/DesktopNotifier.h"
#include "platform/desktop/DesktopShell.h"
#include "app/widgets/MessageBoxes.h"
#include "platform/system/NetlinkIfTableSource.h"
#include "platform/desktop/hotkey/PortalHotKey.h"
#include "app/widgets/ProgramIcon.h"
#include "app/widgets/SaveFileDialog.h"
#include "platform/system/SocketIcmpEcho.h"
#include "platform/system/SocketIcmpProbes.h"
#include "platform/system/SystemClock.h"
#include "platform/system/SystemResolver.h"
#include "platform/desktop/hotkey/X11HotKey.h"

#include <QGuiApplication>

namespace kelvora {

namespace {

constexpr int kNoticeImageSide = 48;

// The one place that picks the hotkey: an X11 display takes the key grab;
// anywhere else (a Wayland session) only the compositor sees every key, and
// the desktop's GlobalShortcuts portal asks it. The offscreen platform of
// the tests has neither and gets the grab, which fails quietly.
std::unique_ptr<IGlobalHotKey> MakeGlobalHotKey()
{
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return std::make_unique<TPortalHotKey>(QGuiApplication::desktopFileName(),
                                               QStringLiteral("Показать/скрыть окно"));
    return std::make_unique<TX11HotKey>();
}

} // namespace

TSystemServices::TSystemServices()
    : FIfSource(std::make_unique<TNetlinkIfTableSource>())
    , FClock(std::make_shared<TSystemClock>())
    , FShell(std::make_unique<TDesktopShell>())
    , FMessageBoxes(std::make_unique<TMessageBoxes>())
    , FSaveFileDialog(std::make_unique<TSaveFileDialog>())
    , FHotKey(MakeGlobalHotKey())
    // Connected at the first notice: most runs send none.
    , FNotifier(std::make_unique<TDesktopNotifier>([] { return QDBusConnection::sessionBus(); }))
{
    // The program's own picture goes with each notice, wherever the
    // program runs from; servers draw notices' icons at about 32 to 64
    // pixels.
    FNotifier->SetImage(ProgramIcon().pixmap(QSize(kNoticeImageSide, kNoticeImageSide)).toImage());
}

TSystemServices::~TSystemServices() = default;

TMonitorServices TSystemServices::Services() const
{
    TMonitorServices services;
    services.IfSource = FIfSource.get();
    services.Clock = FClock.get();
    services.Shell = FShell.get();
    services.MessageBoxes = FMessageBoxes.get();
    services.SaveFileDialog = FSaveFileDialog.get();
    services.HotKey = FHotKey.get();
    services.SessionBus = [] { return QDBusConnection::sessionBus(); };
    services.Notifier = FNotifier.get();
    services.Resolver = std::make_shared<TSystemResolver>();
    services.IcmpEcho = std::make_shared<TSocketIcmpEchoFactory>();
    services.IcmpProbes = std::make_shared<TSocketIcmpProbesFactory>();
    services.TraceClock = FClock;
    return services;
}

} // namespace kelvora
