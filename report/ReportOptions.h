#pragma once
// The program's command line: the report's, and the window's, which is its
// one option beside Qt's own.

#include <QDate>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace kelvora {

enum class TReportFormat { Table, Json, Csv, Prometheus };

// What --report prints: the records by day, the fine history by hour or by
// 5 minutes, or the address-days with the most traffic.
enum class TReportView { Days, Hours, FiveMinutes, Top };

struct TReportOptions {
    enum class TAction { Report, Help, Version, Error };
    TAction Action = TAction::Report;
    QString Error;        // one line, for Action Error
    QString HelpText;     // for Action Help
    QString DatabaseFile; // empty: where the window keeps it
    QDate From;           // both days included
    QDate To;
    std::optional<uint32_t> Address; // first octet in the lowest byte
    TReportFormat Format = TReportFormat::Table;
    TReportView View = TReportView::Days;
    int Top = 0;             // for View Top: how many
    bool Quota = false;      // --report --quota: the caps instead of the records
    bool CheckQuota = false; // --check-quota: the caps as a monitoring check
    bool Checkmk = false;    // --check-quota --checkmk: as Checkmk's local checks
    QString QuotasFile;      // empty: where the window keeps the rules
    bool Apps = false;       // --report --apps: the applications' records instead
};

// argv as the program's arguments, in the locale's encoding.
QStringList CommandLineArguments(int argc, const char *const *argv);

// True when the arguments ask for the report (or its help or version)
// rather than the window: one of the report's options is among them.
bool IsReportCommandLine(const QStringList &arguments);

// True when the arguments hold --check-quota, whose mistakes have an exit
// status of their own; read before they are parsed.
bool IsCheckQuotaCommandLine(const QStringList &arguments);
// True when they also hold --checkmk.
bool IsCheckmkCommandLine(const QStringList &arguments);

// arguments[0] is the program. Without --from and --to the period is the
// month of today; with one of them alone, from that day to the month's end
// or from the month's start to that day.
TReportOptions ParseReportOptions(const QStringList &arguments, const QDate &today);

struct TWindowOptions {
    QString TextfileFolder; // empty: not given
    QString Error;          // one line, as the report gives it; empty when the arguments are sound
};

// The window's command line (arguments[0] is the program), read before Qt
// sees it: Qt's own options, such as -platform NAME, -style=NAME, -reverse
// or --display NAME, with their values, and `--textfile-dir DIR` or
// `--textfile-dir=DIR`, the last one given counting. Any other option is a
// mistake in the report's words ("Unknown option 'reprot'."), as are a
// value missing at the end and a given but empty folder. Words that are not
// options are left alone.
TWindowOptions ParseWindowOptions(const QStringList &arguments);

} // namespace kelvora
