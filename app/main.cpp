// The program body: the application object, the real system and desktop
// layers behind the window's seams, the main window, the message loop and
// the orderly end.

#include "report/CommandLineOutput.h"
#include "app/GraphicalSession.h"
#include "trace/path/PathCommand.h"
#include "app/widgets/ProgramIcon.h"
#include "app/QtTranslation.h"
#include "report/ReportCommand.h"
#include "report/ReportOptions.h"
#include "platform/desktop/SingleInstance.h"
#include "app/SystemServices.h"
#include "platform/desktop/TerminationSignals.h"
#include "app/TraficMonitor.h"
#include "app/tray/VisibilityController.h"

#include <QApplication>
#include <QLocale>
#include <QSessionManager>

#include <cstdio>
#include <cstring>

namespace {

QtMessageHandler QtHandler = nullptr;

// The message pattern is for the program's own lines. Qt's own messages keep
// Qt's form, "qt.qpa.xcb: text" or the bare text: a Qt warning under the
// program's name would pass for one of the program's. A pattern the user
// sets in QT_MESSAGE_PATTERN is for every line.
void WriteLogLine(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const bool own = context.category && std::strncmp(context.category, "kelvora.", 8) == 0;
    if (own || qEnvironmentVariableIsSet("QT_MESSAGE_PATTERN")) {
        QtHandler(type, context, message);
        return;
    }
    QByteArray line;
    if (context.category && std::strcmp(context.category, "default") != 0)
        line = QByteArray(context.category) + ": ";
    line += message.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
}

} // namespace

int main(int argc, char *argv[])
{
    // One form for every line of the log, the report's run included.
    // Information and warnings carry the program's name, by which a user
    // tells them from other programs' lines in a session's shared log; debug
    // lines, asked for one area at a time, carry the area's name.
    qSetMessagePattern(QStringLiteral("%{if-debug}%{category}: %{endif}"
                                      "%{if-info}Kelvora: %{endif}%{if-warning}Kelvora: %{endif}"
                                      "%{if-critical}Kelvora: %{endif}%{if-fatal}Kelvora: %{endif}%{message}"));
    QtHandler = qInstallMessageHandler(WriteLogLine);
    if (kelvora::WantsPath(argc, argv)) // before the report, which --json alone would ask for
        return kelvora::RunPath(argc, argv);
    // The report needs no display and leaves a running window alone.
    if (kelvora::WantsReport(argc, argv))
        return kelvora::RunReport(argc, argv);
    // A mistyped option is told before anything else, as the report tells it:
    // a start that went on without it would look like a start that took it.
    const kelvora::TWindowOptions options = kelvora::ParseWindowOptions(kelvora::CommandLineArguments(argc, argv));
    if (!options.Error.isEmpty()) {
        kelvora::PrintErrorLine(options.Error);
        return 2;
    }
    if (!kelvora::HasGraphicalSession(argc, argv, kelvora::TDisplayEnvironment::FromProcess())) {
        kelvora::PrintTo(stderr, QByteArray(kelvora::NoGraphicalSessionMessage()) + '\n');
        return 1;
    }
    // Read before Qt's Wayland plugin takes it for this start's own windows:
    // a start that finds the program running hands it on.
    const QString activationToken = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvora"));
    QApplication::setDesktopFileName(QStringLiteral("Kelvora"));
    QApplication::setWindowIcon(kelvora::ProgramIcon()); // every window's, message boxes' too
    // The tray icon and hidden windows must not keep Qt from ending the run,
    // nor a closed dialog end it: the main window decides.
    QApplication::setQuitOnLastWindowClosed(false);

    kelvora::InstallQtTranslation(QLocale::system(), &app);
    // One run per user and display: a later start shows the running one.
    kelvora::TSingleInstance instance(kelvora::TSingleInstance::ServerPathForThisSession());
    instance.SetActivationToken(activationToken);
    if (!instance.Claim())
        return 0;

    const kelvora::TSystemServices system;
    kelvora::TMonitorServices services = system.Services();
    services.TrayWaitMs = kelvora::TrayWaitMsFromEnvironment();
    services.ExecutablePath = QCoreApplication::applicationFilePath();
    services.Settings = kelvora::TSettingsLocations::FromEnvironment();
    services.TextfileFolder = options.TextfileFolder;

    int rc = 0;
    {
        auto *monitor = new kelvora::TTraficMonitor(services);
        QObject::connect(&instance, &kelvora::TSingleInstance::AnotherStart, monitor,
                         [monitor](const QString &token) { monitor->ShowFromAnotherStart(token); });
        kelvora::TTerminationSignals terminationSignals;
        QObject::connect(&terminationSignals, &kelvora::TTerminationSignals::Terminate, monitor,
                         [monitor] { monitor->close(); });
        // The session manager asks at every checkpoint and at logouts that may
        // yet be cancelled: save, and go on running.
        QObject::connect(
            &app, &QGuiApplication::commitDataRequest, monitor,
            [monitor](QSessionManager &) { monitor->CommitDataRequest(); }, Qt::DirectConnection);
        monitor->show();
        rc = QApplication::exec();
        delete monitor;
    }
    return rc;
}
