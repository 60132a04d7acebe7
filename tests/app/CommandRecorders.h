#pragma once
// Stand-ins for the user in front of message boxes and for the desktop's
// "open": they record what the window asked for and answer as told.

#include "MessageBoxes.h"
#include "Shell.h"

#include <QStringList>
#include <vector>

namespace kelvora::testing {

class TRecordingShell : public IShell {
public:
    QStringList Opened;
    void Open(const QString &target) override { Opened << target; }
};

struct TShownBox {
    QMessageBox::Icon Icon;
    QString Caption;
    QString Text;
    QMessageBox::StandardButtons Buttons;
};

class TRecordingMessageBoxes : public IMessageBoxes {
public:
    std::vector<TShownBox> Shown;
    QMessageBox::StandardButton Answer = QMessageBox::Ok;

    QMessageBox::StandardButton Show(QWidget *, QMessageBox::Icon icon, const QString &caption, const QString &text,
                                     QMessageBox::StandardButtons buttons) override
    {
        Shown.push_back({icon, caption, text, buttons});
        return buttons.testFlag(Answer) ? Answer : QMessageBox::NoButton;
    }
};

} // namespace kelvora::testing
