#pragma once
// The desktop's "open": a document, a mailto: link or a web address goes to
// the user's default handler. Its result is not examined. The desktop's own
// is TDesktopShell.

#include <QString>

namespace kelvora {

class IShell {
public:
    virtual ~IShell() = default;
    virtual void Open(const QString &target) = 0;
};

} // namespace kelvora
