/*
 * Each poll opens a fresh local socket, sends the fixed read request and gathers bytes until the
 * peer closes; that close, not a length, marks the end of the answer. Finish then parses the bytes
 * and emits Answered, while Fail drops the socket and emits Unavailable. A non-null FSocket means
 * a request is under way, so both reset it to null before they emit. ReadNow cancels such a
 * request and blocks on a socket of its own.
 */
#include "platform/system/AppdClient.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAppdClient, "kelvora.appdclient")

namespace kelvora {

namespace {

// An answer holds at most a few thousand rows of a user.
constexpr qsizetype MaxAnswerBytes = 4 * 1024 * 1024;

} // namespace

QString TAppdClient::DefaultSocketPath()
{
    const QString path = qEnvironmentVariable("KELVORA_APPD_SOCKET");
    return path.isEmpty() ? QStringLiteral("/run/kelvora/appd.sock") : path;
}

TAppdClient::TAppdClient(QString socketPath, QObject *parent)
    : QObject(parent)
    , FSocketPath(std::move(socketPath))
{
    connect(&FTimer, &QTimer::timeout, this, &TAppdClient::Poll);
}

void TAppdClient::Start(int intervalMs)
{
    FTimer.start(intervalMs);
    Poll();
}

void TAppdClient::Poll()
{
    // With an interval of 1000 ms, an answer that takes 2500 ms makes the ticks at 1000 and 2000
    // return here, and the one at 3000 asks again.
    if (FSocket)
        return;
    FReceived.clear();
    FSocket = new QLocalSocket(this);
    connect(FSocket, &QLocalSocket::connected, this,
            [this] { FSocket->write(appd::ReadRequest.data(), qint64(appd::ReadRequest.size())); });
    connect(FSocket, &QLocalSocket::readyRead, this, [this] {
        FReceived += FSocket->readAll();
        if (FReceived.size() > MaxAnswerBytes)
            Fail(QStringLiteral("the answer is too long"));
    });
    connect(FSocket, &QLocalSocket::disconnected, this, &TAppdClient::Finish);
    connect(FSocket, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError error) {
        if (error == QLocalSocket::PeerClosedError)
            return; // the end of the answer: disconnected follows
        Fail(FSocket->errorString());
    });
    FSocket->connectToServer(FSocketPath);
}

bool TAppdClient::ReadNow(int timeoutMs)
{
    if (FSocket) {
        FSocket->disconnect(this);
        FSocket->abort();
        FSocket->deleteLater();
        FSocket = nullptr;
    }
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(FSocketPath);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return false;
    socket.write(appd::ReadRequest.data(), qint64(appd::ReadRequest.size()));
    QByteArray received;
    while (socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired()) {
        if (socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            received += socket.readAll();
        if (received.size() > MaxAnswerBytes)
            return false;
    }
    received += socket.readAll();
    const std::optional<appd::TAnswer> answer =
        appd::ParseAnswer(std::string_view(received.constData(), size_t(received.size())));
    // Failure is told by the return value alone: no Unavailable is emitted and FAvailable stays as
    // it was.
    if (!answer)
        return false;
    FAvailable = true;
    emit Answered(*answer);
    return true;
}

void TAppdClient::Finish()
{
    if (!FSocket)
        return;
    FReceived += FSocket->readAll();
    const std::optional<appd::TAnswer> answer =
        appd::ParseAnswer(std::string_view(FReceived.constData(), size_t(FReceived.size())));
    FSocket->deleteLater();
    FSocket = nullptr;
    if (!answer) {
        Fail(QStringLiteral("the service's answer cannot be read"));
        return;
    }
    // Logged only on the change to available, as Fail warns only on the change back, so a service
    // that stays away does not fill the log at every tick.
    if (!FAvailable)
        qCInfo(lcAppdClient, "per-application counts from %s", qPrintable(FSocketPath));
    FAvailable = true;
    emit Answered(*answer);
}

void TAppdClient::Fail(const QString &reason)
{
    if (FSocket) {
        // The signals are cut first because abort can emit disconnected, which would run Finish
        // from here. deleteLater is needed because Fail can run inside one of the socket's own
        // signals.
        FSocket->disconnect(this);
        FSocket->abort();
        FSocket->deleteLater();
        FSocket = nullptr;
    }
    if (FAvailable)
        qCWarning(lcAppdClient, "%s: %s", qPrintable(FSocketPath), qPrintable(reason));
    FAvailable = false;
    emit Unavailable(reason);
}

} // namespace kelvora
