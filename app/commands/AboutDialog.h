#pragma once
// The About dialog: the program line and the maker's contact details, the
// home page and the support mailbox opening through the desktop.

#include <QDialog>

class QLabel;
class QPushButton;

namespace kelvora {

class IShell;
class IMessageBoxes;

class TAboutDialog : public QDialog {
    Q_OBJECT
public:
    // shell opens the two links, boxes tell when it cannot; both must
    // outlive the dialog.
    TAboutDialog(IShell &shell, IMessageBoxes &boxes, QWidget *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void CreateControls();
    // The title's font and the dialog's size, from the dialog's font.
    void FitFont();

    IShell &FShell;
    IMessageBoxes &FMessageBoxes;
    QLabel *FTitle = nullptr;
    QLabel *FHomePageLink = nullptr;
    QLabel *FSupportMailLink = nullptr;
    QPushButton *bClose = nullptr;
};

} // namespace kelvora
