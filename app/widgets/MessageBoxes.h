#pragma once
// Message boxes owned by the main window. Tests hand in a recorder that
// answers in place of the user.

#include <QMessageBox>
#include <QString>

namespace kelvora {

class IMessageBoxes {
public:
    virtual ~IMessageBoxes() = default;
    // Shows a modal box and returns the button pressed.
    virtual QMessageBox::StandardButton Show(QWidget *owner, QMessageBox::Icon icon, const QString &caption,
                                             const QString &text, QMessageBox::StandardButtons buttons) = 0;
};

class TMessageBoxes final : public IMessageBoxes {
public:
    QMessageBox::StandardButton Show(QWidget *owner, QMessageBox::Icon icon, const QString &caption,
                                     const QString &text, QMessageBox::StandardButtons buttons) override
    {
        QMessageBox box(icon, caption, text, buttons, owner);
        box.setTextFormat(Qt::PlainText);
        // A link the desktop could not open is copied from the box by hand.
        box.setTextInteractionFlags(Qt::TextSelectableByMouse);
        return static_cast<QMessageBox::StandardButton>(box.exec());
    }
};

} // namespace kelvora
