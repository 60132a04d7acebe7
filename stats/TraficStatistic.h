#pragma once
// The statistics of one IPv4 address on one local calendar day.

#include "stats/SampleList.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvora {

class TSampleArena;
class TStatisticReader;

class TTraficStatistic {
public:
    // Laid out by size, not in the file's order: years of records are held
    // at once, and the holes between mixed sizes would cost a tenth of them.
    int32_t Date = 0;      // day number
    uint32_t IP = 0;       // first octet in the lowest byte
    int32_t MaxSpeed = 0;  // bytes per second
    int32_t MinSpeed = 0;  // bytes per second
    double Duration = 0.0; // online seconds
    int64_t Received = 0;
    int64_t Sent = 0;
    TSampleList Samples; // receive speed history, oldest first

    // Run-time only; not kept in the database file.
    uint32_t LastTick = 0;
    int64_t LastReceived = 0;
    int64_t LastSent = 0;

    // Halves the history: the means of neighbouring pairs, and an odd last
    // entry as it is.
    void CompressSamples();

    // One record in the database layout, into a new record. False when the
    // bytes end inside it; the record then holds the fields read so far.
    // The samples stay where they are in deferTo, which holds the same bytes
    // at the same offsets, when it is given; else they go to a slice of the
    // arena when one is given, else into the list's own memory.
    bool LoadFromStream(TStatisticReader &reader, TSampleArena *arena = nullptr,
                        const TSampleSource *deferTo = nullptr);
    // False when samples left in their source cannot be had; out then ends
    // inside the record.
    bool SaveToStream(std::string &out) const;
    // Bytes SaveToStream appends.
    size_t StreamSize() const;

    static constexpr size_t FixedStreamSize = 44;
};

} // namespace kelvora
