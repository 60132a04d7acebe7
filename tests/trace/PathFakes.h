#pragma once
// An ICMP probe facility for path monitor tests: a scripted network answers
// each request the moment it is sent (or `Delay` later), or never.

#include "platform/interfaces/IcmpProbes.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace kelvora::testing {

class TScriptedProbes final : public IIcmpProbesFactory {
public:
    // The answer the network gives to a request of this time-to-live, or nothing.
    using TNetwork = std::function<std::optional<TProbeAnswer>(TIpAddress to, uint8_t ttl, TProbeId id)>;

    explicit TScriptedProbes(TNetwork network)
        : FNetwork(std::move(network))
    {}
    // A network of IPv4 alone, scripted with the program's 32-bit form.
    template <typename F>
    requires(!std::is_invocable_v<
                 F, TIpAddress, uint8_t,
                 TProbeId> && std::is_invocable_v<F, uint32_t, uint8_t, TProbeId>) explicit TScriptedProbes(F network)
        : FNetwork(
            [network = std::move(network)](TIpAddress to, uint8_t ttl, TProbeId id) -> std::optional<TProbeAnswer> {
                return network(to.V4(), ttl, id);
            })
    {}

    TResult<std::unique_ptr<IIcmpProbes>> OpenProbes(TAddressFamily) override
    {
        if (!OpenError.empty())
            return TOsError{0, {}, OpenError};
        return std::unique_ptr<IIcmpProbes>(std::make_unique<THandle>(*this));
    }

    int Sent() const
    {
        std::lock_guard lock(FLock);
        return FSent;
    }
    // Requests that FailSends turned away.
    int FailedSends() const
    {
        std::lock_guard lock(FLock);
        return FFailedSends;
    }
    // When each request went, in order.
    std::vector<std::chrono::steady_clock::time_point> SendTimes() const
    {
        std::lock_guard lock(FLock);
        return FSendTimes;
    }

    std::string OpenError;
    std::chrono::milliseconds Delay{0}; // set before the facility opens
    // How long each send takes before its request leaves (a descheduled
    // sender, a queue in front of the card); set before the facility opens.
    std::chrono::milliseconds SendStall{0};

    // From now on every request fails with this reason (none: they go).
    void FailSends(std::string reason)
    {
        std::lock_guard lock(FLock);
        FSendError = std::move(reason);
    }
    static constexpr uint16_t Id = 4242;

private:
    struct THandle final : IIcmpProbes {
        explicit THandle(TScriptedProbes &owner)
            : Owner(owner)
        {}
        TResult<TSentProbe> Send(const TIpAddress &address, uint8_t ttl, uint16_t sequence, size_t) override
        {
            const TProbeId id{Id, sequence};
            {
                std::lock_guard lock(Owner.FLock);
                if (!Owner.FSendError.empty()) {
                    ++Owner.FFailedSends;
                    return TOsError{101, "Не удалось отправить ICMP-запрос", Owner.FSendError};
                }
            }
            std::this_thread::sleep_for(Owner.SendStall);
            const auto at = std::chrono::steady_clock::now();
            auto answer = Owner.FNetwork(address, ttl, id);
            std::lock_guard lock(Owner.FLock);
            ++Owner.FSent;
            Owner.FSendTimes.push_back(at);
            if (answer) {
                answer->Received = std::chrono::steady_clock::now() + Owner.Delay;
                Answers.push_back(*answer);
                Changed.notify_all();
            }
            return TSentProbe{id, at};
        }
        std::optional<TProbeAnswer> Receive(std::chrono::steady_clock::time_point deadline,
                                            std::stop_token stop) override
        {
            std::unique_lock lock(Owner.FLock);
            // Answers come in the order of their requests, each at its time.
            for (;;) {
                if (!Changed.wait_until(lock, stop, deadline, [&] { return !Answers.empty(); }))
                    return std::nullopt;
                const auto due = Answers.front().Received;
                if (due <= std::chrono::steady_clock::now())
                    break;
                Changed.wait_until(lock, stop, std::min(due, deadline), [] { return false; });
                if (stop.stop_requested() || std::chrono::steady_clock::now() >= deadline)
                    return std::nullopt;
            }
            auto answer = Answers.front();
            Answers.pop_front();
            return answer;
        }
        TScriptedProbes &Owner;
        std::deque<TProbeAnswer> Answers; // guarded by Owner.FLock
        std::condition_variable_any Changed;
    };

    TNetwork FNetwork;
    mutable std::mutex FLock;
    int FSent = 0;
    int FFailedSends = 0;
    std::vector<std::chrono::steady_clock::time_point> FSendTimes;
    std::string FSendError; // guarded by FLock
};

} // namespace kelvora::testing
