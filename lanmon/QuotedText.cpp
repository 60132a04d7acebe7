/*
 * Escapes text byte by byte for JSON, or doubles its quotes for CSV, keeping nothing between
 * calls.
 */
#include "lanmon/QuotedText.h"

namespace kelvora {

QByteArray JsonQuoted(const QString &text)
{
    QByteArray out = "\"";
    for (const char c : text.toUtf8()) {
        // Plain char may be signed: the bytes of a non-ASCII letter would then be negative and
        // pass for control characters below.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += "\\u00";
            out += "0123456789abcdef"[u >> 4];
            out += "0123456789abcdef"[u & 15];
        } else {
            out += c;
        }
    }
    return out + '"';
}

QByteArray CsvQuoted(const QString &text)
{
    QByteArray field = text.toUtf8();
    if (!field.contains(',') && !field.contains('"') && !field.contains('\n') && !field.contains('\r'))
        return field;
    field.replace("\"", "\"\"");
    return '"' + field + '"';
}

} // namespace kelvora
