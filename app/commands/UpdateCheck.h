#pragma once
// The update request: one HTTP GET of a short text naming the latest build.
// It runs asynchronously, so the window keeps serving the user, ends after a
// time-out when the server stays silent, and keeps no more than a few
// kilobytes of whatever the server sends.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace kelvora {

struct TUpdateReply {
    bool Ok = false; // the server answered with success and the body fit
    QByteArray Body; // the reply body; empty unless Ok
    QString Error;   // why the request failed; empty when Ok
};

// What the reply means for a program of a given build.
enum class TUpdateVerdict {
    NoAnswer, // empty body: nothing to say
    UpToDate, // the server names this very build
    NewBuild, // the server names another build
    Failed,   // no usable answer: request failed or the body is not a build number
};

// A build number is decimal digits; surrounding white space (a file's final
// line break) does not count. Anything else (an error or login page served
// with a success status) is no answer from the update server.
TUpdateVerdict JudgeUpdateReply(const TUpdateReply &reply, int buildNumber);

class TUpdateCheck : public QObject {
    Q_OBJECT
public:
    // A build number is a few digits; a reply beyond this is not one.
    static constexpr qint64 MaxBodyBytes = 4096;
    static constexpr int DefaultTimeoutMs = 15000;

    explicit TUpdateCheck(QObject *parent = nullptr);
    ~TUpdateCheck() override;

    // Time from the start of a request to giving up on it, whatever the
    // server does meanwhile.
    void SetTimeout(int milliseconds);

    // Starts a GET of url; false (and nothing started) while one is running.
    bool Start(const QUrl &url);
    bool IsRunning() const { return !FReply.isNull(); }

signals:
    // Emitted once per started request, after IsRunning() has turned false.
    void Finished(const kelvora::TUpdateReply &reply);

private:
    void ReplyMetaDataChanged();
    void ReplyReadyRead();
    void ReplyFinished();
    void TimeoutElapsed();
    void Abort(const QString &reason);

    QNetworkAccessManager *FManager = nullptr;
    QTimer *FTimer = nullptr;
    QPointer<QNetworkReply> FReply;
    QByteArray FBody;
    QString FAbortReason;
    int FTimeoutMs = DefaultTimeoutMs;
};

} // namespace kelvora
