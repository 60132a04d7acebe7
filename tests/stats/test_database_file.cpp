// The database file on real files: the byte layout, files that are short,
// cut or lying about their counts, and saves that must never leave a broken
// database behind (a full disk, a folder the user may not write).

#include "platform/system/AtomicFile.h"
#include "tests/fakes/ChildProcess.h"
#include "tests/fakes/FakeIfTableSource.h"
#include "stats/StatisticStream.h"
#include "tests/fakes/TempFolder.h"
#include "stats/TraficStatisticManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace kelvora;
using namespace kelvora::testing;
namespace fs = std::filesystem;

namespace {

// Turns pairs of hex digits into bytes. Spaces may stand between pairs but not inside one, and the
// digits must come in full pairs, since two characters are read at a time.
std::string Hex(const char *text)
{
    std::string bytes;
    for (const char *p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        bytes.push_back(static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return bytes;
}

// One record for 192.168.0.1 on 16 November 2011: 3600 online seconds,
// speeds 1500 and 0, 1048576 bytes in, 2048 out, samples 500 and 1500.
const std::string Example = Hex("01 00 00 00 C0 A8 00 01 9F 9F 00 00 00 00 00 00 00 20 AC 40 DC 05 00 00 "
                                "00 00 00 00 00 00 10 00 00 00 00 00 00 08 00 00 00 00 00 00 02 00 00 00 "
                                "F4 01 00 00 DC 05 00 00");

// Four bytes, least significant first, as the file's counts and samples are stored: 3 becomes 03
// 00 00 00.
std::string Le32(int32_t value)
{
    std::string out;
    AppendLittleEndian(out, value);
    return out;
}

// A record's 40 fixed bytes before its sample count.
std::string RecordHead(uint8_t lastOctet, int32_t date)
{
    std::string out;
    // Written least significant byte first, this gives C0 A8 00 and then the last octet:
    // 192.168.0.x in the order it is read.
    AppendLittleEndian(out, uint32_t(0x0000A8C0u | (uint32_t(lastOctet) << 24)));
    AppendLittleEndian(out, date);
    // The type of each argument decides how many bytes are written: 4 + 4 + 8 for address, date
    // and duration, 4 + 4 for the speeds and 8 + 8 for the byte totals. Dropping a cast could
    // shift everything after it.
    AppendLittleEndian(out, 12.5);
    AppendLittleEndian(out, int32_t(900));
    AppendLittleEndian(out, int32_t(0));
    AppendLittleEndian(out, int64_t(123456789012));
    AppendLittleEndian(out, int64_t(42));
    return out;
}

// A whole record takes 44 bytes plus 4 for each sample. The tests work out their cuts and offsets
// from this.
std::string Record(uint8_t lastOctet, int32_t date, std::vector<int32_t> samples)
{
    std::string out = RecordHead(lastOctet, date) + Le32(int32_t(samples.size()));
    for (int32_t s : samples)
        out += Le32(s);
    return out;
}

class DatabaseFile : public ::testing::Test {
protected:
    TFakeClock clock;
    TTempFolder folder;
    std::string db = folder.File("kelvora.db");

    // Writes over db and reads it back, so a test that still needs the old content has to keep a
    // copy of it first.
    std::string SaveToBytes(const TTraficStatisticManager &manager)
    {
        std::string error;
        EXPECT_TRUE(manager.SaveToFile(db, error)) << error;
        return ReadBytes(db);
    }
    // Shows whether a load or a save left anything beside the database. The names are sorted
    // because a directory gives them in no fixed order.
    std::vector<std::string> FolderContents() const
    {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(folder.Path()))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(DatabaseFile, TheExampleLoadsToItsRecordAndSavesToTheSameBytes)
{
    WriteBytes(db, Example);
    TTraficStatisticManager manager(clock);
    EXPECT_EQ(manager.LoadFromFile(db).Status, TLoadStatus::Loaded);
    ASSERT_EQ(manager.Count(), 1);
    const TTraficStatistic *stat = manager.Items(0);
    EXPECT_EQ(stat->IP, Ip("192.168.0.1"));
    EXPECT_EQ(stat->Date, 40863);
    EXPECT_EQ(stat->Duration, 3600.0);
    EXPECT_EQ(stat->MaxSpeed, 1500);
    EXPECT_EQ(stat->MinSpeed, 0);
    EXPECT_EQ(stat->Received, 1048576);
    EXPECT_EQ(stat->Sent, 2048);
    EXPECT_EQ(stat->Samples, (std::vector<int32_t>{500, 1500}));
    // The file has no place for the last tick and the last totals. They belong to the running poll
    // and start from zero after a load.
    EXPECT_EQ(stat->LastTick, 0u);
    EXPECT_EQ(stat->LastReceived + stat->LastSent, 0);
    EXPECT_EQ(SaveToBytes(manager), Example);
}

TEST_F(DatabaseFile, LoadAndSaveGiveBackTheSameBytesDuplicatesAndEmptySampleListsIncluded)
{
    const std::string records = Record(1, 40000, {}) + Record(1, 40000, {7, -8}) + Record(2, 40001, {1, 2, 3});
    WriteBytes(db, Le32(3) + records + "trailing bytes");
    TTraficStatisticManager manager(clock);
    EXPECT_EQ(manager.LoadFromFile(db).Status, TLoadStatus::Loaded);
    ASSERT_EQ(manager.Count(), 3);
    EXPECT_TRUE(manager.Items(0)->Samples.empty()) << "M = 0: the next record starts right after it";
    EXPECT_EQ(manager.Items(1)->Samples, (std::vector<int32_t>{7, -8}));
    // Two records have the same address and day. Both are kept as they are, and a search finds the
    // first.
    EXPECT_EQ(manager.Find(manager.Items(0)->IP, 40000), manager.Items(0));
    EXPECT_EQ(SaveToBytes(manager), Le32(3) + records) << "bytes after the last record are dropped";
}

// Loaded records share one block for their samples: a history that grows,
// shrinks or is copied must never reach into its neighbour's.
TEST_F(DatabaseFile, LoadedSamplesGrowAndShrinkWithoutTouchingTheirNeighbours)
{
    WriteBytes(db, Le32(3) + Record(1, 40000, {1, 2}) + Record(2, 40000, {3}) + Record(3, 40000, {4, 5, 6}));
    TTraficStatisticManager manager(clock);
    ASSERT_EQ(manager.LoadFromFile(db).Status, TLoadStatus::Loaded);
    TTraficStatistic &first = *manager.Items(0), &second = *manager.Items(1), &third = *manager.Items(2);
    // The first record had two samples, and 200 more would run far into its neighbour if it grew
    // in place.
    for (int32_t i = 0; i < 200; ++i)
        first.Samples.push_back(100 + i);
    third.CompressSamples();
    // Copied before the neighbour is changed, so that the copy can be seen to keep its 3 while the
    // original becomes 33, 34.
    const TTraficStatistic copy = second;
    second.Samples[0] = 33;
    second.Samples.push_back(34);
    ASSERT_EQ(first.Samples.size(), 202u);
    EXPECT_EQ(first.Samples[1], 2);
    EXPECT_EQ(first.Samples.back(), 299);
    EXPECT_EQ(second.Samples, (std::vector<int32_t>{33, 34}));
    EXPECT_EQ(copy.Samples, std::vector<int32_t>{3});
    // Compressing leaves every second sample, beginning with the first, so the 5 is gone.
    EXPECT_EQ(third.Samples, (std::vector<int32_t>{4, 6}));
}

// Years of history get one block of samples of their own, made at the start
// of the load from the file's size; a history loaded there still grows into
// memory of its own and leaves the next one alone, and a save gives back
// the file.
TEST_F(DatabaseFile, ALargeArchiveLoadsIntoOneBlockAndSavesToTheSameBytes)
{
    constexpr int Records = 2000; // 120,000 samples: well past a small block
    std::string records;
    for (int r = 0; r < Records; ++r) {
        std::vector<int32_t> samples(60);
        // r * 1000 + i is different for every sample of the archive, as i stays below 1000, so a
        // first or last value shows which record it came from.
        for (int i = 0; i < 60; ++i)
            samples[size_t(i)] = r * 1000 + i;
        records += Record(uint8_t(r % 200), 40000 + r / 200, samples);
    }
    WriteBytes(db, Le32(Records) + records);
    TTraficStatisticManager manager(clock);
    ASSERT_EQ(manager.LoadFromFile(db).Status, TLoadStatus::Loaded);
    ASSERT_EQ(manager.Count(), Records);
    for (int r : {0, 1, Records / 2, Records - 1}) {
        const TTraficStatistic &stat = *manager.Items(r);
        ASSERT_EQ(stat.Samples.size(), 60u) << r;
        EXPECT_EQ(stat.Samples.front(), r * 1000) << r;
        EXPECT_EQ(stat.Samples.back(), r * 1000 + 59) << r;
    }
    TTraficStatistic &middle = *manager.Items(Records / 2);
    middle.Samples.push_back(-1);
    EXPECT_EQ(middle.Samples.back(), -1);
    // Record 1001 begins with 1001000. A sample appended in place to record 1000 would have put -1
    // there.
    EXPECT_EQ(manager.Items(Records / 2 + 1)->Samples.front(), (Records / 2 + 1) * 1000);
    // Takes the added sample off again, so that the save can be compared with the untouched file.
    middle.Samples.resize(60);
    EXPECT_EQ(SaveToBytes(manager), Le32(Records) + records);
}

// Years of history as the program leaves them: 20 addresses a day. The
// samples stay in the file through the load and every save; a save gives
// back the file byte for byte, and takes them from its new file from then
// on, so that the old one is not held open.
std::vector<int32_t> HistoryOf(int day, int address)
{
    // Made from the day and the address alone, so a test can work out again what any record should
    // hold without keeping the samples in memory.
    std::vector<int32_t> samples(60);
    for (int i = 0; i < 60; ++i)
        samples[size_t(i)] = day * 131 + address * 7 + i * 1009;
    return samples;
}

std::string YearsOfHistory(int days, int addresses)
{
    std::string bytes = Le32(days * addresses);
    // All addresses of a day come before the next day, so record r belongs to day r / addresses
    // and address r % addresses. The address goes into one octet and has to stay below 256.
    for (int d = 0; d < days; ++d)
        for (int a = 0; a < addresses; ++a)
            bytes += Record(uint8_t(a), 40000 + d, HistoryOf(d, a));
    return bytes;
}

// A file of the folder this process still has open though it is gone.
bool HoldsADeletedFileIn(const std::string &folder)
{
    // Linux shows each open file as a link in this folder and adds " (deleted)" to the target once
    // the name is gone or another file was renamed over it.
    for (const auto &fd : fs::directory_iterator("/proc/self/fd")) {
        // A descriptor may be closed between the listing and the look at it. The error is dropped,
        // and the empty target matches nothing.
        std::error_code ignored;
        const std::string target = fs::read_symlink(fd.path(), ignored);
        if (target.starts_with(folder) && target.ends_with(" (deleted)"))
            return true;
    }
    return false;
}

TEST_F(DatabaseFile, TenYearsOfSamplesStayInTheFileAndSaveToTheSameBytes)
{
    // 73,000 records of 284 bytes each, about 20 MB, nearly all of it samples.
    constexpr int Days = 3650, Addresses = 20, Records = Days * Addresses;
    const std::string bytes = YearsOfHistory(Days, Addresses);
    WriteBytes(db, bytes);
    TTraficStatisticManager manager(clock);
    ASSERT_EQ(manager.LoadFromFile(db).Status, TLoadStatus::Loaded);
    ASSERT_EQ(manager.Count(), Records);
    // Deferred records are those whose samples are still only in the file. After the load that is
    // every one of them.
    EXPECT_EQ(manager.DeferredRecords(), size_t(Records));
    EXPECT_EQ(manager.Items(Records - 1)->Samples.size(), 60u) << "the count is known without the samples";

    EXPECT_EQ(SaveToBytes(manager), bytes);
    EXPECT_EQ(manager.DeferredRecords(), size_t(Records)) << "a save reads none of them into memory";
    // The save renamed a new file over the loaded one. If the manager still read from the old one,
    // that would be open without a name, and its disk space would not be freed.
    EXPECT_FALSE(HoldsADeletedFileIn(folder.Path()));

    // Past days asked for after the save: from the file it wrote.
    for (int r : {0, 1234, Records - 1}) {
        // Comparing the values, unlike asking for the size, brings the record's samples into
        // memory. After three such records the deferred count is down by three.
        EXPECT_EQ(manager.Items(r)->Samples, HistoryOf(r / Addresses, r % Addresses)) << r;
    }
    EXPECT_EQ(manager.DeferredRecords(), size_t(Records - 3));
    // Already in memory from the loop above, and the change has to stay there: the const access
    // below must see it and not read the file again.
    manager.Items(1234)->Samples.push_back(77);
    const TTraficStatisticManager &loaded = manager;
    EXPECT_EQ(loaded.Items(1234)->Samples.back(), 77);
    manager.Items(1234)->Samples.resize(60);
    // This save takes three histories from memory and the rest from the file the first save wrote,
    // and the result must still be the same bytes.
    EXPECT_EQ(SaveToBytes(manager), bytes);
    EXPECT_FALSE(HoldsADeletedFileIn(folder.Path()));
}

// What another program may do to the file after the load. Another run's save
// renames a new file over it, and this run's samples are still the loaded
// ones. A change in place is noticed: the samples are no longer believed,
// and no save writes over that file.
struct TForeignChange {
    // What PrintTo shows for a failing case.
    const char *Name;
    std::function<void(const std::string &db)> Change;
    // True when the loaded samples can still be had after the change, so that both reading and
    // saving must succeed; false when both must refuse.
    bool Believed;
};

// GoogleTest finds this through the parameter's namespace. Without it a failure would print the
// bytes of the struct.
void PrintTo(const TForeignChange &c, std::ostream *os)
{
    *os << c.Name;
}

class DatabaseFileChanged : public DatabaseFile, public ::testing::WithParamInterface<TForeignChange> {};

TEST_P(DatabaseFileChanged, AfterTheLoad)
{
    const std::string bytes = Le32(2) + Record(1, 40000, {1, 2, 3}) + Record(2, 40001, {4, 5});
    WriteBytes(db, bytes);
    TTraficStatisticManager manager(clock);
    ASSERT_EQ(manager.LoadFromFile(db).Status, TLoadStatus::Loaded);
    // Small files are deferred as well. Otherwise the samples would already be in memory, and the
    // change below could not affect them.
    ASSERT_EQ(manager.DeferredRecords(), 2u);
    GetParam().Change(db);
    // Taken after the change, to show later that a refused save left the other program's bytes
    // alone.
    const std::string theirs = ReadBytes(db);
    std::string error;
    if (GetParam().Believed) {
        // A rename leaves the loaded file itself unchanged for whoever holds it open, so the
        // samples can be read from there although its name now leads to another file.
        EXPECT_EQ(manager.Items(0)->Samples, (std::vector<int32_t>{1, 2, 3}));
        EXPECT_TRUE(manager.SaveToFile(db, error)) << error;
        EXPECT_EQ(ReadBytes(db), bytes);
        return;
    }
    // The count was known from the load, so there are still three samples, but all zero. Values
    // from the changed file would be taken for real history.
    EXPECT_EQ(manager.Items(0)->Samples, (std::vector<int32_t>{0, 0, 0})) << "a history that cannot be had";
    EXPECT_FALSE(manager.SaveToFile(db, error));
    EXPECT_NE(error.find(db), std::string::npos) << error;
    EXPECT_EQ(ReadBytes(db), theirs) << "their file stays";
    EXPECT_EQ(FolderContents(), std::vector<std::string>{"kelvora.db"});
}

// The first case replaces the file by a rename, the other two change the loaded file itself.
// Cutting it to 10 bytes ends it within the first record.
INSTANTIATE_TEST_SUITE_P(
    Changes, DatabaseFileChanged,
    ::testing::Values(TForeignChange{"another run's save",
                                     [](const std::string &db) {
                                         std::string error;
                                         TFakeClock clock;
                                         TTraficStatisticManager other(clock);
                                         // One record of its own is enough to make this file
                                         // differ from the loaded one.
                                         other.Add()->IP = 9;
                                         ASSERT_TRUE(other.SaveToFile(db, error)) << error;
                                     },
                                     true},
                      TForeignChange{"samples written over in place",
                                     [](const std::string &db) {
                                         const int fd = ::open(db.c_str(), O_WRONLY | O_CLOEXEC);
                                         ASSERT_GE(fd, 0);
                                         const std::string zero(8, '\x09');
                                         // Offset 48 is where the first record's samples begin: 4
                                         // bytes of record count, 40 fixed bytes and 4 of sample
                                         // count. The eight bytes replace two samples and leave
                                         // the file's length as it was, so the size alone does not
                                         // show the change.
                                         EXPECT_EQ(::pwrite(fd, zero.data(), zero.size(), 48), ssize_t(zero.size()));
                                         ::close(fd);
                                     },
                                     false},
                      TForeignChange{"cut short in place",
                                     [](const std::string &db) { ASSERT_EQ(::truncate(db.c_str(), 10), 0); }, false}));

TEST_F(DatabaseFile, ANegativeSampleCountReadsNoSamples)
{
    // With -5 samples declared the record ends after its count, and the next one starts there.
    // Taking the number for a length would lose the second record.
    WriteBytes(db, Le32(2) + RecordHead(1, 40000) + Le32(-5) + Record(2, 40000, {9}));
    TTraficStatisticManager manager(clock);
    EXPECT_EQ(manager.LoadFromFile(db).Status, TLoadStatus::Loaded);
    ASSERT_EQ(manager.Count(), 2);
    EXPECT_TRUE(manager.Items(0)->Samples.empty());
    EXPECT_EQ(manager.Items(1)->Samples, std::vector<int32_t>{9});
}

TEST_F(DatabaseFile, ANewManagerSavesFourZeroBytes)
{
    TTraficStatisticManager manager(clock);
    // Just the record count, zero, with nothing after it.
    EXPECT_EQ(SaveToBytes(manager), std::string(4, '\0'));
}

// One content of the file and what a load must make of it. Both parameterized tests below run over
// the same cases, once with a damaged file copied aside and once with it left alone.
struct TShortCase {
    const char *Name;
    std::string Bytes;
    TLoadStatus Status;
    int Records; // complete records loaded
};

void PrintTo(const TShortCase &c, std::ostream *os)
{
    *os << c.Name;
}

class DatabaseFileContents : public DatabaseFile, public ::testing::WithParamInterface<TShortCase> {};

TEST_P(DatabaseFileContents, LoadWhatIsCompleteAndKeepADamagedFileAside)
{
    const TShortCase &c = GetParam();
    WriteBytes(db, c.Bytes);
    TTraficStatisticManager manager(clock);
    const TLoadResult result = manager.LoadFromFile(db);
    EXPECT_EQ(result.Status, c.Status);
    EXPECT_EQ(manager.Count(), c.Records);
    if (c.Status == TLoadStatus::Damaged) {
        // The copy is made by the load and not by a later save, so the records that could not be
        // read are kept before anything can write over them.
        EXPECT_EQ(result.DamagedCopy, db + ".damaged");
        EXPECT_EQ(ReadBytes(result.DamagedCopy), c.Bytes) << "the copy is the whole file as it was";
    } else {
        EXPECT_TRUE(result.DamagedCopy.empty());
        // A file that counts as loaded gets no copy, even where bytes after its last record are
        // ignored.
        EXPECT_EQ(FolderContents(), std::vector<std::string>{"kelvora.db"});
    }
    EXPECT_EQ(ReadBytes(db), c.Bytes) << "loading never changes the file";
}

TEST_P(DatabaseFileContents, AReaderThatNeverSavesLoadsTheSameAndWritesNothing)
{
    const TShortCase &c = GetParam();
    WriteBytes(db, c.Bytes);
    TTraficStatisticManager manager(clock);
    // For a program that only looks at the archive. It learns of the damage from the status and
    // gets the same complete records, but leaves no trace in the folder.
    const TLoadResult result = manager.LoadFromFile(db, TDamagedFile::LeaveAlone);
    EXPECT_EQ(result.Status, c.Status);
    EXPECT_EQ(manager.Count(), c.Records);
    EXPECT_TRUE(result.DamagedCopy.empty());
    EXPECT_EQ(FolderContents(), std::vector<std::string>{"kelvora.db"});
    EXPECT_EQ(ReadBytes(db), c.Bytes);
}

// 52 and 48 bytes. Cutting 20 leaves 28 bytes of the second record, less than its fixed 40;
// cutting 2 leaves 46, which is its head and half a sample.
const std::string Two = Record(1, 40000, {1, 2}) + Record(2, 40000, {3});

// A file shorter than its count field, or one holding more records than it declares, counts as
// loaded. Damaged means that it declares more than it holds; the complete records before the gap
// are still given out.
INSTANTIATE_TEST_SUITE_P(
    Files, DatabaseFileContents,
    ::testing::Values(
        TShortCase{"empty", "", TLoadStatus::Loaded, 0},
        TShortCase{"three bytes", std::string("\x01\x00\x00", 3), TLoadStatus::Loaded, 0},
        TShortCase{"count zero with records after it", Le32(0) + Two, TLoadStatus::Loaded, 0},
        TShortCase{"negative count", Le32(-1) + Two, TLoadStatus::Loaded, 0},
        TShortCase{"count below the records present", Le32(1) + Two, TLoadStatus::Loaded, 1},
        TShortCase{"count above the records present", Le32(3) + Two, TLoadStatus::Damaged, 2},
        TShortCase{"last record cut in its fixed part", Le32(2) + Two.substr(0, Two.size() - 20), TLoadStatus::Damaged,
                   1},
        TShortCase{"last record cut in its samples", Le32(2) + Two.substr(0, Two.size() - 2), TLoadStatus::Damaged, 1},
        // 20 bytes that declare two billion records, then two billion samples:
        // nothing may be allocated for what the file cannot hold.
        TShortCase{"huge record count", Le32(0x7FFFFFFF) + std::string(16, '\x11'), TLoadStatus::Damaged, 0},
        TShortCase{"huge sample count", Le32(1) + RecordHead(1, 40000) + Le32(0x7FFFFFFF) + Le32(5),
                   TLoadStatus::Damaged, 0}));

TEST_F(DatabaseFile, EachDamagedLoadKeepsACopyOfItsOwn)
{
    // Declares two records and holds one. The second file below declares five and holds none, so
    // both loads find damage.
    WriteBytes(db, Le32(2) + Record(1, 40000, {}));
    TTraficStatisticManager first(clock), second(clock);
    EXPECT_EQ(first.LoadFromFile(db).DamagedCopy, db + ".damaged");
    WriteBytes(db, Le32(5));
    EXPECT_EQ(second.LoadFromFile(db).DamagedCopy, db + ".damaged.1");
    // The later load took the next free name and did not write over the first copy.
    EXPECT_EQ(ReadBytes(db + ".damaged"), Le32(2) + Record(1, 40000, {}));
}

TEST_F(DatabaseFile, AFileThatCannotBeReadIsReportedNotTakenAsEmpty)
{
    fs::create_directory(db); // opens, but every read fails
    TTraficStatisticManager manager(clock);
    const TLoadResult result = manager.LoadFromFile(db);
    // A status of its own, apart from Missing: if the load passed this off as an empty archive,
    // the next save could put a nearly empty file in place of one that merely could not be read.
    EXPECT_EQ(result.Status, TLoadStatus::Unreadable);
    EXPECT_NE(result.Error.find(db), std::string::npos) << result.Error;
    EXPECT_NE(result.Error.find("Is a directory"), std::string::npos) << result.Error;
}

TEST_F(DatabaseFile, NoFileIsAnEmptyArchive)
{
    TTraficStatisticManager manager(clock);
    // The usual state at a first start, so it is told apart from an error.
    EXPECT_EQ(manager.LoadFromFile(db).Status, TLoadStatus::Missing);
    EXPECT_EQ(manager.Count(), 0);
}

TEST_F(DatabaseFile, ASaveKeepsTheOldFilesPermissionsAndLeavesNothingElse)
{
    WriteBytes(db, Example);
    // Set by chmod, so the mode does not depend on the umask. A save that makes a new file and
    // renames it has to carry the mode over, or the new file gets the default one.
    ASSERT_EQ(::chmod(db.c_str(), 0640), 0);
    TTraficStatisticManager manager(clock);
    manager.LoadFromFile(db);
    // Changes the content, so the check below proves that a new file was really written and the
    // mode is not just that of the untouched old one.
    manager.Items(0)->Received = 1;
    const std::string saved = SaveToBytes(manager);
    EXPECT_NE(saved, Example);
    struct stat st {};
    ASSERT_EQ(::stat(db.c_str(), &st), 0);
    // The mask drops the bits for the file's type and keeps the permissions.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(FolderContents(), std::vector<std::string>{"kelvora.db"});
}

TEST_F(DatabaseFile, ADatabaseThatIsALinkIsSavedThroughIt)
{
    fs::create_directory(folder.File("elsewhere"));
    WriteBytes(folder.File("elsewhere/stats.db"), Example);
    // The target is relative and counts from the link's own folder. A save has to resolve it from
    // there, whatever folder the process runs in.
    fs::create_symlink("elsewhere/stats.db", db);
    TTraficStatisticManager manager(clock);
    EXPECT_EQ(manager.LoadFromFile(db).Status, TLoadStatus::Loaded);
    ASSERT_EQ(manager.Count(), 1);
    manager.Items(0)->Received = 1;
    const std::string saved = SaveToBytes(manager);
    EXPECT_NE(saved, Example);
    // A rename straight onto db would put a plain file in the link's place and leave the real
    // database old. The new file has to replace the link's target.
    ASSERT_TRUE(fs::is_symlink(db));
    EXPECT_EQ(fs::read_symlink(db), "elsewhere/stats.db");
    EXPECT_EQ(ReadBytes(folder.File("elsewhere/stats.db")), saved);
}

TEST_F(DatabaseFile, NewFilesOfKilledSavesAreRemovedThoseOfRunningOnesKept)
{
    // The name carries the id of the process that is saving. This one is running, so its file may
    // still be in use and has to stay.
    const std::string mine = db + ".tmp-" + std::to_string(::getpid()) + "-1";
    const std::string gone = db + ".tmp-999999999-1"; // above any process id
    // Its process is gone too, but the file belongs to another database in the same folder, and
    // the cleaning keeps to the name it was given.
    const std::string other = folder.File("other.db.tmp-999999999-1");
    for (const std::string &name : {mine, gone, other, db})
        WriteBytes(name, "x");
    RemoveAbandonedTemporaries(db);
    EXPECT_EQ(FolderContents(),
              (std::vector<std::string>{"kelvora.db", "kelvora.db.tmp-" + std::to_string(::getpid()) + "-1",
                                        "other.db.tmp-999999999-1"}));
}

TEST_F(DatabaseFile, ASaveIntoAMissingFolderReportsWhy)
{
    TTraficStatisticManager manager(clock);
    std::string error;
    EXPECT_FALSE(manager.SaveToFile(folder.File("gone/kelvora.db"), error));
    // The system's reason has to reach the caller; false alone would not tell a missing folder
    // from a full disk.
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

// Fills the manager with records of 44 + 99 * 4 = 440 bytes each and returns it, so that a save
// can be chained to the call.
TTraficStatisticManager &ManyRecords(TTraficStatisticManager &manager, int count)
{
    for (int i = 0; i < count; ++i) {
        TTraficStatistic *stat = manager.Add();
        stat->IP = uint32_t(i);
        stat->Date = 40000;
        stat->Samples.assign(99, i);
    }
    return manager;
}

TEST_F(DatabaseFile, ASaveOntoAFullDiskKeepsTheOldFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small tmpfs in a private mount namespace";
    // The mount is made in a child process, so the test process and the tests after this one never
    // see the small file system.
    InChild([&] {
        const std::string mounted = MountPrivateTmpfs(folder.Path(), "64k");
        CHILD_CHECK(mounted.empty(), "%s", mounted.c_str());
        WriteBytes(db, Example);
        // Comes after the old database is written, as nothing more fits afterwards. The new file
        // would need about 440 kB where the whole disk has 64.
        FillDisk(folder.File("filler"));
        TTraficStatisticManager manager(clock);
        std::string error;
        const bool saved = ManyRecords(manager, 1000).SaveToFile(db, error);
        const std::string after = ReadBytes(db);
        // Everything is gathered before the unmount, after which these files are gone, and checked
        // only afterwards, so that a failed check does not leave the mount in place.
        const std::vector<std::string> contents = FolderContents();
        ::umount(folder.Path().c_str());
        CHILD_CHECK(!saved, "the save claimed success on a full disk");
        CHILD_CHECK(error.find("No space left on device") != std::string::npos, "%s", error.c_str());
        CHILD_CHECK(after == Example, "the old file changed");
        CHILD_CHECK((contents == std::vector<std::string>{"filler", "kelvora.db"}), "a temporary file was left");
        return 0;
    });
}

TEST_F(DatabaseFile, ASaveIntoAFolderTheUserMayNotWriteKeepsTheOldFile)
{
    WriteBytes(db, Example);
    // A child running as nobody has to be able to enter the folder and read the database, or it
    // would fail before it comes to the refused write.
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(db.c_str(), 0644), 0);
    // Giving up root cannot be undone within a process, so it is done in a child. The group has to
    // go first, since without root it can no longer be changed.
    InChild([&] {
        // Root passes every permission check: try it as nobody.
        if (::geteuid() == 0)
            CHILD_CHECK(::setgid(65534) == 0 && ::setuid(65534) == 0, "%s", std::strerror(errno));
        else
            CHILD_CHECK(::chmod(folder.Path().c_str(), 0555) == 0, "%s", std::strerror(errno));
        TTraficStatisticManager manager(clock);
        std::string error;
        CHILD_CHECK(!ManyRecords(manager, 3).SaveToFile(db, error), "the save claimed success");
        // Making and renaming a file needs write permission on the folder, so the save is refused
        // there whatever the mode of the old file.
        CHILD_CHECK(error.find("Permission denied") != std::string::npos, "%s", error.c_str());
        CHILD_CHECK(ReadBytes(db) == Example, "the old file changed");
        CHILD_CHECK(FolderContents() == std::vector<std::string>{"kelvora.db"}, "something was left");
        ::chmod(folder.Path().c_str(), 0755);
        // The folder's mode outlives the child, so it was put back above; an owner without write
        // permission could not remove the files in it.
        return 0;
    });
}

} // namespace
