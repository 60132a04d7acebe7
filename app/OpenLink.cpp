#include "OpenLink.h"

#include "ErrorReport.h"
#include "Shell.h"

namespace kelvora {

bool OpenLink(IShell &shell, IMessageBoxes &boxes, QWidget *owner, const QString &target)
{
    const auto opened = shell.Open(target);
    if (opened)
        return true;
    // The system's reason ("no program opens it") adds nothing the user can
    // act on; the link itself does. The log keeps the reason.
    TellError(boxes, owner, QMessageBox::Warning, QStringLiteral("Внимание!"),
              QStringLiteral("Не удалось открыть ссылку. Откройте её вручную:\n") + target,
              QString::fromStdString(opened.Error().Text()));
    return false;
}

} // namespace kelvora
