#include "stats/TraficStatisticManager.h"

#include "platform/system/AtomicFile.h"
#include "platform/system/FileOperations.h"
#include "platform/system/FileReader.h"
#include "stats/FreshMemory.h"
#include "stats/StatisticStream.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <cerrno>
#include <optional>
#include <unistd.h>

namespace kelvora {

namespace {

std::atomic<uint64_t> ManagersMade{0};

bool EarlierDay(const TTraficStatistic *a, const TTraficStatistic *b)
{
    return a->Date < b->Date;
}

} // namespace

TTraficStatisticManager::TTraficStatisticManager(const IClock &clock)
    : FClock(clock)
    , FSerial(++ManagersMade)
{}

TTraficStatisticManager::~TTraficStatisticManager()
{
    // Every slot made so far, listed or not (a record cut short is not).
    for (size_t block = 0; block < FBlocks.size(); ++block) {
        const size_t made = block + 1 < FBlocks.size() ? BlockSize : BlockSize - FFreeInBlock;
        auto *items = std::launder(reinterpret_cast<TTraficStatistic *>(FBlocks[block].get()));
        std::destroy_n(items, made);
    }
}

TTraficStatistic *TTraficStatisticManager::Add()
{
    static_assert(alignof(TTraficStatistic) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    if (FFreeInBlock == 0) {
        FBlocks.push_back(std::make_unique_for_overwrite<std::byte[]>(BlockSize * sizeof(TTraficStatistic)));
        // A load fills the block slot after slot; a run adds a few records
        // a day, and maps in the block's pages once in a long while.
        MapInForWriting(FBlocks.back().get(), BlockSize * sizeof(TTraficStatistic));
        FFreeInBlock = BlockSize;
    }
    std::byte *slot = FBlocks.back().get() + (BlockSize - FFreeInBlock) * sizeof(TTraficStatistic);
    // A load fills slot after slot faster than memory hands out the lines
    // to write: ask for the ones a few records ahead now.
    if (FFreeInBlock > PrefetchAhead)
        __builtin_prefetch(slot + PrefetchAhead * sizeof(TTraficStatistic), 1);
    TTraficStatistic *item = ::new (slot) TTraficStatistic;
    --FFreeInBlock;
    FItems.push_back(item);
    return item;
}

TTraficStatistic *TTraficStatisticManager::Find(uint32_t ip, int32_t date) const
{
    if (date != FDayFoundDate || FDayFoundFor != FItems.size()) {
        const auto day = OnDay(date);
        FDayFound.assign(day.begin(), day.end());
        FDayFoundDate = date;
        FDayFoundFor = FItems.size();
    }
    for (TTraficStatistic *item : FDayFound) {
        if (item->Date != date) {
            // A caller changed a record's day after it was dated: start over.
            DateAllAgain();
            FDayFoundFor = SIZE_MAX;
            return Find(ip, date);
        }
        if (item->IP == ip)
            return item;
    }
    return nullptr;
}

void TTraficStatisticManager::DateAllAgain() const
{
    FByDate.clear();
    FDated = 0;
    FInDayOrder = true;
    FOrderChecked = 0;
    DateNewItems();
}

void TTraficStatisticManager::DateNewItems() const
{
    // A list kept in day order, as a run and the files it saves keep it, is
    // its own index.
    if (FInDayOrder) {
        for (; FOrderChecked < FItems.size(); ++FOrderChecked)
            if (FOrderChecked > 0 && FItems[FOrderChecked]->Date < FItems[FOrderChecked - 1]->Date)
                break;
        if (FOrderChecked == FItems.size())
            return;
        FInDayOrder = false;
    }
    if (FDated == FItems.size())
        return;
    const size_t sortedUpTo = FByDate.size();
    // As much room as the list itself has: the day's new records after a
    // load of years then never copy the whole index to a place twice as large.
    if (FByDate.capacity() < FItems.size())
        FByDate.reserve(FItems.capacity());
    FByDate.insert(FByDate.end(), FItems.begin() + std::ptrdiff_t(FDated), FItems.end());
    FDated = FItems.size();
    const auto added = FByDate.begin() + std::ptrdiff_t(sortedUpTo);
    if (!std::is_sorted(added, FByDate.end(), EarlierDay))
        std::stable_sort(added, FByDate.end(), EarlierDay);
    // List order within a day is kept: the sort is stable, and merges
    // the new records after the old ones of their day.
    if (added != FByDate.begin() && added != FByDate.end() && (*added)->Date < (*std::prev(added))->Date)
        std::inplace_merge(FByDate.begin(), added, FByDate.end(), EarlierDay);
}

std::span<TTraficStatistic *const> TTraficStatisticManager::OnDays(int32_t first, int32_t last) const
{
    DateNewItems();
    if (first > last)
        return {};
    const std::vector<TTraficStatistic *> &byDate = FInDayOrder ? FItems : FByDate;
    const auto begin = std::partition_point(byDate.begin(), byDate.end(),
                                            [first](const TTraficStatistic *item) { return item->Date < first; });
    const auto end =
        std::partition_point(begin, byDate.end(), [last](const TTraficStatistic *item) { return item->Date <= last; });
    return {std::to_address(begin), size_t(end - begin)};
}

TTraficStatistic *TTraficStatisticManager::TodayStatistic(uint32_t ip)
{
    const int32_t today = FClock.Today();
    if (TTraficStatistic *stat = Find(ip, today))
        return stat;
    TTraficStatistic *stat = Add();
    stat->IP = ip;
    stat->Date = today;
    if (FRecordCreated)
        FRecordCreated(*stat);
    return stat;
}

bool TTraficStatisticManager::LoadFromStream(TStatisticReader &reader)
{
    return LoadRecords(reader, nullptr);
}

bool TTraficStatisticManager::LoadRecords(TStatisticReader &reader, const TSampleSource *deferTo)
{
    int32_t count = 0;
    if (!reader.Read(count) || count <= 0)
        return true;
    // The declared count is not trusted for allocation: no more records can
    // follow than the bytes left could hold.
    // A little room beyond them is left for the day's new records, which
    // would otherwise double the list at the first tick.
    FItems.reserve(FItems.size() + 64
                   + std::min<size_t>(size_t(count), reader.ExpectedRemaining() / TTraficStatistic::FixedStreamSize));
    // The samples make up most of a file: room for as many as it could
    // hold, unless they stay where they are.
    if (!deferTo)
        FSampleArena.Expect(reader.ExpectedRemaining() / 4);
    for (int32_t i = 0; i < count; ++i) {
        TTraficStatistic *item = Add();
        if (!item->LoadFromStream(reader, &FSampleArena, deferTo)) {
            // The record cut short is dropped; its slot is simply not listed.
            FItems.pop_back();
            return false;
        }
        // Whether the list is still in day order, told while the record is
        // at hand rather than by a walk over all of them later.
        if (FInDayOrder && FOrderChecked + 1 == FItems.size()
            && (FOrderChecked == 0 || FItems[FOrderChecked - 1]->Date <= item->Date))
            ++FOrderChecked;
    }
    return true;
}

bool TTraficStatisticManager::SaveToStream(std::string &out) const
{
    size_t size = 4;
    for (const auto &item : FItems)
        size += item->StreamSize();
    out.reserve(out.size() + size);
    AppendLittleEndian(out, static_cast<int32_t>(FItems.size()));
    bool whole = !FStoredSamples || FStoredSamples->Error().empty();
    for (const auto &item : FItems)
        if (whole && !item->SaveToStream(out))
            whole = false;
    if (FStoredSamples)
        FStoredSamples->DropReadAhead();
    return whole;
}

size_t TTraficStatisticManager::DeferredRecords() const
{
    return size_t(std::count_if(FItems.begin(), FItems.end(),
                                [](const TTraficStatistic *item) { return item->Samples.Deferred(); }));
}

TLoadResult TTraficStatisticManager::LoadFromFile(const std::string &fileName, TDamagedFile damaged)
{
    TLoadResult result;
    TFileReader file;
    if (auto opened = file.Open(fileName); !opened) {
        result.Status = opened.Error().Code == ENOENT ? TLoadStatus::Missing : TLoadStatus::Unreadable;
        if (result.Status == TLoadStatus::Unreadable)
            result.Error = opened.Error().Text();
        return result;
    }
    // Read through a small buffer: a large archive is never in memory twice,
    // and the pieces stay in the processor's cache between the read and
    // the parse.
    constexpr size_t Piece = size_t(256) << 10;
    std::optional<TOsError> readError;
    TStatisticReader reader(
        [&](char *to, size_t room) -> ssize_t {
            auto got = file.Read(to, room);
            if (!got) {
                readError = got.Error();
                errno = readError->Code;
                return -1;
            }
            return static_cast<ssize_t>(*got);
        },
        Piece);
    // The file's size bounds how many records are made room for at once.
    if (const auto size = file.Size())
        reader.ExpectSize(*size);
    // The samples are read past, and stay in the file. One file at a time:
    // a second load into the same manager brings its samples into memory.
    std::unique_ptr<TStoredSamples> stored;
    const TSampleSource *deferTo = nullptr;
    if (!FStoredSamples) {
        // Without a second handle the samples are simply read in.
        if (auto handle = file.DuplicateHandle()) {
            stored = std::make_unique<TStoredSamples>(*handle, fileName);
            deferTo = stored.get();
        }
    }
    const bool whole = LoadRecords(reader, deferTo);
    if (stored && DeferredRecords() > 0)
        FStoredSamples = std::move(stored);
    if (readError) {
        result.Status = TLoadStatus::Unreadable;
        result.Error = readError->Text();
        return result;
    }
    if (whole) {
        result.Status = TLoadStatus::Loaded;
        return result;
    }
    result.Status = TLoadStatus::Damaged;
    if (damaged == TDamagedFile::LeaveAlone)
        return result;
    const auto bytes = ReadWholeFile(fileName);
    if (!bytes) {
        result.Error = bytes.Error().Text();
        return result;
    }
    if (auto copy = WriteNewFile(fileName, ".damaged", bytes->Data.get(), bytes->Size))
        result.DamagedCopy = *copy;
    else
        result.Error = copy.Error().Text();
    return result;
}

bool TTraficStatisticManager::SaveToFile(const std::string &fileName, std::string &error) const
{
    // Written in pieces through one small buffer: a large archive needs no
    // second copy of itself in memory.
    constexpr size_t Piece = 1 << 20;
    TAtomicFileWriter writer(fileName);
    // The manager's callers take the failure as text.
    auto failed = [&error](const TOsError &os) {
        error = os.Text();
        return false;
    };
    if (auto opened = writer.Open(); !opened)
        return failed(opened.Error());
    // Samples the loaded file could no longer give are not written over it.
    if (FStoredSamples && !FStoredSamples->Error().empty()) {
        error = FStoredSamples->Error();
        return false;
    }
    std::string buffer;
    buffer.reserve(Piece + 4096);
    AppendLittleEndian(buffer, static_cast<int32_t>(FItems.size()));
    bool deferred = false;
    for (const TTraficStatistic *item : FItems) {
        if (!item->SaveToStream(buffer)) {
            FStoredSamples->DropReadAhead();
            error = FStoredSamples->Error();
            return false;
        }
        deferred = deferred || item->Samples.Deferred();
        if (buffer.size() >= Piece) {
            if (auto written = writer.Write(buffer.data(), buffer.size()); !written)
                return failed(written.Error());
            buffer.clear();
        }
    }
    if (FStoredSamples)
        FStoredSamples->DropReadAhead();
    if (auto written = writer.Write(buffer.data(), buffer.size()); !written)
        return failed(written.Error());
    // The samples still in the old file are in the new one too: they are
    // taken from there from now on, and the old file can go.
    std::optional<int> written;
    if (deferred)
        if (auto handle = writer.OpenForReading())
            written = *handle;
    if (auto committed = writer.Commit(); !committed) {
        if (written)
            ::close(*written);
        return failed(committed.Error());
    }
    if (written) {
        auto moved = std::make_unique<TStoredSamples>(*written, fileName);
        uint64_t position = 4;
        for (TTraficStatistic *item : FItems) {
            item->Samples.MoveDeferred(moved.get(), position + TTraficStatistic::FixedStreamSize);
            position += item->StreamSize();
        }
        FStoredSamples = std::move(moved);
    }
    return true;
}

} // namespace kelvora
