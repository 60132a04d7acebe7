/*
 * Runs the path monitor from the command line, from arguments to exit code. WantsPath() only looks
 * at the arguments; RunPath() parses them, resolves the host, starts the monitor, blocks until it
 * is done and prints one snapshot. Results go to stdout and complaints to stderr, so a script
 * reading JSON or CSV from stdout finds no error line in it.
 */
#include "trace/path/PathCommand.h"

#include "trace/path/PathCommandLine.h"
#include "trace/path/PathMonitor.h"
#include "trace/path/PathReport.h"
#include "platform/system/SocketIcmpProbes.h"
#include "platform/system/SystemResolver.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

namespace kelvora {

namespace {

constexpr int ExitAnswered = 0;
constexpr int ExitNotAnswered = 1;
constexpr int ExitUsage = 2;

QStringList Arguments(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

void ErrorLine(const QString &line)
{
    const QByteArray bytes = QByteArrayLiteral("kelvora: ") + line.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

QString HostName()
{
    // Zero-filled and one byte longer than the length passed on, so a cut-off name still ends in a
    // null.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return QStringLiteral("localhost");
    return QString::fromLocal8Bit(name);
}

} // namespace

bool WantsPath(int argc, char *argv[])
{
    return IsPathCommandLine(Arguments(argc, argv));
}

int RunPath(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const TPathCommandLine command = ParsePathCommandLine(Arguments(argc, argv));
    if (!command.Error.isEmpty()) {
        ErrorLine(command.Error);
        return ExitUsage;
    }
    TSystemResolver resolver;
    const auto resolved = resolver.ResolveAddress(command.Host, command.Options.Family);
    if (!resolved) {
        ErrorLine(command.Host + QStringLiteral(": ") + QString::fromStdString(resolved.Error().Text()));
        return ExitUsage;
    }
    TSocketIcmpProbesFactory probes;
    auto monitor = TPathMonitor::Start(probes, resolved->Ip, command.Options);
    if (!monitor) {
        ErrorLine(QString::fromStdString(monitor.Error().Text()));
        return ExitNotAnswered;
    }
    (*monitor)->Wait();
    const TPathSnapshot snapshot = (*monitor)->Snapshot();
    // A sending error does not end the run: it goes to stderr, and the statistics gathered are
    // still printed.
    if (const std::string error = (*monitor)->SendError(); !error.empty())
        ErrorLine(QString::fromStdString(error));
    QByteArray out;
    switch (command.Format) {
    case TPathFormat::Table:
        out = PathTable(snapshot).toLocal8Bit();
        break;
    case TPathFormat::Json:
        out = PathJson(
            {HostName(), command.Host, command.Options.Rounds, command.Options.SentPacketBytes(resolved->Ip.IsV6())},
            snapshot);
        break;
    case TPathFormat::Csv:
        out = PathCsv(snapshot);
        break;
    }
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    // Buffered output may reach the file or pipe only at this flush, so a full disk can show up
    // here; the exit code is then 1 even when the target answered.
    if (std::fflush(stdout) != 0)
        return ExitNotAnswered;
    return snapshot.TargetAnswered ? ExitAnswered : ExitNotAnswered;
}

} // namespace kelvora
