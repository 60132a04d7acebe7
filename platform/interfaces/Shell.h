#pragma once
// The desktop's "open": a document, a mailto: link or a web address goes to
// the user's default handler. It fails when the desktop has no handler to
// start, or when the launcher that was started gives up (xdg-open with no
// browser behind it). The desktop's own is TDesktopShell.

#include "platform/interfaces/OsError.h"

#include <QString>

#include <functional>

namespace kelvora {

class IShell {
public:
    using TOpened = std::function<void(const TResult<> &)>;
    virtual ~IShell() = default;
    // `opened` is called exactly once, with the outcome: at once when no
    // handler can be started, otherwise once the launcher has said how it
    // went, on the caller's thread.
    virtual void Open(const QString &target, TOpened opened) = 0;
};

} // namespace kelvora
