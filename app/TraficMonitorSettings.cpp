// The autostart and hidden-start settings.

#include "TraficMonitor.h"

#include <QEvent>

namespace kelvora {

void TTraficMonitor::autoClick() {}
void TTraficMonitor::hideClick() {}
void TTraficMonitor::FormActivate() {}

bool TTraficMonitor::event(QEvent *event)
{
    return QMainWindow::event(event);
}

} // namespace kelvora
