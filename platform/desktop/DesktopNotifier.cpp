#include "platform/desktop/DesktopNotifier.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QTimer>
#include <QVariantMap>

namespace kelvora {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");

QString ReasonOf(const QDBusError &error)
{
    return error.message().isEmpty() ? error.name() : error.name() + QStringLiteral(": ") + error.message();
}

// The image-data hint, (iiibiiay): width, height, bytes a row, alpha,
// bits a sample, samples a pixel, and the rows of RGBA bytes.
QVariant ImageHint(const QImage &image)
{
    QDBusArgument argument;
    argument.beginStructure();
    argument << image.width() << image.height() << static_cast<int>(image.bytesPerLine()) << true << 8 << 4
             << QByteArray(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
    argument.endStructure();
    return QVariant::fromValue(argument);
}

} // namespace

TDesktopNotifier::TDesktopNotifier(const QDBusConnection &bus, int timeoutMs, QObject *parent)
    : TDesktopNotifier([bus] { return bus; }, timeoutMs, parent)
{}

TDesktopNotifier::TDesktopNotifier(std::function<QDBusConnection()> connectBus, int timeoutMs, QObject *parent)
    : QObject(parent)
    , FConnectBus(std::move(connectBus))
    , FTimeoutMs(timeoutMs)
{
    setObjectName(QStringLiteral("DesktopNotifier"));
}

QDBusConnection &TDesktopNotifier::Bus()
{
    if (FBus)
        return *FBus;
    FBus = FConnectBus();
    if (FBus->isConnected()) {
        // Signals of any sender: a server that restarts keeps the name, not
        // its unique address. Ids that are not this run's are ignored; before
        // the first notice there are none.
        FBus->connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                      SLOT(ActionInvoked(uint, QString)));
        FBus->connect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                      SLOT(NotificationClosed(uint, uint)));
        // A server that restarts numbers its notices anew: an id of the old
        // one sent as replaces_id would replace another program's notice.
        FServerWatcher = new QDBusServiceWatcher(kService, *FBus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(FServerWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &TDesktopNotifier::ServerChanged);
    }
    return *FBus;
}

TDesktopNotifier::~TDesktopNotifier() = default;

void TDesktopNotifier::SetActivated(std::function<void(const QString &key)> handler)
{
    FActivated = std::move(handler);
}

void TDesktopNotifier::SetImage(const QImage &image)
{
    // Straight (not premultiplied) alpha, the bytes in R, G, B, A order.
    FImage = image.isNull() ? QImage() : image.convertToFormat(QImage::Format_RGBA8888);
}

void TDesktopNotifier::Send(const TNotice &notice, std::function<void(const QString &reason)> notShown)
{
    const QDBusConnection &bus = Bus();
    if (!bus.isConnected()) {
        // A call on a bus that is not there never finishes: told at once,
        // from the event loop, as a missing server would be.
        const QString reason =
            bus.lastError().isValid() ? ReasonOf(bus.lastError()) : QStringLiteral("no D-Bus session bus");
        if (notShown)
            QTimer::singleShot(0, this, [notShown = std::move(notShown), reason] { notShown(reason); });
        return;
    }
    TPending pending{notice, std::move(notShown)};
    if (FCapabilities == TCapabilities::Known) {
        Notify(std::move(pending));
        return;
    }
    FWaiting.push_back(std::move(pending));
    if (FCapabilities == TCapabilities::Unknown)
        AskCapabilities();
}

void TDesktopNotifier::AskCapabilities()
{
    FCapabilities = TCapabilities::Asking;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    // A bus that is not there answers at once with an error, from the event loop.
    auto *watcher = new QDBusPendingCallWatcher(Bus().asyncCall(call, FTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &TDesktopNotifier::CapabilitiesAnswered);
}

void TDesktopNotifier::CapabilitiesAnswered(QDBusPendingCallWatcher *watcher)
{
    watcher->deleteLater();
    const QDBusPendingReply<QStringList> reply = *watcher;
    std::vector<TPending> waiting;
    waiting.swap(FWaiting);
    if (reply.isError()) {
        // Asked again with the next notice: a server may start later in the
        // session.
        FCapabilities = TCapabilities::Unknown;
        const QString reason = ReasonOf(reply.error());
        for (TPending &pending : waiting)
            if (pending.NotShown)
                pending.NotShown(reason);
        return;
    }
    FCapabilities = TCapabilities::Known;
    FActions = reply.value().contains(QStringLiteral("actions"));
    for (TPending &pending : waiting)
        Notify(std::move(pending));
}

void TDesktopNotifier::Notify(TPending pending)
{
    if (FInFlight.contains(pending.Notice.Key)) {
        // Sent once the server has named the notice this one replaces; a
        // newer one held before it would only have been replaced at once.
        auto key = pending.Notice.Key;
        FHeld.emplace(std::move(key), std::move(pending));
        return;
    }
    FInFlight.insert(pending.Notice.Key);
    const TNotice &notice = pending.Notice;
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(static_cast<uchar>(notice.Urgency)));
    hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(DesktopEntry));
    hints.insert(QStringLiteral("category"), QStringLiteral("network"));
    if (!FImage.isNull())
        hints.insert(QStringLiteral("image-data"), ImageHint(FImage));
    QStringList actions;
    if (FActions)
        actions << kDefaultAction << QStringLiteral("Открыть");
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    call << QStringLiteral("Kelvora") << FShown.value(notice.Key, 0u) << QStringLiteral("kelvora") << notice.Summary
         << notice.Body << actions << hints << -1;
    auto *watcher = new QDBusPendingCallWatcher(Bus().asyncCall(call, FTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, key = notice.Key, notShown = std::move(pending.NotShown), generation = FServerGeneration](
                QDBusPendingCallWatcher *w) { NotifyAnswered(w, key, notShown, generation); });
}

void TDesktopNotifier::NotifyAnswered(QDBusPendingCallWatcher *watcher, const QString &key,
                                      const std::function<void(const QString &)> &notShown, quint64 generation)
{
    watcher->deleteLater();
    FInFlight.remove(key);
    const QDBusPendingReply<uint> reply = *watcher;
    if (!reply.isError() && generation != FServerGeneration) {
        // Shown by a server that has gone since: its id means nothing to
        // the one there now.
    } else if (reply.isError()) {
        // The server may be gone: its capabilities are asked again next time.
        FCapabilities = TCapabilities::Unknown;
        if (notShown)
            notShown(ReasonOf(reply.error()));
    } else {
        const uint id = reply.value();
        const uint previous = FShown.value(key, 0u);
        if (previous != 0 && previous != id)
            FKeyOf.remove(previous);
        FShown.insert(key, id);
        FKeyOf.insert(id, key);
    }
    const auto held = FHeld.find(key);
    if (held != FHeld.end()) {
        TPending next = std::move(*held);
        FHeld.erase(held);
        Send(next.Notice, std::move(next.NotShown));
    }
}

void TDesktopNotifier::ServerChanged()
{
    ++FServerGeneration;
    FShown.clear();
    FKeyOf.clear();
    // The new server may take other hints and actions.
    if (FCapabilities == TCapabilities::Known)
        FCapabilities = TCapabilities::Unknown;
}

void TDesktopNotifier::ActionInvoked(uint id, const QString &actionKey)
{
    const auto found = FKeyOf.constFind(id);
    if (found == FKeyOf.cend() || actionKey != kDefaultAction || !FActivated)
        return;
    FActivated(*found);
}

void TDesktopNotifier::NotificationClosed(uint id, uint)
{
    // A closed notice is replaced by none: the next one of its key is new.
    // Its key stays known: a server may tell of the click after the close.
    const auto found = FKeyOf.constFind(id);
    if (found != FKeyOf.cend() && FShown.value(*found) == id)
        FShown.remove(*found);
}

} // namespace kelvora
