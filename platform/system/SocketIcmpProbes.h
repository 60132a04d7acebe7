#pragma once

#include "platform/interfaces/IcmpProbes.h"
#include "platform/system/IcmpSocket.h"

#include <functional>

namespace kelvora {

// Probes through the socket of OpenIcmpSocket: datagram or raw.
class TSocketIcmpProbesFactory final : public IIcmpProbesFactory {
public:
    TResult<std::unique_ptr<IIcmpProbes>> OpenProbes(TAddressFamily family) override;

    // Requests are timed by the kernel's stamp of their leaving; Off, or a
    // kernel without stamps, times them by the sender's clock just before.
    TSendStamps SendStamps = TSendStamps::On;
    // Runs between that reading of the sender's clock and the request's
    // going, for tests that stall the sender there.
    std::function<void()> BeforeSend;
};

} // namespace kelvora
