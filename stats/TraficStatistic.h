#pragma once
// The statistics of one IPv4 address on one local calendar day, and the
// manager that owns every such record.

#include <cstdint>
#include <memory>
#include <vector>

namespace kelvora {

class TTraficStatistic {
public:
    int32_t Date = 0;       // day number
    double Duration = 0.0;  // online seconds
    uint32_t IP = 0;        // first octet in the lowest byte
    int32_t MaxSpeed = 0;   // bytes per second
    int32_t MinSpeed = 0;   // bytes per second
    int64_t Received = 0;
    int64_t Sent = 0;
    std::vector<int32_t> Samples; // receive speed history, oldest first

    // Run-time only; not kept in the database file.
    uint32_t LastTick = 0;
    int64_t LastReceived = 0;
    int64_t LastSent = 0;

    void CompressSamples();
};

} // namespace kelvora
