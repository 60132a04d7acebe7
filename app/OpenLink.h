#pragma once
// Opening a file or a link through the desktop, and telling the user when
// the desktop has nothing to open it with: the box shows the link, so that
// it can be copied and opened by hand.

class QString;
class QWidget;

namespace kelvora {

class IShell;
class IMessageBoxes;

// True when the desktop started a handler for target; otherwise a warning
// box owned by owner says so, and false.
bool OpenLink(IShell &shell, IMessageBoxes &boxes, QWidget *owner, const QString &target);

} // namespace kelvora
