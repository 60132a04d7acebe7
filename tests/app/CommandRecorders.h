#pragma once
// Stand-ins for the user in front of message boxes and the save dialog, and
// for the desktop's "open": they record what the window asked for and
// answer as told.

#include "app/widgets/MessageBoxes.h"
#include "app/widgets/SaveFileDialog.h"
#include "platform/interfaces/Shell.h"

#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

namespace kelvora::testing {

class TRecordingShell : public IShell {
public:
    QStringList Opened; // every target asked for, opened or not
    bool Fails = false; // a desktop without a program for any target
    // Keeps the outcome back until Finish: a launcher that is still running.
    bool Late = false;
    void Open(const QString &target, TOpened opened) override
    {
        Opened << target;
        TResult<> outcome;
        if (Fails)
            outcome = TOsError{0, "Cannot open " + target.toStdString(), "no program on this desktop opens it"};
        if (Late)
            Pending.push_back([opened, outcome] { opened(outcome); });
        else
            opened(outcome);
    }
    void Finish()
    {
        for (auto &tell : std::exchange(Pending, {}))
            tell();
    }
    std::vector<std::function<void()>> Pending;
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
    std::function<void()> OnShow; // called as a box would appear, before it is recorded

    QMessageBox::StandardButton Show(QWidget *, QMessageBox::Icon icon, const QString &caption, const QString &text,
                                     QMessageBox::StandardButtons buttons) override
    {
        if (OnShow)
            OnShow();
        Shown.push_back({icon, caption, text, buttons});
        return buttons.testFlag(Answer) ? Answer : QMessageBox::NoButton;
    }
};

// Answers every question with Answer; empty, as it starts: cancelled.
class TAnsweringSaveDialog : public ISaveFileDialog {
public:
    QString Answer;
    int Asked = 0;
    QString Suggested;
    QString AskSaveFileName(QWidget *, const QString &, const QString &suggested, const QString &) override
    {
        ++Asked;
        Suggested = suggested;
        return Answer;
    }
};

} // namespace kelvora::testing
