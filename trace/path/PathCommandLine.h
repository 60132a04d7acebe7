#pragma once
// `kelvora --path HOST [--count N] [--interval SECONDS] [--max-hops N]
// [--timeout SECONDS] [--size BYTES] [-4 | -6] [--json | --csv]`: the path
// monitor on the command line. -4 and -6 choose the family of a name that has
// addresses of both; without them the system's preference decides.

#include "trace/path/PathOptions.h"

#include <QString>
#include <QStringList>

namespace kelvora {

enum class TPathFormat { Table, Json, Csv };

struct TPathCommandLine {
    QString Host;
    TPathOptions Options; // Rounds is the count
    TPathFormat Format = TPathFormat::Table;
    QString Error; // one line; empty when the arguments are sound
};

// True when the arguments (arguments[0] is the program) ask for the path
// monitor: --path is among the options.
bool IsPathCommandLine(const QStringList &arguments);

TPathCommandLine ParsePathCommandLine(const QStringList &arguments);

} // namespace kelvora
