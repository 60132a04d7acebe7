#pragma once
// Marks the NetworkManager connection active on a link as metered
// (connection.metered = yes), as a user would in its settings: updaters and
// other programs read it and hold back their downloads. Over the system bus
// (any bus given, for the tests): the link's device, its active connection,
// that connection's settings written back with the mark, and the device
// asked to take them at once. All calls are asynchronous; the answer comes
// once, with an empty text when the mark is set (or already was), else why
// not: NetworkManager's own error text, or that it does not run.

#include <QDBusConnection>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace kelvora {

// NetworkManager's settings of a connection: a{sa{sv}}.
using TNmConnectionSettings = QMap<QString, QVariantMap>;

class TNetworkManagerMetered : public QObject {
    Q_OBJECT
public:
    explicit TNetworkManagerMetered(QDBusConnection bus, QObject *parent = nullptr);

    using TDone = std::function<void(const QString &error)>;
    void MarkMetered(const QString &link, const TDone &done);

    // NetworkManager's NM_METERED_YES.
    static constexpr int MeteredYes = 1;

private:
    // The call, and then next with its reply, or done with its error.
    void Call(const QDBusMessage &call, std::function<void(const QDBusMessage &)> next, const TDone &done);
    void WithActiveConnection(const QString &link, const QString &device, const TDone &done);
    void WithSettings(const QString &device, const QString &connection, const TDone &done);

    QDBusConnection FBus;
};

} // namespace kelvora

Q_DECLARE_METATYPE(kelvora::TNmConnectionSettings)
