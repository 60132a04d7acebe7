/*
 * Writes output by byte count through PrintTo, which PrintErrorLine also uses once its text is
 * encoded.
 */
#include "report/CommandLineOutput.h"

namespace kelvora {

void PrintTo(FILE *stream, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
}

void PrintErrorLine(const QString &line)
{
    PrintTo(stderr, QStringLiteral("kelvora: %1\n").arg(line).toLocal8Bit());
}

} // namespace kelvora
