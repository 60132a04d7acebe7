// The path monitor's command line from arbitrary words (the input split at
// NUL bytes): whatever it is given, an accepted command line holds only
// values the monitor can run with.

#include "trace/path/PathCommandLine.h"

#include <QStringList>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace kelvora;
    QStringList arguments{QStringLiteral("kelvora")};
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QByteArray &word : bytes.split('\0'))
        arguments << QString::fromUtf8(word);
    (void)IsPathCommandLine(arguments);
    const TPathCommandLine command = ParsePathCommandLine(arguments);
    if (!command.Error.isEmpty())
        return 0;
    const TPathOptions &o = command.Options;
    const bool sound = !command.Host.isEmpty() && o.Rounds >= 1 && o.IntervalMs >= TPathOptions::MinIntervalMs
        && o.MaxHops >= 1 && o.MaxHops <= TPathOptions::LastTtl
        && (o.TimeoutMs == 0 || (o.TimeoutMs >= 100 && o.TimeoutMs <= TPathOptions::MaxTimeoutMs))
        && o.PacketBytes >= TPathOptions::MinPacketBytes && o.PacketBytes <= TPathOptions::MaxPacketBytes;
    if (!sound)
        std::abort();
    return 0;
}
