#pragma once
// One route trace: resolves the entered text, writes the host and address
// lines, and sends ICMP echo requests of rising time-to-live, one output line
// per answering hop. It runs on a thread of its own (see TTraceRegistry) and
// delivers its whole output after every line through a TTraceSink.
//
// A trace reaches the system only through the objects it holds, so that one
// left running at program exit touches nothing the program has freed.

#include "platform/interfaces/Clock.h"
#include "platform/interfaces/IcmpEcho.h"
#include "platform/interfaces/Resolver.h"
#include "trace/TraceOptions.h"
#include "trace/TraceSink.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>

namespace kelvora {

// What a trace reaches the system through.
struct TTraceSystem {
    std::shared_ptr<IResolver> Resolver;
    std::shared_ptr<IIcmpEchoFactory> IcmpEcho;
    std::shared_ptr<const IClock> Clock;
    TTraceOptions Options;
};

class TTraceThread {
public:
    static constexpr uint32_t NoReply = 0xFFFFFFFF;
    // The time-to-live is one byte: after 255 the trace ends with its closing line.
    static constexpr int LastTtl = 255;

    TTraceThread(QString host, TTraceSystem system, std::shared_ptr<TTraceSink> sink);

    // The body. Returns early, writing nothing more, once `stop` is
    // requested or the sink has lost its receiver.
    void Execute(std::stop_token stop);

    const QString &Output() const { return FOutput; }

private:
    bool AddLine(const QString &line);
    // An explanation, broken into lines that fit the memo.
    bool AddProse(const QString &text);
    QString ReverseLookup(uint32_t address);
    std::optional<TEchoAnswer> SendProbe(int ttl);
    bool AddHopLine(uint32_t elapsedMs, uint32_t address, uint32_t hop);
    bool Stopped() const;

    uint32_t FAddress = 0;
    QString FHost;
    QString FOutput;
    std::unique_ptr<IIcmpEcho> FIcmpHandle;

    TTraceSystem FSystem;
    std::shared_ptr<TTraceSink> FSink;
    std::stop_token FStop;
};

// The hop line: "%2d. %s, %d мсек".
QString HopLine(uint32_t hop, const QString &hostText, uint32_t elapsedMs);

} // namespace kelvora
