#pragma once
// The About dialog: the program line and the maker's contact details, the
// home page and the support mailbox opening through the desktop.

#include <QDialog>

class QLabel;
class QPushButton;

namespace kelvora {

class IShell;

class TForm1 : public QDialog {
    Q_OBJECT
public:
    // shell opens the two links; it must outlive the dialog.
    explicit TForm1(IShell &shell, QWidget *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateControls();
    void Label6Click();
    void Label9Click();

    IShell &FShell;
    QLabel *Label6 = nullptr; // home page
    QLabel *Label9 = nullptr; // support mailbox
    QPushButton *bClose = nullptr;
};

} // namespace kelvora
