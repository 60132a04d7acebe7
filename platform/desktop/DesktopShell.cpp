#include "DesktopShell.h"

#include "PlatformLog.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace kelvora {

void TDesktopShell::Open(const QString &target)
{
    // A plain path is a local file; anything with a scheme is passed as is.
    const QUrl url = QFileInfo(target).isAbsolute() ? QUrl::fromLocalFile(target) : QUrl(target);
    // Nobody waits for the handler: only the log tells that none was found.
    if (!QDesktopServices::openUrl(url))
        qCInfo(lcPlatform, "Nothing opened %s", qUtf8Printable(url.toString()));
}

} // namespace kelvora
