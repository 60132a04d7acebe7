#include "app/widgets/ProgramIcon.h"

// Resources of a static library are registered by name, outside any namespace.
static void InitProgramIconResource()
{
    Q_INIT_RESOURCE(icon);
}

namespace kelvora {

QIcon ProgramIcon()
{
    InitProgramIconResource();
    return QIcon(QStringLiteral(":/icon/kelvora.png"));
}

} // namespace kelvora
