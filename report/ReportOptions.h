#pragma once
// The report's command line.

#include <QDate>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace kelvora {

enum class TReportFormat { Table, Json, Csv };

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

} // namespace kelvora
