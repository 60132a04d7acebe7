#include "report/ReportCommand.h"

#include "stats/AppDayRecords.h"
#include "report/AppReport.h"
#include "app/BuildConfig.h"
#include "report/CommandLineOutput.h"
#include "platform/system/DatabaseLocation.h"
#include "platform/interfaces/DayNumber.h"
#include "report/HistoryReport.h"
#include "stats/history/HistoryStore.h"
#include "stats/LinkRoles.h"
#include "platform/interfaces/OsError.h"
#include "report/PrometheusMetrics.h"
#include "stats/quota/QuotaFiles.h"
#include "stats/quota/QuotaLiveState.h"
#include "report/QuotaReport.h"

#include <algorithm>
#include "report/ReportOptions.h"
#include "report/ReportRows.h"
#include "report/ReportWriters.h"
#include "platform/system/SystemClock.h"
#include "stats/TraficStatisticManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <optional>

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
        PrintErrorLine(
            QStringLiteral("cannot write the report: %1").arg(QString::fromLocal8Bit(ErrnoText(errno).c_str())));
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
        return QStringLiteral("cannot read the statistics database: %1")
            .arg(QString::fromLocal8Bit(loaded.Error.c_str()));
    case TLoadStatus::Damaged:
        // A partial report would look whole to a script that checks a cap.
        return QStringLiteral("the statistics database %1 is damaged: it ends inside a record").arg(shownName);
    }
    // Which addresses were on uplinks each day, for the caps that count them.
    manager.LinkRoles().Load(LinkRolesFileNameOf(fileName));
    return QString();
}

// What a command line that asks for no report at all prints: its fault,
// the help or the version. None: a report is asked for.
std::optional<int> AnswerWithoutReport(const TReportOptions &options)
{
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
    return std::nullopt;
}

// The exit code of a report that cannot be made, the line told. --check-quota
// speaks to a monitoring system: whatever keeps it from checking is
// "unknown", told on stdout, where the system reads it.
int Failed(const TReportOptions &options, const QString &line)
{
    PrintErrorLine(line);
    if (!options.CheckQuota)
        return ExitUnreadable;
    PrintTo(stdout, CheckUnknownLine(line, options.Checkmk));
    std::fflush(stdout);
    return ExitCheckUnknown;
}

// The rules the options name, or the program's own.
TQuotaResult<TQuotaRules> RulesToCheck(const TReportOptions &options)
{
    const QString rulesFile =
        options.QuotasFile.isEmpty() ? QuotaRulesFileIn(QuotaConfigFolderFromEnvironment()) : options.QuotasFile;
    // The program's own file may not be there yet; a file named on the
    // command line must be.
    if (!options.QuotasFile.isEmpty() && !QFileInfo::exists(rulesFile))
        return TQuotaError{{},
                           {},
                           {},
                           QStringLiteral("cannot read the rules file %1: %2")
                               .arg(rulesFile, QString::fromLocal8Bit(ErrnoText(ENOENT).c_str()))};
    return LoadQuotaRules(rulesFile);
}

// `--report --apps`: what the window recorded per application and day.
int RunAppsReport(const TReportOptions &options)
{
    TAppDayFile records(AppRecordsFileNameOf(DatabaseToRead(options)));
    if (TResult<> loaded = records.Load(); !loaded)
        return Failed(options, QString::fromStdString(loaded.Error().Text()));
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

// `--quota` and `--check-quota`: every cap's usage now.
int RunQuotaReport(const TReportOptions &options, const IClock &clock)
{
    const auto rules = RulesToCheck(options);
    if (!rules)
        return Failed(options, rules.Error().Text());
    TTraficStatisticManager manager(clock);
    // With the window running, the caps are what it counts now; the
    // database may be up to 5 minutes behind it, or not made yet.
    const QString database = QFile::decodeName(DatabaseToRead(options).c_str());
    const std::optional<TQuotaLiveState> live = ReadQuotaLiveState(QuotaLiveStateFile());
    const int64_t nowMs = clock.WallTimeMs();
    const bool windowCounts =
        live && !rules->empty() && std::all_of(rules->begin(), rules->end(), [&](const TQuotaRule &rule) {
            return LiveUsedBytes(*live, database, rule, QuotaCycleOn(rule, clock.Today()).FirstDay, nowMs).has_value();
        });
    if (const QString error = LoadDatabase(options, manager); !error.isEmpty() && !windowCounts)
        return Failed(options, error);

    std::vector<TQuotaState> states;
    for (const TQuotaRule &rule : *rules) {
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

// `--report`: the days' traffic of the addresses, or the metrics.
int RunTrafficReport(const TReportOptions &options, const IClock &clock)
{
    TTraficStatisticManager manager(clock);
    if (const QString error = LoadDatabase(options, manager); !error.isEmpty())
        return Failed(options, error);
    if (options.Format == TReportFormat::Prometheus) {
        // This run measures nothing: no speeds, no errors of its own.
        PrintTo(stdout, PrometheusText(AddressTotals(manager), {}, {}));
        return Flushed();
    }
    if (options.View == TReportView::Hours || options.View == TReportView::FiveMinutes) {
        const bool hours = options.View == TReportView::Hours;
        // Read only, beside the running program: a save waits for the
        // reading to end, never the other way round for long.
        THistoryReader reader(HistoryFileNameOf(DatabaseToRead(options)));
        std::string error;
        std::optional<std::vector<THistoryBucket>> buckets;
        if (reader.Open(error))
            buckets = hours
                ? reader.Hours(DayNumberOf(options.From), DayNumberOf(options.To), options.Address, error)
                : reader.FiveMinutes(DayNumberOf(options.From), DayNumberOf(options.To), options.Address, error);
        if (!buckets)
            return Failed(options,
                          QStringLiteral("cannot read the history: %1").arg(QString::fromLocal8Bit(error.c_str())));
        switch (options.Format) {
        case TReportFormat::Json:
            PrintTo(stdout, HistoryJson(hours ? "hours" : "five_minutes", *buckets));
            break;
        case TReportFormat::Csv:
            PrintTo(stdout, HistoryCsv(*buckets));
            break;
        case TReportFormat::Table:
        case TReportFormat::Prometheus:
            PrintTo(stdout, HistoryTable(*buckets).toLocal8Bit());
            break;
        }
        return Flushed();
    }
    const std::vector<TReportRow> rows =
        ReportRows(manager, DayNumberOf(options.From), DayNumberOf(options.To), options.Address);
    if (options.View == TReportView::Top) {
        const std::vector<TReportRow> top = TopRows(rows, options.Top);
        switch (options.Format) {
        case TReportFormat::Json:
            PrintTo(stdout, TopJson(top));
            break;
        case TReportFormat::Csv:
            PrintTo(stdout, TopCsv(top));
            break;
        case TReportFormat::Table:
        case TReportFormat::Prometheus:
            PrintTo(stdout, TopTable(top).toLocal8Bit());
            break;
        }
        return Flushed();
    }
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
    if (const auto answered = AnswerWithoutReport(options))
        return *answered;
    if (options.Apps)
        return RunAppsReport(options);
    return options.Quota || options.CheckQuota ? RunQuotaReport(options, clock) : RunTrafficReport(options, clock);
}

} // namespace kelvora
