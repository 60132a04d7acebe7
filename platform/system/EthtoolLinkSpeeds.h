#pragma once
// Link speeds from ethtool's netlink family. Speeds change only when a link
// comes up or goes down, so they are asked for only then: one question per
// link for a few links, one dump of all links for many.

#include "platform/system/NetlinkSocket.h"
#include "platform/interfaces/OsError.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kelvora {

class TEthtoolLinkSpeeds {
public:
    explicit TEthtoolLinkSpeeds(std::unique_ptr<INetlinkTransport> transport = KernelNetlinkTransport());

    // Calls `onSpeed(index, bits per second)` for every link of `indexes`
    // whose driver tells its speed. A kernel without ethtool netlink tells
    // none, which is no failure; a failure leaves the rest untold.
    TResult<> Read(const std::vector<uint32_t> &indexes, const std::function<void(uint32_t, uint64_t)> &onSpeed);

private:
    TResult<> FindFamily();
    nlmsghdr *NewRequest(uint16_t type, uint16_t flags, uint8_t command);

    TNetlinkSocket FSocket;
    uint16_t FFamily = 0; // 0: not asked yet
    bool FNoFamily = false;
    std::vector<char> FRequest;
};

} // namespace kelvora
