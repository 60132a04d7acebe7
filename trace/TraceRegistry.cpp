#include "TraceRegistry.h"

namespace kelvora {

TTraceRegistry::TTraceRegistry()
    : FState(std::make_shared<TState>())
{
}

TTraceRegistry::~TTraceRegistry()
{
    Shutdown(DefaultShutdownWait);
}

void TTraceRegistry::Start(std::unique_ptr<TTraceThread> trace)
{
    JoinEnded();
    TRun &run = FRuns.emplace_back();
    run.Done = std::make_shared<bool>(false);
    run.Thread = std::thread([state = FState, done = run.Done, stop = run.Stop.get_token(),
                              trace = std::move(trace)]() mutable {
        try {
            trace->Execute(stop);
        } catch (...) {
            // Nothing reaches the user; the handles are closed by the
            // trace's own destructor below.
        }
        trace.reset();
        std::lock_guard lock(state->Lock);
        *done = true;
        state->Ended.notify_all();
    });
}

void TTraceRegistry::JoinEnded()
{
    std::list<TRun> ended;
    {
        std::lock_guard lock(FState->Lock);
        for (auto it = FRuns.begin(); it != FRuns.end();) {
            auto next = std::next(it);
            if (*it->Done)
                ended.splice(ended.end(), FRuns, it);
            it = next;
        }
    }
    for (TRun &run : ended)
        run.Thread.join();
}

int TTraceRegistry::Shutdown(std::chrono::milliseconds wait)
{
    for (TRun &run : FRuns)
        run.Stop.request_stop();
    {
        std::unique_lock lock(FState->Lock);
        FState->Ended.wait_for(lock, wait, [this] {
            for (const TRun &run : FRuns)
                if (!*run.Done)
                    return false;
            return true;
        });
    }
    JoinEnded();
    const int left = int(FRuns.size());
    for (TRun &run : FRuns)
        run.Thread.detach();
    FRuns.clear();
    return left;
}

int TTraceRegistry::Running() const
{
    std::lock_guard lock(FState->Lock);
    int running = 0;
    for (const TRun &run : FRuns)
        if (!*run.Done)
            ++running;
    return running;
}

} // namespace kelvora
