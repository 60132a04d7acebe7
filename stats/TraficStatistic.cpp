#include "TraficStatistic.h"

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

} // namespace kelvora
