#include "stats/RecentSpeeds.h"

namespace kelvora {

void TRecentSpeeds::Add(uint32_t address, int32_t speed, uint64_t poll, int32_t sendSpeed)
{
    TRing &ring = FRings[address];
    ring.LastPoll = poll;
    ring.SendSpeed = sendSpeed;
    if (ring.Values.size() < FCapacity) {
        ring.Values.push_back(speed);
        ring.SendValues.push_back(sendSpeed);
        return;
    }
    ring.Values[ring.Next] = speed;
    ring.SendValues[ring.Next] = sendSpeed;
    ring.Next = (ring.Next + 1) % FCapacity;
}

void TRecentSpeeds::ForgetOlderThan(uint64_t poll)
{
    std::erase_if(FRings, [&](const auto &entry) { return entry.second.LastPoll + FCapacity <= poll; });
}

int32_t TRecentSpeeds::SendSpeedOf(uint32_t address) const
{
    const auto found = FRings.find(address);
    return found == FRings.end() ? 0 : found->second.SendSpeed;
}

namespace {

std::vector<int32_t> InOrder(const std::vector<int32_t> &values, size_t next)
{
    std::vector<int32_t> ordered(values.begin() + static_cast<ptrdiff_t>(next), values.end());
    ordered.insert(ordered.end(), values.begin(), values.begin() + static_cast<ptrdiff_t>(next));
    return ordered;
}

} // namespace

std::vector<int32_t> TRecentSpeeds::Of(uint32_t address) const
{
    const auto found = FRings.find(address);
    return found == FRings.end() ? std::vector<int32_t>{} : InOrder(found->second.Values, found->second.Next);
}

std::vector<int32_t> TRecentSpeeds::SendOf(uint32_t address) const
{
    const auto found = FRings.find(address);
    return found == FRings.end() ? std::vector<int32_t>{} : InOrder(found->second.SendValues, found->second.Next);
}

} // namespace kelvora
