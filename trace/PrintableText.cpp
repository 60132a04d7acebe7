/*
 * Walks a name once, replacing characters that could reshape the line and copying the rest. A
 * copied character that runs right to left sets a flag, and the flag decides at the end whether
 * the result is wrapped in an isolate.
 */
#include "trace/PrintableText.h"

namespace kelvora {

namespace {

// Characters that, outside an isolate, would pull neutral text and numbers
// next to them into a right-to-left run.
bool TurnsNeighbours(char32_t code)
{
    switch (QChar::direction(code)) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirAN:
        return true;
    default:
        return false;
    }
}

} // namespace

QString PrintableText(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    bool isolate = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A valid pair is judged as one code point; taken singly, each half has the surrogate
        // category and would be replaced.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(c, text.at(i + 1));
            if (QChar::category(code) == QChar::Other_Format) {
                out += QChar(QChar::ReplacementCharacter);
            } else {
                out += QStringView(text).mid(i, 2);
                isolate = isolate || TurnsNeighbours(code);
            }
            ++i;
            continue;
        }
        switch (c.category()) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate: // unpaired
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            out += QChar(QChar::ReplacementCharacter);
            break;
        default:
            out += c;
            isolate = isolate || TurnsNeighbours(c.unicode());
        }
    }
    // Isolate marks in the input are format characters and were replaced above, so this pair is
    // the only one.
    if (isolate)
        return QChar(0x2068) + out + QChar(0x2069);
    return out;
}

} // namespace kelvora
