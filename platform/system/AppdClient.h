#pragma once
// The client of kelvora-appd: once a second it asks the service for the
// caller's own per-application counts, over the service's Unix socket,
// without blocking the event loop. A service that is not running, or that
// answers something else, is "unavailable" with the reason.

#include "appd/AppdProtocol.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class QLocalSocket;

namespace kelvora {

class TAppdClient : public QObject {
    Q_OBJECT
public:
    // KELVORA_APPD_SOCKET names another socket, for the tests.
    static QString DefaultSocketPath();

    explicit TAppdClient(QString socketPath = DefaultSocketPath(), QObject *parent = nullptr);

    // Asks now and then every interval.
    void Start(int intervalMs = 1000);
    // One request, unless one is on its way.
    void Poll();
    bool Available() const { return FAvailable; }
    // One request at once, waiting at most timeoutMs for the answer, which
    // comes as Answered before it returns: for the program's end, whose
    // last save must hold what was counted until then.
    bool ReadNow(int timeoutMs);

signals:
    void Answered(const kelvora::appd::TAnswer &answer);
    void Unavailable(const QString &reason);

private:
    void Finish();
    void Fail(const QString &reason);

    QString FSocketPath;
    QTimer FTimer;
    QLocalSocket *FSocket = nullptr;
    QByteArray FReceived;
    bool FAvailable = false;
};

} // namespace kelvora
