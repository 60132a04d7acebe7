// Runs route traces from the command line, the way the address page does,
// and prints what the memo would show at the end of each:
//   kelvora_trace_cli [--timeout-ms N] HOST [HOST...]
// The traces run side by side; each output follows a line "== N" (its place
// on the command line), with CR LF written as a plain line end.

#include "tests/trace/CallQueue.h"
#include "platform/system/SocketIcmpEcho.h"
#include "platform/system/SystemClock.h"
#include "platform/system/SystemResolver.h"
#include "trace/TraceRunner.h"

#include <QString>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace kelvora;

int main(int argc, char **argv)
{
    std::setlocale(LC_ALL, "");
    TTraceSystem system;
    system.Resolver = std::make_shared<TSystemResolver>();
    system.IcmpEcho = std::make_shared<TSocketIcmpEchoFactory>();
    system.Clock = std::make_shared<TSystemClock>();
    std::vector<QString> hosts;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--timeout-ms") == 0 && i + 1 < argc)
            system.Options.AttemptTimeoutMs = std::atoi(argv[++i]);
        else
            hosts.push_back(QString::fromLocal8Bit(argv[i]));
    }
    if (hosts.empty()) {
        std::fprintf(stderr, "usage: %s [--timeout-ms N] HOST [HOST...]\n", argv[0]);
        return 2;
    }

    testing::TCallQueue mainThread;
    std::vector<QString> shown(hosts.size());
    std::vector<std::unique_ptr<TTraceRunner>> runners;
    for (size_t i = 0; i < hosts.size(); ++i) {
        runners.push_back(std::make_unique<TTraceRunner>(
            system, [&mainThread](TTraceSink::TCall call) { mainThread.Post(std::move(call)); },
            [&shown, i](const QString &output) { shown[i] = output; }));
    }
    for (size_t i = 0; i < hosts.size(); ++i) {
        if (const auto started = runners[i]->Start(hosts[i]); !started)
            shown[i] = QString::fromStdString(started.Error().Text()) + QStringLiteral("\r\n");
    }
    const bool ended = mainThread.RunUntil(
        [&] {
            for (const auto &runner : runners)
                if (runner->Running() > 0)
                    return false;
            return true;
        },
        std::chrono::minutes(5));
    runners.clear();

    for (size_t i = 0; i < hosts.size(); ++i) {
        std::printf("== %zu\n%s", i + 1,
                    shown[i].replace(QStringLiteral("\r\n"), QStringLiteral("\n")).toUtf8().constData());
    }
    return ended ? 0 : 1;
}
