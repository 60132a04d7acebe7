#include "app/commands/UpdateCheck.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>

namespace kelvora {

TUpdateVerdict JudgeUpdateReply(const TUpdateReply &reply, int buildNumber)
{
    if (!reply.Ok)
        return TUpdateVerdict::Failed;
    QByteArray text = reply.Body;
    // A file saved by some editors starts with a byte-order mark.
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    text = text.trimmed();
    if (text.isEmpty())
        return TUpdateVerdict::NoAnswer;
    const bool digitsOnly = std::all_of(text.cbegin(), text.cend(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digitsOnly)
        return TUpdateVerdict::Failed;
    // Equality, not order: a lower number on the server offers that build too.
    return text == QByteArray::number(buildNumber) ? TUpdateVerdict::UpToDate : TUpdateVerdict::NewBuild;
}

TUpdateCheck::TUpdateCheck(QObject *parent)
    : QObject(parent)
    , FManager(new QNetworkAccessManager(this))
    , FTimer(new QTimer(this))
{
    // The request goes straight to the server, never through a proxy.
    FManager->setProxy(QNetworkProxy::NoProxy);
    FTimer->setSingleShot(true);
    connect(FTimer, &QTimer::timeout, this, &TUpdateCheck::TimeoutElapsed);
}

TUpdateCheck::~TUpdateCheck()
{
    // Nobody waits for the answer any more: drop it without a word.
    if (FReply) {
        FReply->disconnect(this);
        FReply->abort();
    }
}

void TUpdateCheck::SetTimeout(int milliseconds)
{
    FTimeoutMs = milliseconds > 0 ? milliseconds : DefaultTimeoutMs;
}

bool TUpdateCheck::Start(const QUrl &url)
{
    if (IsRunning())
        return false;
    FBody.clear();
    FAbortReason.clear();

    QNetworkRequest request(url);
    request.setRawHeader("Accept", "text/html, */*");
    request.setRawHeader("User-Agent", "Mozilla/3.0 (compatible; Indy Library)");
    FReply = FManager->get(request);
    // Keep the socket from filling memory while the body is read in small steps.
    FReply->setReadBufferSize(MaxBodyBytes + 1);
    connect(FReply, &QNetworkReply::metaDataChanged, this, &TUpdateCheck::ReplyMetaDataChanged);
    connect(FReply, &QNetworkReply::readyRead, this, &TUpdateCheck::ReplyReadyRead);
    connect(FReply, &QNetworkReply::finished, this, &TUpdateCheck::ReplyFinished);
    FTimer->start(FTimeoutMs);
    return true;
}

void TUpdateCheck::ReplyMetaDataChanged()
{
    if (!FReply)
        return;
    bool known = false;
    const qint64 length = FReply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    if (known && length > MaxBodyBytes)
        Abort(QStringLiteral("reply of %1 bytes is too long").arg(length));
}

void TUpdateCheck::ReplyReadyRead()
{
    if (!FReply)
        return;
    FBody += FReply->read(MaxBodyBytes + 1 - FBody.size());
    if (FBody.size() > MaxBodyBytes)
        Abort(QStringLiteral("reply is longer than %1 bytes").arg(MaxBodyBytes));
}

void TUpdateCheck::TimeoutElapsed()
{
    Abort(QStringLiteral("no reply within %1 ms").arg(FTimeoutMs));
}

void TUpdateCheck::Abort(const QString &reason)
{
    if (!FReply)
        return;
    FAbortReason = reason;
    // Emits finished, which reports the reason.
    FReply->abort();
}

void TUpdateCheck::ReplyFinished()
{
    QNetworkReply *reply = FReply;
    if (!reply)
        return;
    if (FAbortReason.isEmpty()) {
        // What came with the end of the reply.
        FBody += reply->read(MaxBodyBytes + 1 - FBody.size());
        if (FBody.size() > MaxBodyBytes)
            FAbortReason = QStringLiteral("reply is longer than %1 bytes").arg(MaxBodyBytes);
    }
    FTimer->stop();
    FReply = nullptr;
    reply->disconnect(this);
    reply->deleteLater();

    TUpdateReply result;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!FAbortReason.isEmpty()) {
        result.Error = FAbortReason;
    } else if (reply->error() != QNetworkReply::NoError) {
        result.Error = reply->errorString();
    } else if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
        result.Error = QStringLiteral("HTTP status %1").arg(status.toInt());
    } else {
        result.Ok = true;
        result.Body = FBody;
    }
    FBody.clear();
    // Reported from the event loop, not from inside the network code that is
    // still unwinding: a listener may well open a modal box.
    QMetaObject::invokeMethod(
        this, [this, result] { emit Finished(result); }, Qt::QueuedConnection);
}

} // namespace kelvora
