#include "Shell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace kelvora {

void TDesktopShell::Open(const QString &target)
{
    // A plain path is a local file; anything with a scheme is passed as is.
    const QUrl url = QFileInfo(target).isAbsolute() ? QUrl::fromLocalFile(target) : QUrl(target);
    QDesktopServices::openUrl(url);
}

} // namespace kelvora
