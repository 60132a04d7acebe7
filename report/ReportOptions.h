#pragma once
// The program's command line: the report's, and the running program's
// one option.

#include <QDate>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace kelvora {

enum class TReportFormat { Table, Json, Csv, Prometheus };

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
};

// True when the arguments ask for the report (or its help or version)
// rather than the window: one of the report's options is among them.
bool IsReportCommandLine(const QStringList &arguments);

// arguments[0] is the program. Without --from and --to the period is the
// month of today; with one of them alone, from that day to the month's end
// or from the month's start to that day.
TReportOptions ParseReportOptions(const QStringList &arguments, const QDate &today);

struct TTextfileFolderArgument {
    QString Folder; // empty: not given
    QString Error;  // one line; empty when the arguments are sound
};

// The folder of `--textfile-dir DIR` or `--textfile-dir=DIR` among the
// running program's arguments (arguments[0] is the program); the last one
// given counts. A given but empty folder is a mistake.
TTextfileFolderArgument TextfileFolderArgument(const QStringList &arguments);

} // namespace kelvora
