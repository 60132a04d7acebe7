#include "platform/desktop/DesktopShell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace kelvora {

namespace {

TOsError NotOpened(const QUrl &url, const std::string &reason)
{
    return TOsError{0, "Cannot open " + url.toString().toStdString(), reason};
}

// The launcher's last line on stderr, which names what it missed, or its status.
std::string LauncherReason(QProcess &process, int exitCode, QProcess::ExitStatus status)
{
    const QList<QByteArray> lines = process.readAllStandardError().trimmed().split('\n');
    const QByteArray last = lines.isEmpty() ? QByteArray() : lines.last().trimmed();
    if (!last.isEmpty())
        return last.toStdString();
    if (status == QProcess::CrashExit)
        return "xdg-open ended abnormally";
    return "xdg-open exited with status " + std::to_string(exitCode);
}

} // namespace

void TDesktopShell::Open(const QString &target, TOpened opened)
{
    // A plain path is a local file; anything with a scheme is passed as is.
    const QUrl url = QFileInfo(target).isAbsolute() ? QUrl::fromLocalFile(target) : QUrl(target);
    const QString launcher = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!launcher.isEmpty()) {
        // No parent: the process must outlive a closed window, and deleting
        // a running QProcess would kill the browser it waits for.
        auto *process = new QProcess;
        process->setProgram(launcher);
        process->setArguments({QString::fromLatin1(url.toEncoded())});
        process->setStandardOutputFile(QProcess::nullDevice());
        process->start();
        if (process->waitForStarted()) {
            // Called once: by the launcher's end or by the watch's, whichever
            // comes first; the process object goes when the launcher ends.
            auto pending = std::make_shared<TOpened>(std::move(opened));
            const auto tell = [pending](const TResult<> &outcome) {
                if (*pending)
                    std::exchange(*pending, nullptr)(outcome);
            };
            QTimer::singleShot(WatchMs, process, [tell] { tell({}); });
            QObject::connect(process, &QProcess::finished, process,
                             [process, url, tell](int exitCode, QProcess::ExitStatus status) {
                                 if (status == QProcess::NormalExit && exitCode == 0)
                                     tell({});
                                 else
                                     tell(NotOpened(url, LauncherReason(*process, exitCode, status)));
                                 process->deleteLater();
                             });
            return;
        }
        // There but not runnable (a broken interpreter line): Qt's fallbacks.
        delete process;
    }
    // Qt says only whether it could start a handler, not why not.
    if (!QDesktopServices::openUrl(url)) {
        opened(NotOpened(url, "no program on this desktop opens it"));
        return;
    }
    opened({});
}

} // namespace kelvora
