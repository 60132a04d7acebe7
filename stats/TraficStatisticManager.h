#pragma once
// Owns every statistics record, in the order they were added, finds or
// creates today's record of an address, and reads and writes the database.

#include "platform/interfaces/Clock.h"
#include "stats/LinkRoles.h"
#include "stats/SampleArena.h"
#include "stats/StoredSamples.h"
#include "stats/TraficStatistic.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kelvora {

class TStatisticReader;

enum class TLoadStatus {
    Loaded,     // read whole (also an empty file, or a count of 0 or below)
    Missing,    // no file: an empty archive
    Damaged,    // a record cut short; the complete ones are loaded
    Unreadable, // the file is there but cannot be read
};

// What a load does with a file that ends inside a record.
enum class TDamagedFile {
    CopyAside,  // keep a copy before a save can overwrite it
    LeaveAlone, // a reader that never saves writes nothing at all
};

struct TLoadResult {
    TLoadStatus Status = TLoadStatus::Missing;
    std::string DamagedCopy; // where the damaged file was copied, when it was
    std::string Error;       // the system's reason, for Unreadable or a failed copy
};

class TTraficStatisticManager {
public:
    explicit TTraficStatisticManager(const IClock &clock);
    ~TTraficStatisticManager();
    TTraficStatisticManager(const TTraficStatisticManager &) = delete;
    TTraficStatisticManager &operator=(const TTraficStatisticManager &) = delete;

    // Appends a new zero record; the caller fills in its fields, and must set
    // IP and Date before the next lookup and not change them afterwards.
    TTraficStatistic *Add();
    // The first record, in list order, of the address on the day.
    TTraficStatistic *Find(uint32_t ip, int32_t date) const;
    // Today's record of the address, created when there is none.
    TTraficStatistic *TodayStatistic(uint32_t ip);
    // Told of every record that TodayStatistic creates, once its address and
    // day are set: the records of a run, not those a load brings.
    void SetRecordCreated(std::function<void(const TTraficStatistic &)> handler)
    {
        FRecordCreated = std::move(handler);
    }
    int Count() const { return static_cast<int>(FItems.size()); }
    const IClock &Clock() const { return FClock; }
    // The links each address was counted on, by day.
    TLinkRoles &LinkRoles() { return FLinkRoles; }
    const TLinkRoles &LinkRoles() const { return FLinkRoles; }
    TTraficStatistic *Items(int index) const { return FItems[static_cast<size_t>(index)]; }
    // Every record of the days first to last, by day, each day's in list
    // order: what a range of days costs is its own records, however many
    // other days the manager holds.
    std::span<TTraficStatistic *const> OnDays(int32_t first, int32_t last) const;
    std::span<TTraficStatistic *const> OnDay(int32_t date) const { return OnDays(date, date); }
    // Tells this manager from every other one of the process, also from one
    // made later at the same address: what is kept of its records is known
    // to be its own.
    uint64_t Serial() const { return FSerial; }

    // Appends the records the stream holds; false when it ends inside a
    // record, whose complete predecessors stay loaded.
    bool LoadFromStream(TStatisticReader &reader);
    // Appends the whole database image to out; false when samples still in
    // the loaded file cannot be had (out is then cut short).
    bool SaveToStream(std::string &out) const;
    // Loads the file; a damaged one is first copied aside beside it, to
    // fileName + ".damaged" (or ".damaged.1", ...), before anything overwrites it,
    // unless the caller never saves. Past days' samples stay in the file,
    // which is kept open, until they are first asked for.
    TLoadResult LoadFromFile(const std::string &fileName, TDamagedFile damaged = TDamagedFile::CopyAside);
    // Replaces the file atomically; on failure the old file stays whole and
    // error says why. Samples still in the loaded file are copied from it,
    // and are then kept in the new one instead.
    bool SaveToFile(const std::string &fileName, std::string &error) const;
    // Records whose samples are still in the file, not in memory.
    size_t DeferredRecords() const;

private:
    bool LoadRecords(TStatisticReader &reader, const TSampleSource *deferTo);
    void DateNewItems() const;
    void DateAllAgain() const;

    const IClock &FClock;
    TLinkRoles FLinkRoles;
    // The samples of records loaded from bytes in memory; records created in
    // the run keep theirs in their own lists.
    TSampleArena FSampleArena;
    // The file the records were loaded from, with the samples not yet asked
    // for; a save moves them to the file it wrote.
    mutable std::unique_ptr<TStoredSamples> FStoredSamples;
    // Records live in blocks that never move, so a record stays where it is
    // for the manager's life, and a large load allocates a block at a time.
    // Each record is made in its slot when it is added, while the slot is
    // about to be filled, not a block ahead.
    static constexpr size_t BlockSize = 1024;
    static constexpr size_t PrefetchAhead = 8;
    std::vector<std::unique_ptr<std::byte[]>> FBlocks;
    size_t FFreeInBlock = 0;
    std::vector<TTraficStatistic *> FItems; // list order
    // The records by day, built on the first range asked for and caught up
    // the same lazy way: a run appends today's records, which stay in order
    // at the end; a record of an earlier day sorts the list again.
    mutable std::vector<TTraficStatistic *> FByDate;
    mutable size_t FDated = 0;
    // While the list itself is in day order (FByDate then stays empty), and
    // how far that is known.
    mutable bool FInDayOrder = true;
    mutable size_t FOrderChecked = 0;
    // The records of the day last looked up, the usual one being today's:
    // a lookup of an address then scans a few records, and a day of the
    // archive costs no index of its own over years of records.
    mutable std::vector<TTraficStatistic *> FDayFound;
    mutable int32_t FDayFoundDate = 0;
    mutable size_t FDayFoundFor = SIZE_MAX; // the record count it was taken at
    uint64_t FSerial = 0;
    std::function<void(const TTraficStatistic &)> FRecordCreated;
};

} // namespace kelvora
