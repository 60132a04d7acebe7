// The program body: the application object, the real system and desktop
// layers behind the window's seams, the main window, the message loop and
// the orderly end.

#include "GraphicalSession.h"
#include "ProgramIcon.h"
#include "QtTranslation.h"
#include "ReportCommand.h"
#include "ReportOptions.h"
#include "SingleInstance.h"
#include "SystemServices.h"
#include "TerminationSignals.h"
#include "TraficMonitor.h"
#include "VisibilityController.h"

#include <QApplication>
#include <QLocale>
#include <QSessionManager>

#include <cstdio>

int main(int argc, char *argv[])
{
    // The report needs no display and leaves a running window alone.
    if (kelvora::WantsReport(argc, argv))
        return kelvora::RunReport(argc, argv);
    if (!kelvora::HasGraphicalSession(argc, argv, kelvora::TDisplayEnvironment::FromProcess())) {
        std::fprintf(stderr, "%s\n", kelvora::NoGraphicalSessionMessage());
        return 1;
    }
    QApplication app(argc, argv);
    const kelvora::TTextfileFolderArgument textfile = kelvora::TextfileFolderArgument(QCoreApplication::arguments());
    if (!textfile.Error.isEmpty()) {
        std::fprintf(stderr, "kelvora: %s\n", qUtf8Printable(textfile.Error));
        return 2;
    }
    QApplication::setApplicationName(QStringLiteral("Kelvora"));
    QApplication::setDesktopFileName(QStringLiteral("Kelvora"));
    QApplication::setWindowIcon(kelvora::ProgramIcon()); // every window's, message boxes' too
    // The tray icon and hidden windows must not keep Qt from ending the run,
    // nor a closed dialog end it: the main window decides.
    QApplication::setQuitOnLastWindowClosed(false);

    kelvora::InstallQtTranslation(QLocale::system(), &app);
    // One run per user and display: a later start shows the running one.
    kelvora::TSingleInstance instance(kelvora::TSingleInstance::ServerPathForThisSession());
    if (!instance.Claim())
        return 0;

    const kelvora::TSystemServices system;
    kelvora::TMonitorServices services = system.Services();
    services.TrayWaitMs = kelvora::TrayWaitMsFromEnvironment();
    services.ExecutablePath = QCoreApplication::applicationFilePath();
    services.Settings = kelvora::TSettingsLocations::FromEnvironment();
    services.TextfileFolder = textfile.Folder;

    int rc = 0;
    {
        auto *monitor = new kelvora::TTraficMonitor(services);
        QObject::connect(&instance, &kelvora::TSingleInstance::AnotherStart, monitor,
                         [monitor] { monitor->ShowFromAnotherStart(); });
        kelvora::TTerminationSignals terminationSignals;
        QObject::connect(&terminationSignals, &kelvora::TTerminationSignals::Terminate, monitor, [monitor] { monitor->close(); });
        // The session manager asks at every checkpoint and at logouts that may
        // yet be cancelled: save, and go on running.
        QObject::connect(&app, &QGuiApplication::commitDataRequest, monitor,
                         [monitor](QSessionManager &) { monitor->CommitDataRequest(); }, Qt::DirectConnection);
        monitor->show();
        rc = QApplication::exec();
        delete monitor;
    }
    return rc;
}
