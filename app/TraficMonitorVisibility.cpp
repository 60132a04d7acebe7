// Hiding and showing the window: tray icon, minimise and the Alt+H hotkey.

#include "TraficMonitor.h"

#include <QEvent>

namespace kelvora {

void TTraficMonitor::CreateTrayIcon() {}
void TTraficMonitor::RegisterHotKey() {}
void TTraficMonitor::UnregisterHotKey() {}
void TTraficMonitor::HideSteps() {}
void TTraficMonitor::ShowSteps() {}
void TTraficMonitor::ApplicationEvents1Minimize() {}
void TTraficMonitor::ApplicationEvents1Restore() {}
void TTraficMonitor::MyTrayIconClick() {}
void TTraficMonitor::WMHotKey(int) {}

void TTraficMonitor::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
}

} // namespace kelvora
