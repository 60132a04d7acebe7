#pragma once
// The traces of one output: each Start runs a new trace beside the running
// ones, all delivering to the same receiver. Destroying the runner detaches
// the receiver first (nothing is shown after that) and then stops the traces,
// so its owner never waits long and is never written to once gone.

#include "trace/TraceRegistry.h"
#include "trace/TraceSink.h"
#include "trace/TraceThread.h"

namespace kelvora {

class TTraceRunner {
public:
    TTraceRunner(TTraceSystem system, TTraceSink::TPost post, TTraceSink::TShow show);
    ~TTraceRunner();

    // The system's reason when it gives no thread for the trace.
    TResult<> Start(const QString &host);
    int Running() const { return FRegistry.Running(); }

private:
    TTraceSystem FSystem;
    std::shared_ptr<TTraceSink> FSink;
    TTraceRegistry FRegistry;
};

} // namespace kelvora
