/*
 * Fills each line with words until the next one, with its blank, would not fit: at 10 columns,
 * words of 4 and 5 letters share a line.
 */
#include "trace/WrappedText.h"

namespace kelvora {

QStringList WrapAtBlanks(const QString &text, int columns)
{
    QStringList lines;
    QString line;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!line.isEmpty() && line.size() + 1 + word.size() > columns) {
            lines << line;
            line.clear();
        }
        if (!line.isEmpty())
            line += QLatin1Char(' ');
        line += word;
    }
    // Text without words still gives one empty line.
    if (!line.isEmpty() || lines.isEmpty())
        lines << line;
    return lines;
}

} // namespace kelvora
