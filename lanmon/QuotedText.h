#pragma once
// Text quoted for the machine-read outputs: the reports' JSON and CSV, where
// a name (a host, a command, a rule) may hold any character.

#include <QByteArray>
#include <QString>

namespace kelvora {

// A JSON string, quotes included: '"' and '\' escaped, every control
// character as \u00XX, the rest as UTF-8.
QByteArray JsonQuoted(const QString &text);
// A CSV field, quoted (quotes doubled) only when it holds a separator, a
// quote or a line end.
QByteArray CsvQuoted(const QString &text);

} // namespace kelvora
