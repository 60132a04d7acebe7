#pragma once
// The About dialog: the program line and the maker's contact details, the
// home page and the support mailbox opening through the desktop.

#include <QDialog>

class QLabel;
class QPushButton;

namespace kelvora {

class IShell;
class IMessageBoxes;

class TForm1 : public QDialog {
    Q_OBJECT
public:
    // shell opens the two links, boxes tell when it cannot; both must
    // outlive the dialog.
    TForm1(IShell &shell, IMessageBoxes &boxes, QWidget *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateControls();
    void Label6Click();
    void Label9Click();

    IShell &FShell;
    IMessageBoxes &FMessageBoxes;
    QLabel *Label6 = nullptr; // home page
    QLabel *Label9 = nullptr; // support mailbox
    QPushButton *bClose = nullptr;
};

} // namespace kelvora
