/*
 * Puts a tray icon and its menu on the session bus and keeps track of whether a panel displays it.
 * Start exports two objects and a service name, then hands the name to the watcher service; the
 * replies and the watcher's signals all end in SetState, which emits ShownChanged when the outcome
 * differs. Panel clicks arrive at the exported TStatusNotifierItemObject, which passes them on to
 * TStatusNotifierItem as queued signals. Icon and tooltip go the other way: they are stored in
 * that object, and a signal tells the panel to read them again.
 */
#include "platform/desktop/tray/StatusNotifierItem.h"

#include "platform/desktop/tray/DBusMenu.h"
#include "platform/interfaces/LogAreas.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

namespace kelvora {

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kWatcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
// Both paths are used for export and again for removal in the destructor, and the Menu property
// announces the second one to panels, so they have to agree everywhere.
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kMenuPath = QStringLiteral("/MenuBar");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// A watcher that does not answer within this is taken for none.
constexpr int kWatcherTimeoutMs = 2000;

// Builds a standard property read, whose arguments are the interface and then the property name.
// HostPresent sends it blocking, AskHostRegistered asynchronously.
QDBusMessage WatcherPropertyCall(const QString &name)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, kPropertiesInterface, QStringLiteral("Get"));
    call << kWatcherInterface << name;
    return call;
}

} // namespace

// What the panel sees on the bus: the org.kde.StatusNotifierItem interface.
class TStatusNotifierItemObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ Category)
    Q_PROPERTY(QString Id READ Id)
    Q_PROPERTY(QString Title READ Title)
    Q_PROPERTY(QString Status READ Status)
    Q_PROPERTY(int WindowId READ WindowId)
    Q_PROPERTY(QString IconName READ Empty)
    // KDE's addition, which LXQt's panel asks for with the icon.
    Q_PROPERTY(QString IconThemePath READ Empty)
    Q_PROPERTY(kelvora::TIconPixmapList IconPixmap READ IconPixmap)
    Q_PROPERTY(QString OverlayIconName READ Empty)
    Q_PROPERTY(kelvora::TIconPixmapList OverlayIconPixmap READ NoPixmaps)
    Q_PROPERTY(QString AttentionIconName READ Empty)
    Q_PROPERTY(kelvora::TIconPixmapList AttentionIconPixmap READ NoPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ Empty)
    Q_PROPERTY(kelvora::TItemToolTip ToolTip READ ToolTip)
    Q_PROPERTY(bool ItemIsMenu READ ItemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ Menu)
public:
    // The item is parent as well as target, so this object is deleted along with the item it
    // refers to.
    TStatusNotifierItemObject(TStatusNotifierItem &item, QString id)
        : QObject(&item)
        , FItem(item)
        , FId(std::move(id))
    {}

    QString Category() const { return QStringLiteral("ApplicationStatus"); }
    QString Id() const { return FId; }
    QString Title() const { return FId; }
    QString Status() const { return QStringLiteral("Active"); }
    int WindowId() const { return 0; }
    // Stands behind all the icon name properties: with no themed name to look up, panels take the
    // pixels from IconPixmap.
    QString Empty() const { return {}; }
    TIconPixmapList IconPixmap() const { return FPixmaps; }
    TIconPixmapList NoPixmaps() const { return {}; }
    TItemToolTip ToolTip() const { return FToolTip; }
    // False tells panels that a primary click should call Activate instead of opening the menu.
    bool ItemIsMenu() const { return false; }
    QDBusObjectPath Menu() const { return QDBusObjectPath(kMenuPath); }

    // Written directly by the item's SetIcon and SetToolTip, which emit the matching signal
    // afterwards.
    TIconPixmapList FPixmaps;
    TItemToolTip FToolTip;

public slots:
    Q_SCRIPTABLE void Activate(int x, int y)
    {
        qCDebug(lcTray, "item activated at %d,%d", x, y);
        // After the reply: what the click does may take a while.
        QMetaObject::invokeMethod(&FItem, &TStatusNotifierItem::Activated, Qt::QueuedConnection);
    }
    Q_SCRIPTABLE void SecondaryActivate(int x, int y)
    {
        Q_UNUSED(x);
        Q_UNUSED(y);
        QMetaObject::invokeMethod(&FItem, &TStatusNotifierItem::SecondaryActivated, Qt::QueuedConnection);
    }
    Q_SCRIPTABLE void ContextMenu(int x, int y)
    {
        // The coordinates are copied into the lambda because it runs from the event loop, after
        // this call has returned. With the item as context, the pending call is dropped if the
        // item is destroyed first.
        QMetaObject::invokeMethod(
            &FItem, [this, x, y] { emit FItem.ContextMenuRequested(QPoint(x, y)); }, Qt::QueuedConnection);
    }
    // Does nothing, yet a panel that sends wheel movements gets a normal reply instead of an
    // unknown-method error.
    Q_SCRIPTABLE void Scroll(int delta, const QString &orientation)
    {
        Q_UNUSED(delta);
        Q_UNUSED(orientation);
    }

signals:
    // QtDBus relays these to the bus once Start has registered the object; before that, emitting
    // them reaches no panel.
    Q_SCRIPTABLE void NewTitle();
    Q_SCRIPTABLE void NewIcon();
    Q_SCRIPTABLE void NewAttentionIcon();
    Q_SCRIPTABLE void NewOverlayIcon();
    Q_SCRIPTABLE void NewToolTip();
    Q_SCRIPTABLE void NewStatus(const QString &status);

private:
    TStatusNotifierItem &FItem;
    QString FId;
};

TStatusNotifierItem::TStatusNotifierItem(const QString &id, const QList<QAction *> &menuActions,
                                         const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , FBus(bus)
{
    // Comes before the objects that use these types are created and exported.
    RegisterDBusTrayTypes();
    FObject = new TStatusNotifierItemObject(*this, id);
    // The id serves as the tooltip title until SetToolTip replaces it.
    FObject->FToolTip.Title = id;
    FMenu = new TDBusMenu(menuActions, this);
    // One name per item and process, as the protocol asks.
    FServiceName = QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid());
}

TStatusNotifierItem::~TStatusNotifierItem()
{
    // Without Start nothing was exported. The exports are withdrawn here, before the base
    // destructor deletes the two child objects behind them.
    if (FStarted && FBus.isConnected()) {
        FBus.unregisterObject(kItemPath);
        FBus.unregisterObject(kMenuPath);
        FBus.unregisterService(FServiceName);
    }
}

// Blocks the caller until the watcher answers or the timeout of 2000 ms passes. It needs no
// started item, only a bus connection, and the cheaper checks come first so that an absent watcher
// costs no property call.
bool TStatusNotifierItem::HostPresent(const QDBusConnection &bus)
{
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kWatcherService).value())
        return false;
    const QDBusMessage reply = bus.call(WatcherPropertyCall(QStringLiteral("IsStatusNotifierHostRegistered")),
                                        QDBus::Block, kWatcherTimeoutMs);
    // A property value arrives wrapped in a D-Bus variant, hence the two steps down to the bool.
    // An error or a timeout is not a ReplyMessage and counts as no host.
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

void TStatusNotifierItem::Start()
{
    if (FStarted)
        return;
    // Set before anything can fail, so a second call does not try again after a failed start.
    FStarted = true;
    if (!FBus.isConnected()) {
        qCDebug(lcTray, "no session bus: no StatusNotifierItem");
        return;
    }
    // Slots and signals are exported only where marked Q_SCRIPTABLE, properties without exception.
    const auto exports = QDBusConnection::ExportScriptableContents | QDBusConnection::ExportAllProperties;
    // The service name is claimed last, so whoever sees it appear finds both objects in place.
    if (!FBus.registerObject(kItemPath, FObject, exports) || !FBus.registerObject(kMenuPath, FMenu, exports)
        || !FBus.registerService(FServiceName)) {
        qCWarning(lcTray, "cannot put the tray icon on the session bus: %s",
                  qUtf8Printable(FBus.lastError().message()));
        return;
    }
    // Set up before the check at the end of this method, so a watcher that starts in between is
    // not missed.
    FWatcher = new QDBusServiceWatcher(
        kWatcherService, FBus, QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration,
        this);
    // Also covers a panel restart: the new watcher knows nothing of earlier items, so the item
    // registers afresh.
    connect(FWatcher, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        qCDebug(lcTray, "a StatusNotifierItem watcher appeared");
        RegisterWithWatcher();
    });
    connect(FWatcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        qCDebug(lcTray, "the StatusNotifierItem watcher went away");
        // The host was known only through the watcher, so both flags fall together.
        SetState(false, false);
    });
    // A panel whose host comes after its watcher.
    for (const char *signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
        FBus.connect(kWatcherService, kWatcherPath, kWatcherInterface, QLatin1String(signal), this,
                     SLOT(AskHostRegistered()));
    // The service watcher reports changes only; one that is already running has to be found by
    // asking.
    if (FBus.interface()->isServiceRegistered(kWatcherService).value())
        RegisterWithWatcher();
}

void TStatusNotifierItem::RegisterWithWatcher()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, kWatcherInterface,
                                                       QStringLiteral("RegisterStatusNotifierItem"));
    // In process 4321 this sends org.kde.StatusNotifierItem-4321-1; the item itself is then found
    // under kItemPath at that name.
    call << FServiceName;
    auto *pending = new QDBusPendingCallWatcher(FBus.asyncCall(call, kWatcherTimeoutMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *watcher) {
        // The call watcher is still emitting its signal here, so it may not be deleted on the
        // spot.
        watcher->deleteLater();
        const QDBusPendingReply<> reply = *watcher;
        if (reply.isError()) {
            qCInfo(lcTray, "the StatusNotifierItem watcher did not take the tray icon: %s",
                   qUtf8Printable(reply.error().message()));
            SetState(false, false);
            return;
        }
        qCDebug(lcTray, "registered with the StatusNotifierItem watcher");
        // Registration is recorded first, with the last known host state, because the answer to
        // the question below carries FRegistered along unchanged.
        SetState(true, FHostRegistered);
        AskHostRegistered();
    });
}

// Serves both host signals as well as a fresh registration. It asks for the current value instead
// of inferring it from the signal, since one host leaving does not mean that none remains.
void TStatusNotifierItem::AskHostRegistered()
{
    auto *pending = new QDBusPendingCallWatcher(
        FBus.asyncCall(WatcherPropertyCall(QStringLiteral("IsStatusNotifierHostRegistered")), kWatcherTimeoutMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *watcher) {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        // FRegistered is read when the answer arrives, not when the question was sent, so a
        // watcher lost in between is not marked as registered again. An error or a timeout counts
        // as no host.
        SetState(FRegistered, !reply.isError() && reply.value().variant().toBool());
    });
}

void TStatusNotifierItem::SetState(bool registered, bool hostRegistered)
{
    // Taken before the flags change; listeners hear of a real difference only, however many
    // replies and signals lead here.
    const bool wasShown = Shown();
    FRegistered = registered;
    FHostRegistered = hostRegistered;
    if (Shown() != wasShown) {
        qCDebug(lcTray, "StatusNotifierItem %s", Shown() ? "shown" : "not shown");
        emit ShownChanged(Shown());
    }
}

void TStatusNotifierItem::SetIcon(const QIcon &icon)
{
    // The new pixels must be in place before the signal, because panels respond to it by reading
    // IconPixmap. Calls before Start still count, as the stored value is read later.
    FObject->FPixmaps = IconPixmaps(icon);
    emit FObject->NewIcon();
}

void TStatusNotifierItem::SetToolTip(const QString &title, const QString &text)
{
    // An unchanged tooltip sends no signal and spares the panels another read.
    if (FObject->FToolTip.Title == title && FObject->FToolTip.Text == text)
        return;
    FObject->FToolTip.Title = title;
    FObject->FToolTip.Text = text;
    emit FObject->NewToolTip();
}

} // namespace kelvora

#include "StatusNotifierItem.moc"
