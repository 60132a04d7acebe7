#pragma once

#include "platform/interfaces/Shell.h"

namespace kelvora {

// Opens through the desktop's launcher, xdg-open, and watches its exit
// status: xdg-open that finds no browser says so only by its status. With
// no xdg-open, Qt's own fallbacks ($BROWSER and browsers it knows) are
// tried, which say only whether they could start.
class TDesktopShell final : public IShell {
public:
    void Open(const QString &target, TOpened opened) override;

    // A launcher still running after this long has started the handler in
    // its place (a browser that xdg-open runs and waits for); what it does
    // later is no longer the opening's outcome.
    static constexpr int WatchMs = 20000;
};

} // namespace kelvora
