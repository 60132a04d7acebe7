#pragma once
// The program's own icon, for the application, its windows and the tray.

#include <QIcon>

namespace kelvora {

QIcon ProgramIcon();

} // namespace kelvora
