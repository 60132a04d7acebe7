#pragma once
// A line across the top of the window that tells the user something once,
// in the window rather than in a message box that would stop the work: the
// text, read by a screen reader as any label, and a button that puts it
// away for the rest of the run.

#include <QFrame>

class QLabel;
class QToolButton;

namespace kelvora {

class TDismissableHint : public QFrame {
    Q_OBJECT
public:
    // Hidden until Show; objectName names it and its parts.
    TDismissableHint(const QString &objectName, QWidget *parent);

    // Shows the text, unless the user has put the hint away in this run.
    void Show(const QString &text);
    // Hides it where what it tells is past; a later Show shows it again.
    void Withdraw();
    bool Dismissed() const { return FDismissed; }

signals:
    // The user put it away.
    void DismissedByUser();

private:
    QLabel *FText;
    QToolButton *FClose;
    bool FDismissed = false;
};

} // namespace kelvora
