/*
 * Binds one global shortcut through the desktop portal as a chain of asynchronous D-Bus calls:
 * Register starts RegisterHost, its reply leads to CreateSession, and the session's Response leads
 * to BindShortcuts. Ask makes the last two calls, with a TPortalRequest that waits for the
 * Response and hands it to the step's lambda. FId is non-zero while a hotkey is registered and is
 * checked between the steps, so that Unregister stops the chain. Failures end in GiveUp; once
 * bound, ShortcutActivated turns the portal's signal into the FActivated callback.
 */
#include "platform/desktop/hotkey/PortalHotKey.h"

#include "platform/desktop/tray/DBusTypeRegistration.h"
#include "platform/interfaces/LogAreas.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace kelvora {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kRegistryInterface = QStringLiteral("org.freedesktop.host.portal.Registry");
const QString kShortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");
// The name under which the shortcut is bound; the portal's answer and its Activated signal are
// both matched against it.
const QString kShortcutId = QStringLiteral("show-hide-window");
// Binding may wait for the user to answer the desktop's dialog.
constexpr int kCallTimeoutMs = 10000;

} // namespace

// (sa{sv}): a shortcut as BindShortcuts takes it.
struct TPortalShortcut {
    QString Id;
    QVariantMap Properties;
};

} // namespace kelvora

Q_DECLARE_METATYPE(kelvora::TPortalShortcut)

namespace kelvora {

// The order of the writes makes the D-Bus signature, so the fields must stay in this order, and
// the reading operator must take them in the same one.
QDBusArgument &operator<<(QDBusArgument &argument, const TPortalShortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.Id << shortcut.Properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, TPortalShortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.Id >> shortcut.Properties;
    argument.endStructure();
    return argument;
}

// Waits for one Request's Response and hands it on.
class TPortalRequest : public QObject {
    Q_OBJECT
public:
    // Listens from its construction on, so it must be made before the call it belongs to is sent.
    // It deletes itself after an answer or a failure; until then its parent owns it.
    TPortalRequest(QDBusConnection bus, QString path, std::function<void(uint, const QVariantMap &)> answered,
                   QObject *parent)
        : QObject(parent)
        , FBus(std::move(bus))
        , FPath(std::move(path))
        , FAnswered(std::move(answered))
    {
        // The slot is connected by its text signature, which must match the signal's arguments, a
        // uint and an a{sv} map.
        FBus.connect(kPortalService, FPath, kRequestInterface, QStringLiteral("Response"), this,
                     SLOT(Response(uint, QVariantMap)));
    }
    ~TPortalRequest() override
    {
        FBus.disconnect(kPortalService, FPath, kRequestInterface, QStringLiteral("Response"), this,
                        SLOT(Response(uint, QVariantMap)));
    }
    // The call itself failed: no Response will come.
    void Fail(const QString &error)
    {
        // Emptying FAnswered before the call lets the callback run at most once, whether Fail or
        // Response comes first. The 2 is a non-zero response like a portal's own failure, and the
        // text under "error" replaces the step's default reason in the log.
        if (auto answered = std::exchange(FAnswered, nullptr))
            answered(2, {{QStringLiteral("error"), error}});
        deleteLater();
    }

public slots:
    void Response(uint response, const QVariantMap &results)
    {
        if (auto answered = std::exchange(FAnswered, nullptr))
            answered(response, results);
        deleteLater();
    }

private:
    QDBusConnection FBus;
    QString FPath;
    std::function<void(uint, const QVariantMap &)> FAnswered;
};

TPortalHotKey::TPortalHotKey(QString desktopFileId, QString description, QObject *parent)
    : QObject(parent)
    , FBus(QDBusConnection::sessionBus())
    , FDesktopFileId(std::move(desktopFileId))
    , FDescription(std::move(description))
{
    // D-Bus can marshal the shortcut and its list only once both types are registered, so this
    // comes before any call that carries them.
    RegisterDBusTypesOnce<TPortalShortcut, QList<TPortalShortcut>>();
}

TPortalHotKey::~TPortalHotKey()
{
    if (FId != 0)
        Unregister(FId);
}

// Works for keys whose code is their character, as with letters and digits: MOD_CONTROL and
// MOD_SHIFT with 0x48 ('H') give "CTRL+SHIFT+h".
QString TPortalHotKey::PreferredTrigger(unsigned modifiers, unsigned virtualKey)
{
    QString trigger;
    if (modifiers & MOD_CONTROL)
        trigger += QLatin1String("CTRL+");
    if (modifiers & MOD_ALT)
        trigger += QLatin1String("ALT+");
    if (modifiers & MOD_SHIFT)
        trigger += QLatin1String("SHIFT+");
    if (modifiers & MOD_WIN)
        trigger += QLatin1String("LOGO+");
    return trigger + QChar(virtualKey).toLower();
}

bool TPortalHotKey::Register(int id, unsigned modifiers, unsigned virtualKey)
{
    // 0 stands for "none registered" in FId, so it cannot serve as an id. A second hotkey needs an
    // Unregister first.
    if (FId != 0 || id == 0)
        return false;
    FId = id;
    FTrigger = PreferredTrigger(modifiers, virtualKey);
    FGaveUp = false;
    if (!FBus.isConnected()) {
        GiveUp(QStringLiteral("no session bus"));
        return false;
    }
    // Subscribed before the session exists; ShortcutActivated drops whatever does not belong to
    // FSession.
    FBus.connect(kPortalService, kPortalPath, kShortcutsInterface, QStringLiteral("Activated"), this,
                 SLOT(ShortcutActivated(QDBusMessage)));
    RegisterHost();
    return true;
}

bool TPortalHotKey::Unregister(int id)
{
    if (id == 0 || id != FId)
        return false;
    // Cleared first: replies still on their way find 0 and do not start the next step.
    FId = 0;
    FBus.disconnect(kPortalService, kPortalPath, kShortcutsInterface, QStringLiteral("Activated"), this,
                    SLOT(ShortcutActivated(QDBusMessage)));
    if (!FSession.path().isEmpty()) {
        // Closing the session releases the shortcut in the desktop. Nothing waits for the reply,
        // so the destructor, which comes through here too, is not held up by a slow portal.
        FBus.call(
            QDBusMessage::createMethodCall(kPortalService, FSession.path(), kSessionInterface, QStringLiteral("Close")),
            QDBus::NoBlock);
        FSession = QDBusObjectPath();
    }
    return true;
}

// A program outside a sandbox names itself, so that the portal knows which
// desktop file (and so which program) the shortcut belongs to. Portals
// older than the registry go on without it.
void TPortalHotKey::RegisterHost()
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kRegistryInterface, QStringLiteral("Register"));
    call << FDesktopFileId << QVariantMap();
    auto *pending = new QDBusPendingCallWatcher(FBus.asyncCall(call, kCallTimeoutMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *watcher) {
        watcher->deleteLater();
        const QDBusPendingReply<> reply = *watcher;
        // With no such service on the bus the later steps would fail as well, so the chain ends
        // here. Other errors are only logged, and the session is tried all the same.
        if (reply.isError() && reply.error().type() == QDBusError::ServiceUnknown) {
            GiveUp(QStringLiteral("no desktop portal"));
            return;
        }
        if (reply.isError())
            qCDebug(lcPlatform, "the portal registry did not take the program: %s",
                    qUtf8Printable(reply.error().message()));
        // Unregister may have run while the call was under way.
        if (FId != 0)
            CreateSession();
    });
}

void TPortalHotKey::CreateSession()
{
    // The session's token is separate from the request's, which Ask adds: in a first registration
    // the session gets "kelvora1" and the request "kelvora2".
    const QVariantMap options{{QStringLiteral("session_handle_token"), NextToken()}};
    Ask(kShortcutsInterface, QStringLiteral("CreateSession"), {}, options,
        [this](uint response, const QVariantMap &results) {
            // The handle is accepted as an object path or as a plain string; any other type that
            // gives no text leaves the path empty, which counts as a failure below even when the
            // response is 0.
            const QVariant session = results.value(QStringLiteral("session_handle"));
            const QString path =
                session.canConvert<QDBusObjectPath>() && session.userType() == qMetaTypeId<QDBusObjectPath>()
                ? session.value<QDBusObjectPath>().path()
                : session.toString();
            if (response != 0 || path.isEmpty()) {
                GiveUp(results.value(QStringLiteral("error"), QStringLiteral("no session (response %1)").arg(response))
                           .toString());
                return;
            }
            FSession = QDBusObjectPath(path);
            if (FId != 0)
                BindShortcuts();
        });
}

void TPortalHotKey::BindShortcuts()
{
    // The trigger is only a preference; the key the desktop chose comes back in the answer as
    // "trigger_description".
    const QList<TPortalShortcut> shortcuts{
        {kShortcutId,
         {{QStringLiteral("description"), FDescription}, {QStringLiteral("preferred_trigger"), FTrigger}}}};
    Ask(kShortcutsInterface, QStringLiteral("BindShortcuts"),
        {QVariant::fromValue(FSession), QVariant::fromValue(shortcuts), QString()}, {},
        [this](uint response, const QVariantMap &results) {
            if (response != 0) {
                // An "error" entry put there by TPortalRequest::Fail wins over the defaults.
                // Response 1 is the portal's code for a request the user cancelled.
                GiveUp(results
                           .value(QStringLiteral("error"),
                                  response == 1 ? QStringLiteral("the binding was refused")
                                                : QStringLiteral("the binding failed"))
                           .toString());
                return;
            }
            // A portal may answer "done" and bind nothing: xdg-desktop-portal
            // without the registry hands its backend an empty program name,
            // and KDE's then returns an empty list. Only the shortcut in the
            // list is bound.
            bool found = false;
            QString trigger;
            // The list arrives still marshalled, and qdbus_cast reads it with the operator above.
            // A missing entry gives an empty list and so ends in GiveUp.
            const auto bound = qdbus_cast<QList<TPortalShortcut>>(results.value(QStringLiteral("shortcuts")));
            for (const TPortalShortcut &shortcut : bound) {
                if (shortcut.Id != kShortcutId)
                    continue;
                found = true;
                trigger = shortcut.Properties.value(QStringLiteral("trigger_description")).toString();
            }
            if (!found) {
                GiveUp(QStringLiteral("the portal answered without the shortcut"));
                return;
            }
            qCInfo(lcPlatform, "the desktop bound the hotkey \"%s\"%s", qUtf8Printable(FDescription),
                   trigger.isEmpty() ? "" : qUtf8Printable(QStringLiteral(" to %1").arg(trigger)));
        });
}

// Callers leave out the options, which go last in the argument list, and must not set
// "handle_token" themselves, as it is overwritten here.
void TPortalHotKey::Ask(const QString &interface, const QString &method, QList<QVariant> arguments, QVariantMap options,
                        std::function<void(uint, const QVariantMap &)> answered)
{
    // The Request's path follows from the token, so that its Response is
    // listened for before the call can bring it.
    const QString token = NextToken();
    options.insert(QStringLiteral("handle_token"), token);
    // The portal builds the path from the caller's unique bus name without its colon and with dots
    // as underscores: ":1.42" with the token "kelvora2" gives
    // /org/freedesktop/portal/desktop/request/1_42/kelvora2.
    QString sender = FBus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    auto *request = new TPortalRequest(FBus, QStringLiteral("%1/request/%2/%3").arg(kPortalPath, sender, token),
                                       std::move(answered), this);
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, interface, method);
    arguments.append(options);
    call.setArguments(arguments);
    // The time-out covers only the method's direct reply. The Response that follows has no limit
    // here, so a user may take any time over a dialog.
    auto *pending = new QDBusPendingCallWatcher(FBus.asyncCall(call, kCallTimeoutMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [request](QDBusPendingCallWatcher *watcher) {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        // A good reply only names the Request, whose path is already known, so just the error
        // matters.
        if (reply.isError())
            request->Fail(reply.error().message());
    });
}

// Logs the first failure of a registration; Register clears the flag for the next one. FId stays
// set, so a new Register is refused until Unregister is called.
void TPortalHotKey::GiveUp(const QString &why)
{
    if (FGaveUp)
        return;
    FGaveUp = true;
    qCInfo(lcPlatform, "no global hotkey through the desktop's portal (%s): the tray icon and the menu show the window",
           qUtf8Printable(why));
}

QString TPortalHotKey::NextToken()
{
    // The counter is not reset by Unregister, so a later registration's request paths differ from
    // those of earlier ones.
    return QStringLiteral("kelvora%1").arg(++FTokens);
}

// Activated(o session_handle, s shortcut_id, t timestamp, a{sv} options).
void TPortalHotKey::ShortcutActivated(const QDBusMessage &message)
{
    // The subscription covers the portal's whole shortcuts interface, so the session and the
    // shortcut's id are both checked. The timestamp and the options are not used.
    const QList<QVariant> arguments = message.arguments();
    if (FId == 0 || arguments.size() < 2 || arguments.at(0).value<QDBusObjectPath>() != FSession
        || arguments.at(1).toString() != kShortcutId)
        return;
    qCDebug(lcPlatform, "hotkey activated through the portal");
    if (FActivated)
        FActivated(FId);
}

} // namespace kelvora

#include "PortalHotKey.moc"
