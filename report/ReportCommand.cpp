#include "ReportCommand.h"

#include "BuildConfig.h"
#include "CommandLineOutput.h"
#include "DatabaseLocation.h"
#include "DayNumber.h"
#include "OsError.h"
#include "PrometheusMetrics.h"
#include "ReportOptions.h"
#include "ReportRows.h"
#include "ReportWriters.h"
#include "SystemClock.h"
#include "TraficStatisticManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>

namespace kelvora {

namespace {

constexpr int ExitUnreadable = 1;
constexpr int ExitUsage = 2;

std::string DatabaseToRead(const TReportOptions &options)
{
    if (!options.DatabaseFile.isEmpty())
        return QFile::encodeName(options.DatabaseFile).toStdString();
    // The window's rules, without making the data folder a first run would.
    return DatabaseLocationToRead(QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString(),
                                  qEnvironmentVariable("XDG_DATA_HOME").toStdString(),
                                  QFile::encodeName(QDir::homePath()).toStdString());
}

// The exit code once the report is printed: a full disk or a closed pipe
// must not pass for a report.
int Flushed()
{
    if (std::fflush(stdout) != 0) {
        PrintErrorLine(QStringLiteral("cannot write the report: %1").arg(QString::fromLocal8Bit(ErrnoText(errno).c_str())));
        return ExitUnreadable;
    }
    return 0;
}

} // namespace

bool WantsReport(int argc, char *argv[])
{
    return IsReportCommandLine(CommandLineArguments(argc, argv));
}

int RunReport(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kelvora"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(ProgramVersion));

    TSystemClock clock;
    const TReportOptions options = ParseReportOptions(QCoreApplication::arguments(), DateOfDayNumber(clock.Today()));
    switch (options.Action) {
    case TReportOptions::TAction::Error:
        PrintErrorLine(options.Error);
        return ExitUsage;
    case TReportOptions::TAction::Help:
        PrintTo(stdout, options.HelpText.toLocal8Bit());
        return 0;
    case TReportOptions::TAction::Version:
        PrintTo(stdout, QStringLiteral("kelvora %1\n").arg(QCoreApplication::applicationVersion()).toLocal8Bit());
        return 0;
    case TReportOptions::TAction::Report:
        break;
    }

    const std::string fileName = DatabaseToRead(options);
    const QString shownName = QFile::decodeName(fileName.c_str());
    TTraficStatisticManager manager(clock);
    // The report never saves: a damaged file is left as it is, and is the
    // user's to look at, with no copy beside it.
    const TLoadResult loaded = manager.LoadFromFile(fileName, TDamagedFile::LeaveAlone);
    switch (loaded.Status) {
    case TLoadStatus::Loaded:
        break;
    case TLoadStatus::Missing:
        PrintErrorLine(QStringLiteral("cannot read the statistics database %1: %2")
                     .arg(shownName, QString::fromLocal8Bit(ErrnoText(ENOENT).c_str())));
        return ExitUnreadable;
    case TLoadStatus::Unreadable:
        PrintErrorLine(QStringLiteral("cannot read the statistics database: %1").arg(QString::fromLocal8Bit(loaded.Error.c_str())));
        return ExitUnreadable;
    case TLoadStatus::Damaged:
        // A partial report would look whole to a script that checks a cap.
        PrintErrorLine(QStringLiteral("the statistics database %1 is damaged: it ends inside a record").arg(shownName));
        return ExitUnreadable;
    }

    if (options.Format == TReportFormat::Prometheus) {
        // This run measures nothing: no speeds, no errors of its own.
        PrintTo(stdout, PrometheusText(AddressTotals(manager), {}, {}));
        return Flushed();
    }
    const std::vector<TReportRow> rows =
        ReportRows(manager, DayNumberOf(options.From), DayNumberOf(options.To), options.Address);
    switch (options.Format) {
    case TReportFormat::Table:
        PrintTo(stdout, ReportTable(rows).toLocal8Bit());
        break;
    case TReportFormat::Json:
        PrintTo(stdout, ReportJson(rows));
        break;
    case TReportFormat::Csv:
        PrintTo(stdout, ReportCsv(rows));
        break;
    case TReportFormat::Prometheus:
        break;
    }
    return Flushed();
}

} // namespace kelvora
