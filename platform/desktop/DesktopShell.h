#pragma once

#include "Shell.h"

namespace kelvora {

// Opens through the desktop's default handler (xdg-open via Qt).
class TDesktopShell final : public IShell {
public:
    TResult<> Open(const QString &target) override;
};

} // namespace kelvora
