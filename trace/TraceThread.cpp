/*
 * Walks the route to one address by probing with a growing time-to-live until that address answers
 * or another end condition is met. Execute() drives it all, and its order matters: it sets FStop,
 * then FAddress, then FIcmpHandle, and SendProbe() uses all three. Text gathers in FOutput, and a
 * delivery that returns false ends the trace.
 */
#include "trace/TraceThread.h"

#include "lanmon/DisplayText.h"
#include "trace/PrintableText.h"
#include "trace/WrappedText.h"

namespace kelvora {

QString HopLine(uint32_t hop, const QString &hostText, uint32_t elapsedMs)
{
    // Joined, not formatted: a name from the resolver may hold "%1" or "%3",
    // which a chain of arg() calls would fill in.
    return QString::number(int32_t(hop)).rightJustified(2, u' ') + QStringLiteral(". ") + hostText
        + QStringLiteral(", ") + QString::number(int32_t(elapsedMs)) + QStringLiteral(" мсек");
}

TTraceThread::TTraceThread(QString host, TTraceSystem system, std::shared_ptr<TTraceSink> sink)
    : FHost(std::move(host))
    , FSystem(std::move(system))
    , FSink(std::move(sink))
{}

bool TTraceThread::Stopped() const
{
    return FStop.stop_requested();
}

bool TTraceThread::AddLine(const QString &line)
{
    FOutput += line;
    FOutput += QStringLiteral("\r\n");
    return FSink->Deliver(FOutput, FStop);
}

bool TTraceThread::AddProse(const QString &text)
{
    for (const QString &line : WrapAtBlanks(text, MemoProseColumns)) {
        FOutput += line;
        FOutput += QStringLiteral("\r\n");
    }
    return FSink->Deliver(FOutput, FStop);
}

QString TTraceThread::ReverseLookup(uint32_t address)
{
    return PrintableText(FSystem.Resolver->ReverseLookup(address));
}

// An empty result means silence or a stop alike, so the caller has to ask Stopped() to tell them
// apart. With AttemptsPerProbe at 3, up to three echoes go out with the same time-to-live.
std::optional<TEchoAnswer> TTraceThread::SendProbe(int ttl)
{
    const auto ttlByte = uint8_t(ttl & 0xFF);
    for (int attempt = 0; attempt < FSystem.Options.AttemptsPerProbe; ++attempt) {
        if (Stopped())
            break;
        if (const auto answer = FIcmpHandle->SendEcho(FAddress, ttlByte, FSystem.Options.AttemptTimeoutMs, FStop))
            return answer;
    }
    return std::nullopt;
}

bool TTraceThread::AddHopLine(uint32_t elapsedMs, uint32_t address, uint32_t hop)
{
    const QString name = ReverseLookup(address);
    const QString hostText =
        name.isEmpty() ? IpToStr(address) : name + QStringLiteral(" [") + IpToStr(address) + QStringLiteral("]");
    return AddLine(HopLine(hop, hostText, elapsedMs));
}

void TTraceThread::Execute(std::stop_token stop)
{
    FStop = std::move(stop);
    FOutput.clear();

    const auto resolved = FSystem.Resolver->Resolve(FHost);
    if (!resolved) {
        AddLine(QString::fromStdString(resolved.Error().Text()));
        return;
    }
    if (Stopped())
        return;
    const TResolvedHost &host = *resolved;
    FAddress = host.Address;

    QString hostLine = QStringLiteral("Хост: ") + PrintableText(host.OfficialName);
    const QString reverse = ReverseLookup(FAddress);
    if (!reverse.isEmpty())
        hostLine += QStringLiteral(" (") + reverse + QStringLiteral(")");
    if (!AddLine(hostLine) || !AddLine(QStringLiteral("IP: ") + IpToStr(FAddress)) || !AddLine(QString()))
        return;

    auto opened = FSystem.IcmpEcho->Open();
    if (!opened) {
        // Unlike the silent end the user could not explain, say why and
        // what would allow it.
        AddProse(QString::fromStdString(opened.Error().Text()));
        return;
    }
    FIcmpHandle = std::move(*opened);
    if (!AddLine(QStringLiteral("Трассировка маршрута")))
        return;

    // counter is the time-to-live sent, hop the number printed; only answers raise hop, so silent
    // probes leave no gap in the numbering.
    int counter = 0;
    uint32_t hop = 1;
    uint32_t lastReply = 0;
    int budget = FSystem.Options.Budget;
    while (lastReply != FAddress) {
        if (counter > LastTtl)
            break;
        // Read once before all attempts, so the time shown includes attempts that got no answer.
        // The difference is unsigned and survives a wrap of the count: 5 - 0xFFFFFFFB is 10.
        const uint32_t start = FSystem.Clock->TickCount();
        const auto answer = SendProbe(counter);
        lastReply = answer ? answer->From : NoReply;
        // A stopped probe also comes back empty; without this check it would be charged to the
        // budget as silence.
        if (Stopped())
            return;
        if (!answer) {
            // The budget covers the whole trace and no answer refills it: with 3, two silent
            // probes pass without a line, and the third writes the time-out line and ends the
            // loop.
            if (--budget <= 0) {
                if (!AddLine(QStringLiteral("Превышен интервал ожидания для запроса.")))
                    return;
                break;
            }
        } else {
            // The elapsed time is computed before the call, so the name look-up inside adds
            // nothing to it.
            if (!AddHopLine(FSystem.Clock->TickCount() - start, lastReply, hop))
                return;
            ++hop;
            // No later probe gets further: the same router would answer
            // each of them again, up to the last time-to-live.
            if (answer->Kind == TIcmpAnswerKind::Unreachable)
                break;
        }
        ++counter;
    }
    AddLine(QStringLiteral("Трассировка маршрута завершена"));
    FIcmpHandle.reset();
}

} // namespace kelvora
