#pragma once
// Notices through org.freedesktop.Notifications. Every call is asynchronous:
// a server that is missing, slow or stuck never holds up the caller, and a
// notice it did not take goes to the caller's handler once the bus says so or
// the call times out.

#include "platform/interfaces/Notifier.h"

#include <QDBusConnection>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

namespace kelvora {

class TDesktopNotifier final : public QObject, public INotifier {
    Q_OBJECT
public:
    // bus: the session bus in the program; a test's private one. timeoutMs:
    // how long a call may go unanswered before the notice counts as not
    // shown.
    explicit TDesktopNotifier(const QDBusConnection &bus, int timeoutMs = 5000, QObject *parent = nullptr);
    // connectBus gives the bus when the first notice comes: a run that never
    // sends one never connects, and Qt's D-Bus thread is not started for it.
    explicit TDesktopNotifier(std::function<QDBusConnection()> connectBus, int timeoutMs = 5000,
                              QObject *parent = nullptr);
    ~TDesktopNotifier() override;

    void Send(const TNotice &notice, std::function<void(const QString &reason)> notShown) override;
    void SetActivated(std::function<void(const QString &key)> handler) override;
    // The picture every notice carries as its image-data hint. The icon's
    // name alone ("kelvora") is found only where the program is installed
    // in the icon theme; a portable copy or one run from its build tree
    // would show a server's placeholder. Null: the name alone.
    void SetImage(const QImage &image);

    // The desktop-entry hint: the installed desktop file's name without
    // ".desktop", by which a server finds the program's name, icon and
    // notification settings.
    static constexpr const char *DesktopEntry = "Kelvora";

private Q_SLOTS:
    // The server's signals, connected by name.
    void ActionInvoked(uint id, const QString &actionKey);
    void NotificationClosed(uint id, uint reason);
    // Another server has the name: its ids are not the old one's.
    void ServerChanged();

private:
    struct TPending {
        TNotice Notice;
        std::function<void(const QString &)> NotShown;
    };
    enum class TCapabilities { Unknown, Asking, Known };

    // The bus, connected to at the first call, with the server's signals.
    QDBusConnection &Bus();
    void AskCapabilities();
    void CapabilitiesAnswered(QDBusPendingCallWatcher *watcher);
    void Notify(TPending pending);
    void NotifyAnswered(QDBusPendingCallWatcher *watcher, const QString &key,
                        const std::function<void(const QString &)> &notShown, quint64 generation);

    std::function<QDBusConnection()> FConnectBus;
    std::optional<QDBusConnection> FBus;
    int FTimeoutMs;
    TCapabilities FCapabilities = TCapabilities::Unknown;
    bool FActions = false; // the server lists "actions"
    // Notices sent while the capabilities are asked for go out after the answer.
    std::vector<TPending> FWaiting;
    // Keys whose notice the server has not answered yet, and the newest
    // notice of such a key, held until the answer gives the id it replaces.
    QSet<QString> FInFlight;
    QHash<QString, TPending> FHeld;
    QHash<QString, uint> FShown; // key -> the server's id of its last notice
    QHash<uint, QString> FKeyOf; // the server's id -> key, for every notice of the run
    // Tells when the name changes owner.
    QDBusServiceWatcher *FServerWatcher = nullptr;
    quint64 FServerGeneration = 0; // counts the servers seen, so an answer of a gone one is left aside
    std::function<void(const QString &)> FActivated;
    QImage FImage; // RGBA, 8 bits a channel, as the hint carries it
};

} // namespace kelvora
