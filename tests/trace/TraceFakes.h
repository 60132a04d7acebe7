#pragma once
// A resolver, an ICMP echo facility and a clock that a test scripts. All of
// them may be called from several trace threads at once.

#include "platform/interfaces/Clock.h"
#include "tests/fakes/FakeIfTableSource.h" // Ip()
#include "platform/interfaces/IcmpEcho.h"
#include "platform/interfaces/Resolver.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace kelvora::testing {

// A tick counter that moves only when a fake probe says so.
class TFakeTicks final : public IClock {
public:
    uint32_t TickCount() const override { return FTicks.load(); }
    int32_t Today() const override { return 40000; }
    void Advance(uint32_t ms) { FTicks.fetch_add(ms); }

private:
    std::atomic<uint32_t> FTicks{0xFFFFF000u}; // close to the wrap
};

class TFakeResolver final : public IResolver {
public:
    struct TEntry {
        QString OfficialName;
        uint32_t Address;
    };
    std::map<QString, TEntry> Forward;
    std::map<uint32_t, QString> Reverse;
    // The IPv6 address of a name, preferred over its IPv4 one when no
    // family is asked for, as the system's order prefers it where IPv6 is
    // routed.
    std::map<QString, TIpAddress> Forward6;
    QString Error = QStringLiteral("Name or service not known");

    TResult<TResolvedHost> ResolveAddress(const QString &host, TAddressFamily family) override
    {
        if (family != TAddressFamily::V4) {
            if (const auto it = Forward6.find(host); it != Forward6.end())
                return TResolvedHost{host, it->second};
            if (family == TAddressFamily::V6)
                return TOsError{0, {}, "Address family for hostname not supported"};
        }
        return IResolver::ResolveAddress(host, TAddressFamily::V4);
    }

    TResult<TResolvedHost> Resolve(const QString &host) override
    {
        const auto it = Forward.find(host);
        if (it == Forward.end())
            return TOsError{0, {}, Error.toStdString()};
        return TResolvedHost{it->second.OfficialName, it->second.Address};
    }
    QString ReverseLookup(uint32_t address) override
    {
        const auto it = Reverse.find(address);
        return it == Reverse.end() ? QString() : it->second;
    }
};

// Answers by script: Answer(ttl, attempt) gives the replying address or
// nothing; an address is an echo reply when it is the request's target and a
// time-exceeded report otherwise. Answering() scripts the kind of answer as
// well. An unanswered attempt moves the clock by the full time-out, an
// answered one by `AnswerMs`.
class TScriptedIcmp final : public IIcmpEchoFactory {
public:
    using TScript = std::function<std::optional<uint32_t>(uint8_t ttl, int attempt)>;
    using TAnswerScript = std::function<std::optional<TEchoAnswer>(uint8_t ttl, int attempt)>;

    TScriptedIcmp(TScript script, std::shared_ptr<TFakeTicks> ticks, uint32_t answerMs = 7)
        : FScript([script = std::move(script)](uint32_t to, uint8_t ttl, int attempt) -> std::optional<TEchoAnswer> {
            const auto from = script(ttl, attempt);
            if (!from)
                return std::nullopt;
            return TEchoAnswer{*from, *from == to ? TIcmpAnswerKind::EchoReply : TIcmpAnswerKind::TimeExceeded};
        })
        , FTicks(std::move(ticks))
        , FAnswerMs(answerMs)
    {}

    static std::shared_ptr<TScriptedIcmp> Answering(TAnswerScript script, std::shared_ptr<TFakeTicks> ticks)
    {
        auto icmp = std::make_shared<TScriptedIcmp>(TScript{}, std::move(ticks));
        icmp->FScript = [script = std::move(script)](uint32_t, uint8_t ttl, int attempt) {
            return script(ttl, attempt);
        };
        return icmp;
    }

    TResult<std::unique_ptr<IIcmpEcho>> Open() override
    {
        if (!OpenError.isEmpty())
            return TOsError{0, {}, OpenError.toStdString()};
        return std::unique_ptr<IIcmpEcho>(std::make_unique<THandle>(*this));
    }

    // Time-to-live of every request sent, in order (one trace at a time).
    std::vector<int> Sent() const
    {
        std::lock_guard lock(FLock);
        return FSent;
    }

    QString OpenError;

private:
    struct THandle final : IIcmpEcho {
        explicit THandle(TScriptedIcmp &owner)
            : Owner(owner)
        {}
        std::optional<TEchoAnswer> SendEcho(uint32_t to, uint8_t ttl, int timeoutMs, std::stop_token) override
        {
            int attempt;
            {
                std::lock_guard lock(Owner.FLock);
                Owner.FSent.push_back(ttl);
                attempt = Attempts[ttl]++;
            }
            const auto answer = Owner.FScript(to, ttl, attempt);
            Owner.FTicks->Advance(answer ? Owner.FAnswerMs : uint32_t(timeoutMs));
            return answer;
        }
        TScriptedIcmp &Owner;
        std::map<int, int> Attempts;
    };

    std::function<std::optional<TEchoAnswer>(uint32_t to, uint8_t ttl, int attempt)> FScript;
    std::shared_ptr<TFakeTicks> FTicks;
    uint32_t FAnswerMs;
    mutable std::mutex FLock;
    std::vector<int> FSent;
};

// Never answers; each request waits until the trace is asked to stop.
class TSilentIcmp final : public IIcmpEchoFactory {
public:
    TResult<std::unique_ptr<IIcmpEcho>> Open() override
    {
        return std::unique_ptr<IIcmpEcho>(std::make_unique<THandle>(*this));
    }

    int Waiting() const
    {
        std::lock_guard lock(FLock);
        return FWaiting;
    }

private:
    struct THandle final : IIcmpEcho {
        explicit THandle(TSilentIcmp &owner)
            : Owner(owner)
        {}
        std::optional<TEchoAnswer> SendEcho(uint32_t, uint8_t, int, std::stop_token stop) override
        {
            std::unique_lock lock(Owner.FLock);
            ++Owner.FWaiting;
            Owner.FChanged.wait(lock, stop, [] { return false; });
            --Owner.FWaiting;
            return std::nullopt;
        }
        TSilentIcmp &Owner;
    };
    mutable std::mutex FLock;
    std::condition_variable_any FChanged;
    int FWaiting = 0;
};

} // namespace kelvora::testing
