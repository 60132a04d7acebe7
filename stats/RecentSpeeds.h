#pragma once
// The last minutes of each address's receive speed, one sample a poll, as
// measured: the day's history halves itself as it grows, which averages a
// short peak away; this keeps it whole for a close look. Memory only; an
// address that has gone unsampled for as long as the window lasts is
// forgotten.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace kelvora {

class TRecentSpeeds {
public:
    // 10 minutes of polls every 500 ms.
    static constexpr size_t DefaultCapacity = 1200;

    explicit TRecentSpeeds(size_t capacity = DefaultCapacity)
        : FCapacity(capacity)
    {}

    // The sample of poll number `poll` (counted from 1, rising), and the
    // send speed of the same poll, of which only the latest is kept.
    void Add(uint32_t address, int32_t speed, uint64_t poll, int32_t sendSpeed = 0);
    // Drops the addresses with no sample in the last `capacity` polls.
    void ForgetOlderThan(uint64_t poll);

    // The address's samples, oldest first; empty for an unknown address.
    std::vector<int32_t> Of(uint32_t address) const;
    // The address's latest send speed; 0 for an unknown address.
    int32_t SendSpeedOf(uint32_t address) const;
    size_t Capacity() const { return FCapacity; }
    size_t Addresses() const { return FRings.size(); }

private:
    struct TRing {
        std::vector<int32_t> Values; // grows to the capacity, then is written round
        size_t Next = 0;             // where the next sample goes once full
        uint64_t LastPoll = 0;
        int32_t SendSpeed = 0;
    };

    size_t FCapacity;
    std::unordered_map<uint32_t, TRing> FRings;
};

} // namespace kelvora
