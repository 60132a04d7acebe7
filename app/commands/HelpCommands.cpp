/*
 * Creates the help menu's actions and carries out what they ask for. The mail and home page
 * actions hand a build constant straight to OpenLink, help first looks for a page that exists on
 * disk, and the last one runs the About dialog. The window is the parent of this object and the
 * owner of the boxes and the dialog, so it must outlive them.
 */
#include "app/commands/HelpCommands.h"

#include "app/commands/AboutDialog.h"
#include "app/BuildConfig.h"
#include "app/widgets/ErrorReport.h"
#include "app/MonitorServices.h"
#include "app/commands/OpenLink.h"

#include <QAction>
#include <QFileInfo>
#include <QWidget>

namespace kelvora {

// Shell and MessageBoxes must be set in services, as both are dereferenced here.
THelpCommands::THelpCommands(const TMonitorServices &services, QWidget &window)
    : QObject(&window)
    , FWindow(window)
    , FShell(*services.Shell)
    , FMessageBoxes(*services.MessageBoxes)
    // The pages as HTML, for the browser: few Linux desktops open Help.chm.
    // Beside the executable first, so that a build tree or an unpacked copy
    // uses its own pages; then the copy the package installed.
    , FHelpBesideExecutable(QFileInfo(services.ExecutablePath).absolutePath() + QStringLiteral("/help/index.html"))
    , FInstalledHelp(services.InstalledHelpIndex.isEmpty() ? QString::fromUtf8(InstalledHelpIndex)
                                                           : services.InstalledHelpIndex)
{
    setObjectName(QStringLiteral("HelpCommands"));
    FHelpAction = new QAction(QStringLiteral("&Справка"), this);
    FHelpAction->setObjectName(QStringLiteral("N6"));
    FHelpAction->setShortcut(QKeySequence(Qt::Key_F1));
    // Once the action is added to a widget, F1 works from whichever of the program's windows is
    // active.
    FHelpAction->setShortcutContext(Qt::ApplicationShortcut);
    connect(FHelpAction, &QAction::triggered, this, &THelpCommands::HelpClick);

    FMailAction = new QAction(QStringLiteral("&Написать письмо"), this);
    FMailAction->setObjectName(QStringLiteral("N7"));
    connect(FMailAction, &QAction::triggered, this, [this] {
        OpenLink(FShell, FMessageBoxes, &FWindow, QStringLiteral("mailto:") + QString::fromUtf8(SupportMailAddress));
    });

    FHomePageAction = new QAction(QStringLiteral("С&айт"), this);
    FHomePageAction->setObjectName(QStringLiteral("N8"));
    connect(FHomePageAction, &QAction::triggered, this,
            [this] { OpenLink(FShell, FMessageBoxes, &FWindow, QString::fromUtf8(HomePageUrl)); });

    FAboutAction = new QAction(QStringLiteral("&О программе"), this);
    FAboutAction->setObjectName(QStringLiteral("N13"));
    connect(FAboutAction, &QAction::triggered, this, &THelpCommands::AboutClick);
}

void THelpCommands::HelpClick()
{
    for (const QString &path : {FHelpBesideExecutable, FInstalledHelp}) {
        // A directory of that name does not count, and the first file found ends the search.
        if (QFileInfo(path).isFile()) {
            OpenLink(FShell, FMessageBoxes, &FWindow, path);
            return;
        }
    }
    TellError(FMessageBoxes, &FWindow, QMessageBox::Warning, QStringLiteral("Внимание!"),
              QStringLiteral("Не найден файл помощи!"),
              QStringLiteral("no %1, no %2").arg(FHelpBesideExecutable, FInstalledHelp));
}

void THelpCommands::AboutClick()
{
    // One dialog serves every showing; the window, as its parent, deletes it.
    if (!FAboutDialog)
        FAboutDialog = new TAboutDialog(FShell, FMessageBoxes, &FWindow);
    FAboutDialog->exec();
}

} // namespace kelvora
