#include "TraficStatisticManager.h"

#include "AtomicFile.h"
#include "StatisticStream.h"

#include <algorithm>

namespace kelvora {

TTraficStatisticManager::TTraficStatisticManager(const IClock &clock)
    : FClock(clock)
{
}

TTraficStatistic *TTraficStatisticManager::Add()
{
    FItems.push_back(std::make_unique<TTraficStatistic>());
    return FItems.back().get();
}

void TTraficStatisticManager::IndexNewItems() const
{
    for (; FIndexed < FItems.size(); ++FIndexed) {
        TTraficStatistic *item = FItems[FIndexed].get();
        FIndex.try_emplace(Key(item->IP, item->Date), item); // the first one stays
    }
}

TTraficStatistic *TTraficStatisticManager::Find(uint32_t ip, int32_t date) const
{
    IndexNewItems();
    const auto it = FIndex.find(Key(ip, date));
    if (it == FIndex.end())
        return nullptr;
    if (it->second->IP == ip && it->second->Date == date)
        return it->second;
    // A caller changed a record's key after it was indexed: start over.
    FIndex.clear();
    FIndexed = 0;
    IndexNewItems();
    const auto again = FIndex.find(Key(ip, date));
    return again == FIndex.end() ? nullptr : again->second;
}

TTraficStatistic *TTraficStatisticManager::TodayStatistic(uint32_t ip)
{
    const int32_t today = FClock.Today();
    if (TTraficStatistic *stat = Find(ip, today))
        return stat;
    TTraficStatistic *stat = Add();
    stat->IP = ip;
    stat->Date = today;
    return stat;
}

bool TTraficStatisticManager::LoadFromStream(TStatisticReader &reader)
{
    int32_t count = 0;
    if (!reader.Read(count) || count <= 0)
        return true;
    // The declared count is not trusted for allocation: no more records can
    // follow than the bytes left could hold.
    FItems.reserve(FItems.size() + std::min<size_t>(size_t(count), reader.Remaining() / TTraficStatistic::FixedStreamSize));
    for (int32_t i = 0; i < count; ++i) {
        auto item = std::make_unique<TTraficStatistic>();
        if (!item->LoadFromStream(reader))
            return false;
        FItems.push_back(std::move(item));
    }
    return true;
}

void TTraficStatisticManager::SaveToStream(std::string &out) const
{
    size_t size = 4;
    for (const auto &item : FItems)
        size += item->StreamSize();
    out.reserve(out.size() + size);
    AppendLittleEndian(out, static_cast<int32_t>(FItems.size()));
    for (const auto &item : FItems)
        item->SaveToStream(out);
}

TLoadResult TTraficStatisticManager::LoadFromFile(const std::string &fileName)
{
    TLoadResult result;
    TFileBytes bytes;
    switch (ReadWholeFile(fileName, bytes, result.Error)) {
    case TReadStatus::Missing:
        result.Status = TLoadStatus::Missing;
        return result;
    case TReadStatus::Failed:
        result.Status = TLoadStatus::Unreadable;
        return result;
    case TReadStatus::Read:
        break;
    }
    TStatisticReader reader(bytes.Data.get(), bytes.Size);
    if (LoadFromStream(reader)) {
        result.Status = TLoadStatus::Loaded;
        return result;
    }
    result.Status = TLoadStatus::Damaged;
    WriteNewFile(fileName, ".damaged", bytes.Data.get(), bytes.Size, result.DamagedCopy, result.Error);
    return result;
}

bool TTraficStatisticManager::SaveToFile(const std::string &fileName, std::string &error) const
{
    std::string image;
    SaveToStream(image);
    return ReplaceFileAtomically(fileName, image.data(), image.size(), error);
}

} // namespace kelvora
