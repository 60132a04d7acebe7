#pragma once
// A path monitor's statistics as text: the table the window shows, and the
// JSON and CSV that scripts already read from the classic per-hop tool, with
// every responder of a hop added.

#include "trace/path/PathRounds.h"

#include <QByteArray>
#include <QString>

namespace kelvora {

struct TPathReportHeader {
    QString Source;      // this machine's name
    QString Destination; // the target as the user gave it
    int64_t Tests = 0;   // rounds asked for
    int PacketBytes = 0; // each request's IP packet
};

// The column titles of the table, the window's as well.
QStringList PathColumnTitles();

// "сеть недоступна" and the like: why the target cannot be reached.
QString UnreachableText(TUnreachableKind kind);

// Milliseconds with two decimals, as the CSV has them.
double RoundedMs(double ms);
// Milliseconds to the microsecond, three decimals, as the JSON has them.
double MicrosecondMs(double ms);

QString PathTable(const TPathSnapshot &snapshot);
QByteArray PathJson(const TPathReportHeader &header, const TPathSnapshot &snapshot);
QByteArray PathCsv(const TPathSnapshot &snapshot);

} // namespace kelvora
