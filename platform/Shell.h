#pragma once
// The desktop's "open": a document, a mailto: link or a web address goes to
// the user's default handler. Its result is not examined.

#include <QString>

namespace kelvora {

class IShell {
public:
    virtual ~IShell() = default;
    virtual void Open(const QString &target) = 0;
};

// Opens through the desktop's default handler (xdg-open via Qt).
class TDesktopShell final : public IShell {
public:
    void Open(const QString &target) override;
};

} // namespace kelvora
