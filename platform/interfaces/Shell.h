#pragma once
// The desktop's "open": a document, a mailto: link or a web address goes to
// the user's default handler. It fails when the desktop has no handler to
// start; what a started handler then does is not known. The desktop's own
// is TDesktopShell.

#include "OsError.h"

#include <QString>

namespace kelvora {

class IShell {
public:
    virtual ~IShell() = default;
    virtual TResult<> Open(const QString &target) = 0;
};

} // namespace kelvora
