#include "DesktopShell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace kelvora {

TResult<> TDesktopShell::Open(const QString &target)
{
    // A plain path is a local file; anything with a scheme is passed as is.
    const QUrl url = QFileInfo(target).isAbsolute() ? QUrl::fromLocalFile(target) : QUrl(target);
    // Qt says only whether it could start a handler (xdg-open or a browser it
    // knows), not why not; nobody waits for the handler itself.
    if (!QDesktopServices::openUrl(url))
        return TOsError{0, "Cannot open " + url.toString().toStdString(), "no program on this desktop opens it"};
    return {};
}

} // namespace kelvora
