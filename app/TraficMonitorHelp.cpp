// Help, mail, home page, the update check and the About dialog.

#include "TraficMonitor.h"

namespace kelvora {

void TTraficMonitor::N6Click() {}
void TTraficMonitor::N7Click() {}
void TTraficMonitor::N8Click() {}
void TTraficMonitor::N9Click() {}
void TTraficMonitor::N13Click() {}

} // namespace kelvora
