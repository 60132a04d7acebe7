#pragma once
// The help menu's links: the help pages, a mail to the maker, the home page
// and the About dialog.

#include <QObject>
#include <QString>

class QAction;
class QWidget;

namespace kelvora {

class IMessageBoxes;
class IShell;
class TAboutDialog;
struct TMonitorServices;

class THelpCommands : public QObject {
    Q_OBJECT
public:
    // The links open through services' shell, and its boxes tell what
    // could not be opened, over window; both must outlive the commands.
    THelpCommands(const TMonitorServices &services, QWidget &window);

    QAction *HelpAction() const { return FHelpAction; } // F1 too, where the window takes it
    QAction *MailAction() const { return FMailAction; }
    QAction *HomePageAction() const { return FHomePageAction; }
    QAction *AboutAction() const { return FAboutAction; }

private:
    void HelpClick();
    void AboutClick();

    QWidget &FWindow;
    IShell &FShell;
    IMessageBoxes &FMessageBoxes;
    // The help pages, looked for in this order.
    QString FHelpBesideExecutable;
    QString FInstalledHelp;
    QAction *FHelpAction = nullptr;
    QAction *FMailAction = nullptr;
    QAction *FHomePageAction = nullptr;
    QAction *FAboutAction = nullptr;
    TAboutDialog *FAboutDialog = nullptr; // created on the first showing
};

} // namespace kelvora
