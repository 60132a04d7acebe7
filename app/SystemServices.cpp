#include "SystemServices.h"

#include "DesktopNotifier.h"
#include "DesktopShell.h"
#include "MessageBoxes.h"
#include "NetlinkIfTableSource.h"
#include "SaveFileDialog.h"
#include "SocketIcmpEcho.h"
#include "SocketIcmpProbes.h"
#include "SystemClock.h"
#include "SystemResolver.h"
#include "X11HotKey.h"

namespace kelvora {

TSystemServices::TSystemServices()
    : FIfSource(std::make_unique<TNetlinkIfTableSource>())
    , FClock(std::make_shared<TSystemClock>())
    , FShell(std::make_unique<TDesktopShell>())
    , FMessageBoxes(std::make_unique<TMessageBoxes>())
    , FSaveFileDialog(std::make_unique<TSaveFileDialog>())
    , FHotKey(std::make_unique<TX11HotKey>())
    , FNotifier(std::make_unique<TDesktopNotifier>(QDBusConnection::sessionBus()))
{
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
    services.Notifier = FNotifier.get();
    services.Resolver = std::make_shared<TSystemResolver>();
    services.IcmpEcho = std::make_shared<TSocketIcmpEchoFactory>();
    services.IcmpProbes = std::make_shared<TSocketIcmpProbesFactory>();
    services.TraceClock = FClock;
    return services;
}

} // namespace kelvora
