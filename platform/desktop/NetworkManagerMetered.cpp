/*
 * Turns a link name into a metered mark on its saved connection by a chain of D-Bus calls, each
 * started from the reply to the one before: link to device, device to active connection, that to
 * its saved settings, then write and reapply. Every step goes through one helper that either hands
 * the reply on or ends the chain through the caller's handler with an error text. The object keeps
 * only the bus between steps; link, device and handler travel in the lambdas, so several chains
 * can run side by side.
 */
#include "platform/desktop/NetworkManagerMetered.h"

#include "platform/desktop/tray/DBusTypeRegistration.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace kelvora {

namespace {

// The root object's interface has the same name as the service, so MarkMetered passes kService for
// both.
const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kDevice = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString kActive = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kSettingsConnection = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// The reply to Get carries its value inside a variant, which is why PathOf unwraps it twice.
QDBusMessage PropertyGet(const QString &path, const QString &interface, const QString &name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, path, kProperties, QStringLiteral("Get"));
    call << interface << name;
    return call;
}

// The object path in a property's reply; empty for "/" (none).
QString PathOf(const QDBusMessage &reply)
{
    if (reply.arguments().isEmpty())
        return {};
    const QString path = reply.arguments().first().value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
    return path == QLatin1String("/") ? QString() : path;
}

} // namespace

TNetworkManagerMetered::TNetworkManagerMetered(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , FBus(std::move(bus))
{
    // A QVariant holding this map can be marshalled only once Qt D-Bus knows the type, so this
    // comes before any call that sends settings.
    RegisterDBusTypesOnce<TNmConnectionSettings>();
}

// Runs either next or done, not both. The watcher is a child of this object, which is also the
// connection's context, so destroying the object first means neither runs.
void TNetworkManagerMetered::Call(const QDBusMessage &call, std::function<void(const QDBusMessage &)> next,
                                  const TDone &done)
{
    // Here done runs before Call returns, not from the event loop. The check is repeated for each
    // step of the chain, as the bus may drop between two of them.
    if (!FBus.isConnected()) {
        done(QStringLiteral("нет системной шины D-Bus: ") + FBus.lastError().message());
        return;
    }
    auto *watcher = new QDBusPendingCallWatcher(FBus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [watcher, next = std::move(next), done](QDBusPendingCallWatcher *) {
                // The watcher is still emitting its signal, so it is left for the event loop to
                // delete; its reply can be read until then.
                watcher->deleteLater();
                const QDBusMessage reply = watcher->reply();
                if (reply.type() == QDBusMessage::ErrorMessage) {
                    done(reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
                             ? QStringLiteral("NetworkManager не запущен")
                             : QStringLiteral("NetworkManager: ") + reply.errorMessage());
                    return;
                }
                next(reply);
            });
}

void TNetworkManagerMetered::MarkMetered(const QString &link, const TDone &done)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("GetDeviceByIpIface"));
    call << link;
    Call(
        call,
        [this, link, done](const QDBusMessage &reply) {
            // value(0) gives an invalid QVariant for a reply with no arguments, and so an empty
            // path, where first() would need an argument to be there.
            const QString device = reply.arguments().value(0).value<QDBusObjectPath>().path();
            WithActiveConnection(link, device, done);
        },
        done);
}

void TNetworkManagerMetered::WithActiveConnection(const QString &link, const QString &device, const TDone &done)
{
    Call(
        PropertyGet(device, kDevice, QStringLiteral("ActiveConnection")),
        [this, link, device, done](const QDBusMessage &reply) {
            const QString active = PathOf(reply);
            if (active.isEmpty()) {
                done(QStringLiteral("у %1 нет активного подключения NetworkManager").arg(link));
                return;
            }
            // The active connection is only the running instance; its Connection property leads to
            // the saved settings object, which is what gets changed.
            Call(
                PropertyGet(active, kActive, QStringLiteral("Connection")),
                [this, device, done](const QDBusMessage &settingsPath) {
                    WithSettings(device, PathOf(settingsPath), done);
                },
                done);
        },
        done);
}

// Update2 replaces the whole of the saved settings, so they are read, changed in one place and
// sent back complete. Sending the mark alone would drop the rest.
void TNetworkManagerMetered::WithSettings(const QString &device, const QString &connection, const TDone &done)
{
    Call(
        QDBusMessage::createMethodCall(kService, connection, kSettingsConnection, QStringLiteral("GetSettings")),
        [this, device, connection, done](const QDBusMessage &reply) {
            TNmConnectionSettings settings = qdbus_cast<TNmConnectionSettings>(reply.arguments().value(0));
            // A reference, so that the insert below changes settings itself; operator[] adds an
            // empty group if there is none. A missing "metered" then reads as 0, which is not
            // MeteredYes, and the mark is written.
            QVariantMap &general = settings[QStringLiteral("connection")];
            if (general.value(QStringLiteral("metered")).toInt() == MeteredYes) {
                done({});
                return;
            }
            general.insert(QStringLiteral("metered"), QVariant::fromValue(int32_t(MeteredYes)));
            // The settings as they were, the mark added; secrets are not
            // among them, and NetworkManager keeps those it has.
            QDBusMessage update =
                QDBusMessage::createMethodCall(kService, connection, kSettingsConnection, QStringLiteral("Update2"));
            // The casts fix the D-Bus signature as a{sa{sv}}, u, a{sv}; a plain 0 would go out as
            // a signed int and not match the method.
            update << QVariant::fromValue(settings) << uint32_t(0) << QVariantMap();
            Call(
                update,
                [this, device, done](const QDBusMessage &) {
                    // The device takes the mark now, not at the next
                    // activation; the saved mark stands either way.
                    QDBusMessage reapply =
                        QDBusMessage::createMethodCall(kService, device, kDevice, QStringLiteral("Reapply"));
                    reapply << QVariant::fromValue(TNmConnectionSettings()) << quint64(0) << uint32_t(0);
                    // Both handlers report success: by now Update2 has gone through, so a refused
                    // Reapply does not count as a failure to mark.
                    Call(
                        reapply, [done](const QDBusMessage &) { done({}); }, [done](const QString &) { done({}); });
                },
                done);
        },
        done);
}

} // namespace kelvora
