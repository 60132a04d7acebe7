/*
 * Turns one day's record into its little-endian image and back: 44 fixed bytes ending in the
 * sample count, then four bytes a sample. Loading reads the fields at set offsets and saving
 * appends them one after another, so both must keep the same order and widths. The caller of a
 * load chooses where the samples go: left in their source, in a shared arena or in the list's own
 * memory.
 */
#include "stats/TraficStatistic.h"

#include "stats/SampleArena.h"
#include "stats/StatisticStream.h"

namespace kelvora {

// Works in place: out never passes i, so a pair is read before its place is overwritten. The sum
// is taken in 64 bits, as two large speeds could overflow 32. For example, 10, 20, 31 becomes 15,
// 31.
void TTraficStatistic::CompressSamples()
{
    size_t out = 0;
    size_t i = 0;
    for (; i + 1 < Samples.size(); i += 2)
        Samples[out++] = static_cast<int32_t>((int64_t(Samples[i]) + Samples[i + 1]) / 2);
    if (i < Samples.size())
        Samples[out++] = Samples[i];
    Samples.resize(out);
}

bool TTraficStatistic::LoadFromStream(TStatisticReader &reader, TSampleArena *arena, const TSampleSource *deferTo)
{
    int32_t count = 0;
    if (const char *fixed = reader.Take(FixedStreamSize)) {
        IP = LittleEndianAt<uint32_t>(fixed);
        Date = LittleEndianAt<int32_t>(fixed + 4);
        Duration = LittleEndianAt<double>(fixed + 8);
        MaxSpeed = LittleEndianAt<int32_t>(fixed + 16);
        MinSpeed = LittleEndianAt<int32_t>(fixed + 20);
        Received = LittleEndianAt<int64_t>(fixed + 24);
        Sent = LittleEndianAt<int64_t>(fixed + 32);
        count = LittleEndianAt<int32_t>(fixed + 40);
    } else {
        // Cut short: the fields that are there, one by one.
        if (!reader.Read(IP) || !reader.Read(Date) || !reader.Read(Duration) || !reader.Read(MaxSpeed)
            || !reader.Read(MinSpeed) || !reader.Read(Received) || !reader.Read(Sent) || !reader.Read(count))
            return false;
    }
    // A count of 0 or below has no samples; a larger one must fit in what the
    // file still holds before anything is allocated for it.
    if (count <= 0)
        return true;
    // The position is taken before the skip, so that it marks the first sample; the skip then
    // brings the reader to the next record.
    if (deferTo) {
        const uint64_t offset = reader.Position();
        if (!reader.Skip(size_t(count) * 4))
            return false;
        Samples.Defer(deferTo, offset, size_t(count));
        return true;
    }
    if (!arena)
        return reader.ReadInt32s(static_cast<size_t>(count), Samples);
    const size_t entries = static_cast<size_t>(count);
    const char *bytes = reader.Take(entries * 4);
    if (!bytes)
        return false;
    // Allocated only once all the bytes are there, so a record cut short takes nothing from the
    // arena.
    int32_t *slice = arena->Allocate(entries);
    std::memcpy(slice, bytes, entries * 4);
    if constexpr (std::endian::native != std::endian::little)
        for (size_t i = 0; i < entries; ++i)
            slice[i] = detail::FromLittleEndian(slice[i]);
    Samples.Lend(slice, entries);
    return true;
}

size_t TTraficStatistic::StreamSize() const
{
    // Samples left in their source count too, so a record with 3 samples takes 44 + 12 = 56 bytes
    // wherever they are. SaveToFile adds these sizes up to find where each record's samples lie in
    // the new file.
    return FixedStreamSize + 4 * Samples.size();
}

bool TTraficStatistic::SaveToStream(std::string &out) const
{
    AppendLittleEndian(out, IP);
    AppendLittleEndian(out, Date);
    AppendLittleEndian(out, Duration);
    AppendLittleEndian(out, MaxSpeed);
    AppendLittleEndian(out, MinSpeed);
    AppendLittleEndian(out, Received);
    AppendLittleEndian(out, Sent);
    AppendLittleEndian(out, static_cast<int32_t>(Samples.size()));
    if (const TSampleSource *source = Samples.DeferredSource())
        return source->AppendStored(Samples.DeferredOffset(), Samples.size(), out);
    if constexpr (std::endian::native == std::endian::little) {
        out.append(reinterpret_cast<const char *>(Samples.data()), Samples.size() * 4);
    } else {
        for (int32_t sample : Samples)
            AppendLittleEndian(out, sample);
    }
    return true;
}

} // namespace kelvora
