#include "TraficStatistic.h"

#include "StatisticStream.h"

namespace kelvora {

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

bool TTraficStatistic::LoadFromStream(TStatisticReader &reader)
{
    int32_t count = 0;
    if (!reader.Read(IP) || !reader.Read(Date) || !reader.Read(Duration) || !reader.Read(MaxSpeed)
        || !reader.Read(MinSpeed) || !reader.Read(Received) || !reader.Read(Sent) || !reader.Read(count))
        return false;
    // A count of 0 or below has no samples; a larger one must fit in what the
    // file still holds before anything is allocated for it.
    return count <= 0 || reader.ReadInt32s(static_cast<size_t>(count), Samples);
}

size_t TTraficStatistic::StreamSize() const
{
    return FixedStreamSize + 4 * Samples.size();
}

void TTraficStatistic::SaveToStream(std::string &out) const
{
    AppendLittleEndian(out, IP);
    AppendLittleEndian(out, Date);
    AppendLittleEndian(out, Duration);
    AppendLittleEndian(out, MaxSpeed);
    AppendLittleEndian(out, MinSpeed);
    AppendLittleEndian(out, Received);
    AppendLittleEndian(out, Sent);
    AppendLittleEndian(out, static_cast<int32_t>(Samples.size()));
    if constexpr (std::endian::native == std::endian::little) {
        out.append(reinterpret_cast<const char *>(Samples.data()), Samples.size() * 4);
    } else {
        for (int32_t sample : Samples)
            AppendLittleEndian(out, sample);
    }
}

} // namespace kelvora
