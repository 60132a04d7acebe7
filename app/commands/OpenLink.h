#pragma once
// Opening a file or a link through the desktop, and telling the user when
// the desktop has nothing to open it with, at once or when its launcher
// gives up: the box shows the link, so that it can be copied and opened by
// hand.

class QString;
class QWidget;

namespace kelvora {

class IShell;
class IMessageBoxes;

// Asks the desktop to open target. A failure, told now or later, brings up
// a warning box owned by owner; when owner is gone by then, the log alone
// keeps it. boxes must live as long as owner.
void OpenLink(IShell &shell, IMessageBoxes &boxes, QWidget *owner, const QString &target);

} // namespace kelvora
