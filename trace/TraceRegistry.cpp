#include "trace/TraceRegistry.h"

#include <system_error>

namespace kelvora {

TTraceRegistry::TTraceRegistry()
    : FState(std::make_shared<TState>())
{}

TTraceRegistry::~TTraceRegistry()
{
    Shutdown(DefaultShutdownWait);
}

TResult<> TTraceRegistry::Start(std::unique_ptr<TTraceThread> trace)
{
    JoinEnded();
    // The thread first, its record after: a record without a running thread
    // would be waited for at shutdown and then detached, which ends the
    // program. The record is made aside and joins the list without a step
    // that could fail.
    std::list<TRun> fresh(1);
    TRun &run = fresh.front();
    run.Done = std::make_shared<bool>(false);
    try {
        run.Thread = std::thread(
            [state = FState, done = run.Done, stop = run.Stop.get_token(), trace = std::move(trace)]() mutable {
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
    } catch (const std::system_error &error) {
        return TOsError::FromErrno(error.code().value(), {});
    }
    FRuns.splice(FRuns.end(), fresh);
    return {};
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
