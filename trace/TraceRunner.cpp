/*
 * Ties one sink and one registry together: every trace started gets its own copy of the system's
 * handles but shares the sink with the others.
 */
#include "trace/TraceRunner.h"

namespace kelvora {

TTraceRunner::TTraceRunner(TTraceSystem system, TTraceSink::TPost post, TTraceSink::TShow show)
    : FSystem(std::move(system))
    , FSink(TTraceSink::Create(std::move(post), std::move(show)))
{}

TTraceRunner::~TTraceRunner()
{
    FSink->Detach();
    FRegistry.Shutdown(TTraceRegistry::DefaultShutdownWait);
}

TResult<> TTraceRunner::Start(const QString &host)
{
    return FRegistry.Start(std::make_unique<TTraceThread>(host, FSystem, FSink));
}

} // namespace kelvora
