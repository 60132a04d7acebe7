#pragma once

#include "platform/interfaces/IcmpEcho.h"

namespace kelvora {

// Opens the unprivileged ICMP datagram socket (allowed to the groups in the
// kernel setting net.ipv4.ping_group_range); when that is refused, a raw ICMP
// socket, which only a process that already has CAP_NET_RAW gets.
class TSocketIcmpEchoFactory final : public IIcmpEchoFactory {
public:
    TResult<std::unique_ptr<IIcmpEcho>> Open() override;
};

} // namespace kelvora
