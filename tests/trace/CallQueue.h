#pragma once
// A "main thread" for tests and the command-line driver: trace threads post
// calls to it, and the owning thread runs them.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace kelvora::testing {

class TCallQueue {
public:
    void Post(std::function<void()> call)
    {
        std::lock_guard lock(FLock);
        FCalls.push_back(std::move(call));
        FPosted.notify_all();
    }

    // Runs posted calls until `done` holds or `limit` has passed; true when
    // `done` held. The calls run without the queue's lock held.
    template <class Done> bool RunUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (done())
                return true;
            std::function<void()> call;
            {
                std::unique_lock lock(FLock);
                if (!FPosted.wait_until(
                        lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(20)),
                        [this] { return !FCalls.empty(); })) {
                    if (std::chrono::steady_clock::now() >= deadline)
                        return done();
                    continue;
                }
                call = std::move(FCalls.front());
                FCalls.pop_front();
            }
            call();
        }
    }

    // Drops the calls never run, as an event loop does with the events of a
    // receiver that is gone.
    void Clear()
    {
        std::deque<std::function<void()>> calls;
        {
            std::lock_guard lock(FLock);
            calls.swap(FCalls);
        }
    }

    ~TCallQueue() { Clear(); }

private:
    std::mutex FLock;
    std::condition_variable FPosted;
    std::deque<std::function<void()>> FCalls;
};

} // namespace kelvora::testing
