/*
 * Keeps a ring of samples for each address, filled to the capacity and then overwritten at its
 * oldest slot.
 */
#include "stats/RecentSpeeds.h"

namespace kelvora {

void TRecentSpeeds::Add(uint32_t address, int32_t speed, uint64_t poll, int32_t sendSpeed)
{
    TRing &ring = FRings[address];
    ring.LastPoll = poll;
    ring.SendSpeed = sendSpeed;
    if (ring.Values.size() < FCapacity) {
        ring.Values.push_back(speed);
        return;
    }
    ring.Values[ring.Next] = speed;
    ring.Next = (ring.Next + 1) % FCapacity;
}

void TRecentSpeeds::ForgetOlderThan(uint64_t poll)
{
    // Added rather than subtracted, since the difference would wrap in the first polls. With
    // capacity 1200, an address last sampled at poll 1 goes at poll 1201.
    std::erase_if(FRings, [&](const auto &entry) { return entry.second.LastPoll + FCapacity <= poll; });
}

int32_t TRecentSpeeds::SendSpeedOf(uint32_t address) const
{
    const auto found = FRings.find(address);
    return found == FRings.end() ? 0 : found->second.SendSpeed;
}

std::vector<int32_t> TRecentSpeeds::Of(uint32_t address) const
{
    const auto found = FRings.find(address);
    if (found == FRings.end())
        return {};
    const TRing &ring = found->second;
    // Next is the oldest slot once full: at 1 of 4 the order is 1, 2, 3, 0. Before that it is 0,
    // and the second part is empty.
    std::vector<int32_t> ordered(ring.Values.begin() + static_cast<ptrdiff_t>(ring.Next), ring.Values.end());
    ordered.insert(ordered.end(), ring.Values.begin(), ring.Values.begin() + static_cast<ptrdiff_t>(ring.Next));
    return ordered;
}

} // namespace kelvora
