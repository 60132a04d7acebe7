#pragma once
// One running program per user and display. The first start listens on a
// local socket named after both; a later start connects, asks the running
// one to show its window, and ends. A start that the desktop gave an
// activation token (XDG_ACTIVATION_TOKEN on Wayland) hands it on with the
// request: the compositor focuses a window only for a token. Two programs on one display would put up
// two tray icons and save over each other's database.
//
// A socket file that a crashed run left behind accepts no connection: the
// next start removes it and listens in its place. Starts at the same moment
// take turns through a lock file beside the socket.

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace kelvora {

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    // serverPath: the socket's full path; its folder must exist.
    explicit TSingleInstance(QString serverPath, QObject *parent = nullptr);
    ~TSingleInstance() override;

    // The display a start belongs to, for the Qt platform it runs on: the X11
    // display without its screen number (":0.1" is ":0"), or the Wayland one.
    static QString DisplayName(const QString &platformName, const QString &x11Display, const QString &waylandDisplay);
    // <folder>/kelvora-<uid>-<display>, the display made safe for a file name.
    static QString ServerPathFor(const QString &folder, unsigned uid, const QString &display);
    // The path for this process: its user, the display its QGuiApplication
    // opened, in $XDG_RUNTIME_DIR (private to the user) or else the
    // temporary folder.
    static QString ServerPathForThisSession();

    // True when this process is the program's one run; from now on it
    // listens, and AnotherStart tells of every later start. If the socket
    // cannot be had it runs all the same, having said why on stderr. False
    // when a running instance has taken the request to show itself: this
    // start should end.
    bool Claim();

    const QString &ServerPath() const { return FServerPath; }
    // The token a later start hands to the running one; set before Claim.
    // One that could not travel in the request (a line break, a space) is
    // left out.
    void SetActivationToken(const QString &token) { FActivationToken = token; }
    // How long a start waits for the running one to answer.
    void SetReplyTimeoutMs(int ms) { FReplyTimeoutMs = ms; }

signals:
    // A later start asked for the window, with its activation token or none.
    void AnotherStart(const QString &activationToken);

private:
    enum class TAskResult { Answered, NoInstance, Gone, Silent };
    TAskResult AskRunningInstance() const;
    bool Listen();
    void Accept();
    void Serve(QLocalSocket *socket);

    QString FServerPath;
    QString FActivationToken;
    QLocalServer *FServer = nullptr;
    int FReplyTimeoutMs = 5000;
};

} // namespace kelvora
