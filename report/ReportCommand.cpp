#include "ReportCommand.h"

#include "AppDayRecords.h"
#include "AppReport.h"
#include "BuildConfig.h"
#include "CommandLineOutput.h"
#include "DatabaseLocation.h"
#include "DayNumber.h"
#include "LinkRoles.h"
#include "OsError.h"
#include "PrometheusMetrics.h"
#include "QuotaFiles.h"
#include "QuotaLiveState.h"
#include "QuotaReport.h"

#include <algorithm>
#include "ReportOptions.h"
#include "ReportRows.h"
#include "ReportWriters.h"
#include "SystemClock.h"
#include "TraficStatisticManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>

namespace kelvora {

namespace {

constexpr int ExitUnreadable = 1;
constexpr int ExitUsage = 2;
constexpr int ExitCheckUnknown = int(TCheckStatus::Unknown);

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

// Reads the database the options name, or the window's; the error is one
// line, empty when it is read whole.
QString LoadDatabase(const TReportOptions &options, TTraficStatisticManager &manager)
{
    const std::string fileName = DatabaseToRead(options);
    const QString shownName = QFile::decodeName(fileName.c_str());
    // The report never saves: a damaged file is left as it is, and is the
    // user's to look at, with no copy beside it.
    const TLoadResult loaded = manager.LoadFromFile(fileName, TDamagedFile::LeaveAlone);
    switch (loaded.Status) {
    case TLoadStatus::Loaded:
        break;
    case TLoadStatus::Missing:
        return QStringLiteral("cannot read the statistics database %1: %2")
            .arg(shownName, QString::fromLocal8Bit(ErrnoText(ENOENT).c_str()));
    case TLoadStatus::Unreadable:
        return QStringLiteral("cannot read the statistics database: %1").arg(QString::fromLocal8Bit(loaded.Error.c_str()));
    case TLoadStatus::Damaged:
        // A partial report would look whole to a script that checks a cap.
        return QStringLiteral("the statistics database %1 is damaged: it ends inside a record").arg(shownName);
    }
    // Which addresses were on uplinks each day, for the caps that count them.
    manager.LinkRoles().Load(LinkRolesFileNameOf(fileName));
    return QString();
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
        if (IsCheckQuotaCommandLine(QCoreApplication::arguments())) {
            PrintTo(stdout, CheckUnknownLine(options.Error, IsCheckmkCommandLine(QCoreApplication::arguments())));
            std::fflush(stdout);
            return ExitCheckUnknown;
        }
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

    // --check-quota speaks to a monitoring system: whatever keeps it from
    // checking is "unknown", told on stdout, where the system reads it.
    const auto failed = [&options](const QString &line) {
        PrintErrorLine(line);
        if (!options.CheckQuota)
            return ExitUnreadable;
        PrintTo(stdout, CheckUnknownLine(line, options.Checkmk));
        std::fflush(stdout);
        return ExitCheckUnknown;
    };

    TQuotaRules rules;
    if (options.Quota || options.CheckQuota) {
        const QString rulesFile = options.QuotasFile.isEmpty()
            ? QuotaRulesFileIn(QuotaConfigFolderFromEnvironment())
            : options.QuotasFile;
        // The program's own file may not be there yet; a file named on the
        // command line must be.
        if (!options.QuotasFile.isEmpty() && !QFileInfo::exists(rulesFile))
            return failed(QStringLiteral("cannot read the rules file %1: %2")
                              .arg(rulesFile, QString::fromLocal8Bit(ErrnoText(ENOENT).c_str())));
        auto loaded = LoadQuotaRules(rulesFile);
        if (!loaded)
            return failed(loaded.Error().Text());
        rules = std::move(*loaded);
    }

    if (options.Apps) {
        TAppDayFile records(AppRecordsFileNameOf(DatabaseToRead(options)));
        if (TResult<> loaded = records.Load(); !loaded)
            return failed(QString::fromStdString(loaded.Error().Text()));
        const std::vector<TAppDayBytes> rows = records.Records(DayNumberOf(options.From), DayNumberOf(options.To));
        switch (options.Format) {
        case TReportFormat::Json:
            PrintTo(stdout, AppReportJson(rows));
            break;
        case TReportFormat::Csv:
            PrintTo(stdout, AppReportCsv(rows));
            break;
        case TReportFormat::Table:
        case TReportFormat::Prometheus:
            PrintTo(stdout, AppReportTable(rows).toLocal8Bit());
            break;
        }
        return Flushed();
    }

    TTraficStatisticManager manager(clock);
    // With the window running, the caps are what it counts now; the
    // database may be up to 5 minutes behind it, or not made yet.
    const QString database = QFile::decodeName(DatabaseToRead(options).c_str());
    const std::optional<TQuotaLiveState> live =
        options.Quota || options.CheckQuota ? ReadQuotaLiveState(QuotaLiveStateFile()) : std::nullopt;
    const int64_t nowMs = clock.WallTimeMs();
    const bool windowCounts = live && !rules.empty()
        && std::all_of(rules.begin(), rules.end(), [&](const TQuotaRule &rule) {
               return LiveUsedBytes(*live, database, rule, QuotaCycleOn(rule, clock.Today()).FirstDay, nowMs).has_value();
           });
    if (const QString error = LoadDatabase(options, manager); !error.isEmpty() && !windowCounts)
        return failed(error);

    if (options.Quota || options.CheckQuota) {
        std::vector<TQuotaState> states;
        for (const TQuotaRule &rule : rules) {
            TQuotaUsage usage = QuotaUsageNow(rule, manager, clock);
            if (live) {
                const auto used = LiveUsedBytes(*live, database, rule, usage.Cycle.FirstDay, nowMs);
                if (used && *used > usage.UsedBytes)
                    usage = QuotaUsageOf(rule, usage.Cycle, *used, clock.Today(), nowMs,
                                         usage.Cycle.Begin().toMSecsSinceEpoch(), usage.Cycle.End().toMSecsSinceEpoch());
            }
            states.push_back({rule, usage, std::nullopt, 0});
        }
        if (options.CheckQuota) {
            const TQuotaCheckOutput output = options.Checkmk ? CheckmkOutput(states) : CheckQuotaOutput(states);
            PrintTo(stdout, output.Lines);
            const int flushed = Flushed();
            return flushed == 0 ? int(output.Status) : ExitCheckUnknown;
        }
        switch (options.Format) {
        case TReportFormat::Json:
            PrintTo(stdout, QuotaJson(states));
            break;
        case TReportFormat::Csv:
            PrintTo(stdout, QuotaCsv(states));
            break;
        case TReportFormat::Table:
        case TReportFormat::Prometheus:
            PrintTo(stdout, QuotaTable(states).toLocal8Bit());
            break;
        }
        return Flushed();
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
