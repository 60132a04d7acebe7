#include "app/commands/OpenLink.h"

#include "app/widgets/ErrorReport.h"
#include "platform/interfaces/Shell.h"

#include <QPointer>

namespace kelvora {

void OpenLink(IShell &shell, IMessageBoxes &boxes, QWidget *owner, const QString &target)
{
    shell.Open(target, [&boxes, owner = QPointer<QWidget>(owner), target](const TResult<> &opened) {
        if (opened)
            return;
        const QString reason = QString::fromStdString(opened.Error().Text());
        if (!owner) {
            LogError(reason);
            return;
        }
        // The system's reason ("no program opens it") adds nothing the user
        // can act on; the link itself does. The log keeps the reason.
        TellError(boxes, owner, QMessageBox::Warning, QStringLiteral("Внимание!"),
                  QStringLiteral("Не удалось открыть ссылку. Откройте её вручную:\n") + target, reason);
    });
}

} // namespace kelvora
