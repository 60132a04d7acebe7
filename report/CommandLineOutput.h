#pragma once
// What the program answers on its command line: the report, its help and
// version on stdout; a wrong command line, or no display to start on, as
// one line on stderr. This is the program's output, not its log: logging
// rules and the message pattern leave it as it is.

#include <QByteArray>
#include <QString>

#include <cstdio>

namespace kelvora {

// The bytes as they are.
void PrintTo(FILE *stream, const QByteArray &bytes);

// An error of the command as "kelvora: LINE" and a line end on stderr, in
// the locale's encoding.
void PrintErrorLine(const QString &line);

} // namespace kelvora
