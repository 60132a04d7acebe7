#pragma once

#include "IcmpProbes.h"

namespace kelvora {

// Probes through the socket of OpenIcmpSocket: datagram or raw.
class TSocketIcmpProbesFactory final : public IIcmpProbesFactory {
public:
    TResult<std::unique_ptr<IIcmpProbes>> OpenProbes() override;
};

} // namespace kelvora
