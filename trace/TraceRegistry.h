#pragma once
// The running traces of one owner. Each trace runs on a thread of its own and
// ends by itself; the registry only remembers its threads so that its owner
// can stop them at the end of the program instead of leaving them to write
// into a window that is gone.

#include "platform/interfaces/OsError.h"
#include "trace/TraceThread.h"

#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace kelvora {

class TTraceRegistry {
public:
    TTraceRegistry();
    // Stops the traces, waiting no longer than DefaultShutdownWait.
    ~TTraceRegistry();
    TTraceRegistry(const TTraceRegistry &) = delete;
    TTraceRegistry &operator=(const TTraceRegistry &) = delete;

    static constexpr std::chrono::milliseconds DefaultShutdownWait{500};

    // Runs the trace on a new thread; when the system gives no thread, the
    // reason, and the trace is dropped unrun.
    TResult<> Start(std::unique_ptr<TTraceThread> trace);

    // Asks every trace to stop and waits up to `wait` for them to end. A
    // trace still blocked after that (only a name look-up cannot be
    // interrupted) is left to end by itself: it holds everything it uses.
    // Returns the number of traces so left.
    int Shutdown(std::chrono::milliseconds wait);

    // Traces that have not yet ended.
    int Running() const;

private:
    struct TState {
        std::mutex Lock;
        std::condition_variable Ended;
    };
    struct TRun {
        std::thread Thread;
        std::stop_source Stop;
        std::shared_ptr<bool> Done; // guarded by TState::Lock
    };

    void JoinEnded();

    std::shared_ptr<TState> FState;
    std::list<TRun> FRuns; // the owner's thread only
};

} // namespace kelvora
