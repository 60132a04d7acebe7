#include "platform/desktop/SingleInstance.h"

#include "platform/interfaces/LogAreas.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <algorithm>

#include <unistd.h>

namespace kelvora {

namespace {

// What a later start says ("show", or "show TOKEN"), and what the running
// one answers once it has taken the request. Without the answer a start
// could not tell a running instance from one that is just ending and will
// never show anything.
constexpr char kShowRequest[] = "show";
constexpr char kShown[] = "ok\n";
// Tokens are short (a compositor's serial or a UUID); a longer line is no
// request of ours.
constexpr qint64 kLongestRequest = 1024;

bool TokenTravels(const QString &token)
{
    if (token.isEmpty() || token.size() > kLongestRequest / 2)
        return false;
    return std::all_of(token.begin(), token.end(), [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; });
}

// A run that is ending while a start asks lets the connection drop; the next
// try finds its socket gone.
constexpr int kAttempts = 3;

void Warn(const QString &text)
{
    qCWarning(lcPlatform, "%s", qUtf8Printable(text));
}

QString LockErrorText(QLockFile::LockError error)
{
    switch (error) {
    case QLockFile::LockFailedError:
        return QStringLiteral("another start held it too long");
    case QLockFile::PermissionError:
        return QStringLiteral("Permission denied");
    default:
        return QStringLiteral("the lock file cannot be made");
    }
}

} // namespace

TSingleInstance::TSingleInstance(QString serverPath, QObject *parent)
    : QObject(parent)
    , FServerPath(std::move(serverPath))
{}

// The server's destruction closes it, which removes the socket file.
TSingleInstance::~TSingleInstance() = default;

QString TSingleInstance::DisplayName(const QString &platformName, const QString &x11Display,
                                     const QString &waylandDisplay)
{
    if (platformName == QLatin1String("xcb")) {
        // host:display.screen: the screens of one display share its tray.
        QString display = x11Display;
        const qsizetype colon = display.lastIndexOf(QLatin1Char(':'));
        const qsizetype dot = display.indexOf(QLatin1Char('.'), colon + 1);
        if (colon >= 0 && dot > colon)
            display.truncate(dot);
        return display;
    }
    if (platformName.startsWith(QLatin1String("wayland")))
        return waylandDisplay.isEmpty() ? QStringLiteral("wayland-0") : waylandDisplay;
    // offscreen, vnc and the like: one "display" per platform.
    return platformName;
}

QString TSingleInstance::ServerPathFor(const QString &folder, unsigned uid, const QString &display)
{
    QString safe = display;
    for (QChar &c : safe) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || c == QLatin1Char('.') || c == QLatin1Char(':') || c == QLatin1Char('-');
        if (!plain)
            c = QLatin1Char('_');
    }
    return QDir(folder).filePath(QStringLiteral("kelvora-%1-%2").arg(uid).arg(safe));
}

QString TSingleInstance::ServerPathForThisSession()
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::tempPath();
    const QString display = DisplayName(QGuiApplication::platformName(), qEnvironmentVariable("DISPLAY"),
                                        qEnvironmentVariable("WAYLAND_DISPLAY"));
    return ServerPathFor(folder, ::getuid(), display);
}

bool TSingleInstance::Claim()
{
    // Held only while deciding, so that of two starts at once one listens
    // and the other finds it. Without the lock (an unwritable folder) the
    // start decides alone.
    QLockFile lock(FServerPath + QStringLiteral(".lock"));
    if (!lock.tryLock(2 * FReplyTimeoutMs))
        Warn(QStringLiteral("cannot lock %1: %2; deciding without it")
                 .arg(lock.fileName(), LockErrorText(lock.error())));

    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        switch (AskRunningInstance()) {
        case TAskResult::Answered:
            return false;
        case TAskResult::Silent:
            // Busy or hung: a second run would only save over its database.
            Warn(QStringLiteral("another copy is running on this display but does not answer"));
            return false;
        case TAskResult::Gone:
            continue;
        case TAskResult::NoInstance:
            break;
        }
        break;
    }
    // No one answered: this start is the run, even if a copy that kept
    // ending while asked still holds the socket.
    if (!Listen())
        Warn(QStringLiteral("running without the check for another copy"));
    return true;
}

TSingleInstance::TAskResult TSingleInstance::AskRunningInstance() const
{
    QLocalSocket socket;
    socket.connectToServer(FServerPath);
    // No file, or a file nobody listens on: the connection fails at once.
    if (!socket.waitForConnected(FReplyTimeoutMs))
        return TAskResult::NoInstance;
    QByteArray request(kShowRequest);
    if (TokenTravels(FActivationToken))
        request += ' ' + FActivationToken.toLatin1();
    socket.write(request + '\n');
    const QDeadlineTimer deadline(FReplyTimeoutMs);
    while (!socket.canReadLine()) {
        if (socket.state() != QLocalSocket::ConnectedState)
            return TAskResult::Gone;
        if (!socket.waitForReadyRead(int(deadline.remainingTime())) && socket.state() == QLocalSocket::ConnectedState
            && deadline.hasExpired())
            return TAskResult::Silent;
    }
    return socket.readLine() == kShown ? TAskResult::Answered : TAskResult::Silent;
}

bool TSingleInstance::Listen()
{
    FServer = new QLocalServer(this);
    bool listening = FServer->listen(FServerPath);
    if (!listening && FServer->serverError() == QAbstractSocket::AddressInUseError) {
        // The file is there but nobody answered on it: a run that crashed
        // left it.
        QLocalServer::removeServer(FServerPath);
        listening = FServer->listen(FServerPath);
    }
    if (!listening) {
        Warn(QStringLiteral("cannot listen on %1: %2").arg(FServerPath, FServer->errorString()));
        delete FServer;
        FServer = nullptr;
        return false;
    }
    connect(FServer, &QLocalServer::newConnection, this, &TSingleInstance::Accept);
    return true;
}

void TSingleInstance::Accept()
{
    while (QLocalSocket *socket = FServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Serve(socket); });
        Serve(socket); // the request may have come with the connection
    }
}

void TSingleInstance::Serve(QLocalSocket *socket)
{
    if (socket->state() != QLocalSocket::ConnectedState)
        return;
    if (socket->canReadLine()) {
        const QByteArray request = socket->readLine().chopped(1);
        const qsizetype space = request.indexOf(' ');
        const QByteArray verb = space < 0 ? request : request.first(space);
        if (verb == kShowRequest) {
            const QString token = space < 0 ? QString() : QString::fromLatin1(request.sliced(space + 1));
            // Answer first: the start that asked may end at once.
            socket->write(kShown);
            socket->flush();
            emit AnotherStart(TokenTravels(token) ? token : QString());
        }
        socket->disconnectFromServer();
    } else if (socket->bytesAvailable() > kLongestRequest) {
        socket->abort();
    }
}

} // namespace kelvora
