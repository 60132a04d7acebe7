#include "OpenLink.h"

#include "MessageBoxes.h"
#include "Shell.h"

namespace kelvora {

bool OpenLink(IShell &shell, IMessageBoxes &boxes, QWidget *owner, const QString &target)
{
    if (shell.Open(target))
        return true;
    // The system's reason ("no program opens it") adds nothing the user can
    // act on; the link itself does.
    boxes.Show(owner, QMessageBox::Warning, QStringLiteral("Внимание!"),
               QStringLiteral("Не удалось открыть ссылку. Откройте её вручную:\n") + target, QMessageBox::Ok);
    return false;
}

} // namespace kelvora
