// The fine history: what the accounting gathers by slot against the day's
// record, and the SQLite file it is saved to (pruning, a damaged file, a
// file deleted while open, the hours of a day that changes its clock).

#include "tests/fakes/FakeIfTableSource.h"
#include "stats/history/HistorySlots.h"
#include "stats/history/HistoryStore.h"
#include "tests/fakes/TempFolder.h"
#include "stats/TraficAccounting.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <set>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

// Days are plain numbers, and on this count 16 November 2011 is 40863. The tests set the day apart
// from the wall time, so a test that crosses midnight has to move both.
constexpr int32_t Day = 40863;

// A clock whose wall time moves with its ticks.
class TWallClock final : public TFakeClock {
public:
    // Milliseconds since the epoch. The test sets it beside Tick and Day before each poll; nothing
    // here derives one of the three from another.
    int64_t WallMs = 0;
    int64_t WallTimeMs() const override { return WallMs; }
};

// Seconds since the epoch of a local time in the zone of the moment.
int64_t LocalSeconds(int year, int month, int day, int hour, int minute, int second = 0, int isdst = -1)
{
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // -1 lets mktime decide from the zone's rules whether summer time holds. The zone is the
    // process's own, so a TZone has to be alive before this is called, or the result follows the
    // machine's setting.
    t.tm_isdst = isdst;
    return int64_t(mktime(&t));
}

// Switches the whole process to another time zone for the length of a test and puts the old one
// back. Declare it first in the test, so that it outlives everything that converts times.
class TZone {
public:
    explicit TZone(const char *zone)
    {
        // The old value is copied before setenv runs, because getenv returns a pointer into the
        // environment, and changing the variable may leave that pointer dangling.
        if (const char *old = std::getenv("TZ"))
            FOld = old;
        setenv("TZ", zone, 1);
        // The C library keeps the zone rules it has parsed; tzset makes it take up the changed TZ
        // at once, and the destructor needs it for the same reason.
        tzset();
    }
    ~TZone()
    {
        // An empty FOld stands for a variable that was not set, so TZ is removed again instead of
        // being set to an empty text.
        if (FOld.empty())
            unsetenv("TZ");
        else
            setenv("TZ", FOld.c_str(), 1);
        tzset();
    }

private:
    std::string FOld;
};

// One interface as a poll reports it. The octets are running totals since boot, not the bytes
// since the last poll; the accounting has to take the differences itself.
TLanMonConnectionInfo Listed(const char *address, uint32_t ifIndex, int64_t in, int64_t out)
{
    TLanMonConnectionInfo info;
    info.Address = Ip(address);
    info.IfIndex = ifIndex;
    info.InOctets = in;
    info.OutOctets = out;
    return info;
}

std::string Bytes(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    // Reads up to the default-made end iterator. A file that cannot be opened gives an empty
    // string, so comparing with a known non-empty content also proves that the file exists.
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(HistoryBuckets, HoldTheDaysRecordSlotBySlotAcrossAnHourAndMidnight)
{
    TZone zone("UTC");
    TWallClock clock;
    clock.Day = Day;
    TTraficStatisticManager manager(clock);
    TTraficAccounting accounting(manager, clock);
    THistoryBuckets history;
    // Has to come before the first poll: the buckets are compared with the day's whole record, and
    // bytes counted before they were attached would be missing from them.
    accounting.SetHistory(&history);
    // 23:54 to 00:06 of the next day, a poll every 500 ms, two addresses.
    const int64_t start = LocalSeconds(2011, 11, 16, 23, 54) * 1000;
    // Totals that are not zero before the first poll stand for traffic since boot. The first poll
    // then reports 5000 + 1000 = 6000 bytes in and 700 + 300 = 1000 out.
    int64_t in = 5000, out = 700;
    for (int poll = 0; poll < 12 * 60 * 2; ++poll) {
        clock.WallMs = start + poll * 500;
        // Ticks begin at 1000 ms, so the first poll lies one second after boot. That second is
        // what its bytes are divided by to get a speed.
        clock.Tick = uint32_t(1000 + poll * 500);
        // Poll 720 lies 720 * 500 ms = 6 minutes after 23:54, exactly at midnight, and is the
        // first one of the new day.
        clock.Day = clock.WallMs >= LocalSeconds(2011, 11, 17, 0, 0) * 1000 ? Day + 1 : Day;
        in += 1000 + poll % 7;
        // The received bytes vary with poll % 7 and the sent ones stay at 300, so the receive
        // speed has a peak to find while the send speed is steady.
        out += 300;
        const std::vector<TLanMonConnectionInfo> listed{Listed("10.0.0.1", 2, in, out),
                                                        Listed("10.0.0.2", 3, in * 2, out * 3)};
        accounting.UpdateStatistics(listed);
    }
    // Two addresses on two days make four records.
    ASSERT_EQ(manager.Count(), 4);
    const std::vector<THistoryBucket> five = history.FiveMinutes();
    const std::vector<THistoryBucket> hours = history.Hours();
    for (int i = 0; i < manager.Count(); ++i) {
        const TTraficStatistic &stat = *manager.Items(i);
        // Both widths must add up to the same day record: bytes and online time as sums, the speed
        // as the highest of the buckets. A poll lost or counted twice at a slot's edge shows up
        // here.
        for (const auto &buckets : {five, hours}) {
            int64_t received = 0, sent = 0, onlineMs = 0;
            int32_t maxSpeed = 0;
            for (const THistoryBucket &b : buckets)
                if (b.IP == stat.IP && b.Day == stat.Date) {
                    received += b.Received;
                    sent += b.Sent;
                    onlineMs += b.OnlineMs;
                    maxSpeed = std::max(maxSpeed, b.MaxReceiveSpeed);
                }
            EXPECT_EQ(received, stat.Received);
            EXPECT_EQ(sent, stat.Sent);
            EXPECT_NEAR(onlineMs / 1000.0, stat.Duration, 1e-6);
            EXPECT_EQ(maxSpeed, stat.MaxSpeed);
        }
    }
    // 23:54, 23:55 (day one); 00:00, 00:05 (day two), per address.
    EXPECT_EQ(five.size(), 2u * 4);
    // The twelve minutes touch the hours that begin at 23:00 and at 00:00.
    EXPECT_EQ(hours.size(), 2u * 2);
    for (const THistoryBucket &b : five)
        EXPECT_EQ(b.Start % 300, 0);
    // The send speed is measured as the receive speed is: 300 bytes a poll
    // of 500 ms, and the first poll's 1000 bytes since boot over the 1 s since boot.
    for (const THistoryBucket &b : hours) {
        // For this address that is 1000 on the first day, from the first poll, and 300 / 0.5 = 600
        // on the second, which holds no such poll.
        if (b.IP == Ip("10.0.0.1")) {
            EXPECT_EQ(b.MaxSendSpeed, b.Day == Day ? 1000 : 600);
        }
    }
}

TEST(HistorySlots, AFallBackDayHasTwentyFiveHoursInOrder)
{
    TZone zone("Europe/Berlin");
    std::set<int64_t> hours;
    std::vector<std::string> texts;
    // 31 October 2027: 03:00 summer time becomes 02:00 winter time.
    const int64_t from = LocalSeconds(2027, 10, 31, 0, 0);
    // Midnight to midnight is 25 hours of real time, since the first lies in summer time and the
    // second in winter time. The loop walks the seconds since the epoch and so passes through the
    // repeated hour twice.
    const int64_t to = LocalSeconds(2027, 11, 1, 0, 0);
    for (int64_t s = from; s < to; s += 60) {
        const THistorySlots at = HistorySlotsAt(s * 1000);
        // The double remainder keeps the offset between 0 and 299 for times before 1970 too, where
        // % alone gives a negative number.
        EXPECT_EQ(at.FiveMinuteStart, s - (s % 300 + 300) % 300);
        // insert succeeds at the first minute of an hour not yet seen, so the texts are gathered
        // in order of time, one for each hour.
        if (hours.insert(at.HourStart).second) {
            char text[64];
            texts.push_back(LocalSlotText(at.HourStart, text));
        }
    }
    ASSERT_EQ(hours.size(), 25u);
    // The two hours have different starts but the same local text. Whoever keys hours by the text
    // would merge them; the start tells them apart.
    EXPECT_EQ(texts[2], "2027-10-31T02:00");
    EXPECT_EQ(texts[3], "2027-10-31T02:00");
    EXPECT_EQ(texts[4], "2027-10-31T03:00");
    // Spring forward: 23 hours, 02:00 never comes.
    hours.clear();
    for (int64_t s = LocalSeconds(2027, 3, 28, 0, 0); s < LocalSeconds(2027, 3, 29, 0, 0); s += 60)
        hours.insert(HistorySlotsAt(s * 1000).HourStart);
    EXPECT_EQ(hours.size(), 23u);
}

TEST(HistorySlots, AHalfHourZoneBeginsItsHoursAtItsOwnFullHour)
{
    TZone zone("Asia/Kolkata");
    const int64_t s = LocalSeconds(2027, 1, 4, 10, 47, 13);
    // Kolkata is 5:30 ahead of UTC. Rounding the seconds since the epoch down to 3600 would give
    // 10:30 local time for 10:47:13, where 10:00 is wanted.
    EXPECT_EQ(HistorySlotsAt(s * 1000).HourStart, LocalSeconds(2027, 1, 4, 10, 0));
    EXPECT_EQ(HistorySlotsAt(s * 1000).FiveMinuteStart, LocalSeconds(2027, 1, 4, 10, 45));
}

class HistoryFile : public ::testing::Test {
protected:
    TTempFolder Folder;
    // Made from Folder, so it has to stay declared after it. No file exists at this path until a
    // test or a save makes one.
    std::string File = Folder.File("kelvora.history");

    // Reads through a reader of its own, not through the store, so it sees what reached the file.
    // The default range takes in the days used here, and a row missing from the result is
    // therefore really gone.
    static std::vector<THistoryBucket> Read(const std::string &file, bool hours, int32_t from = 0, int32_t to = 100000)
    {
        THistoryReader reader(file);
        std::string error;
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that gives back rows.
        EXPECT_TRUE(reader.Open(error)) << error;
        auto rows =
            hours ? reader.Hours(from, to, std::nullopt, error) : reader.FiveMinutes(from, to, std::nullopt, error);
        EXPECT_TRUE(rows) << error;
        return rows.value_or(std::vector<THistoryBucket>{});
    }
};

TEST_F(HistoryFile, SavesAddUpAndOldRowsArePruned)
{
    // The limits are in days: 2 for the five-minute rows and 3 for the hour rows. Saving for Day
    // keeps the hours of Day - 2 but drops its five minutes.
    THistoryStore store(File, {2, 3});
    const int64_t noon = int64_t(1700000000) * 1000;
    store.Pending().Add(Ip("10.0.0.1"), Day - 5, noon - 5 * 86400000LL, 100, 10, 500, 200, 20);
    store.Pending().Add(Ip("10.0.0.1"), Day, noon, 100, 10, 500, 200, 20);
    // The message after << is evaluated only when the check fails, so a passing run saves once
    // here.
    ASSERT_EQ(store.Save(Day).Status, THistorySaveStatus::Saved) << store.Save(Day).Detail;
    // The same slot again: added to the row, the highest speed kept.
    store.Pending().Add(Ip("10.0.0.1"), Day, noon + 1000, 50, 5, 500, 900, 10);
    store.Pending().Add(Ip("10.0.0.2"), Day - 2, noon - 2 * 86400000LL, 7, 7, 500, 1, 1);
    // The hour's start is in seconds, rounded down by whole division: 1700000000 becomes
    // 1699999200. Both calls give the same start and so meet in one row, 1000 + 24 and 100 + 1.
    store.AddApplicationBytes("firefox", Day, noon / 1000 / 3600 * 3600, 1000, 100);
    store.AddApplicationBytes("firefox", Day, noon / 1000 / 3600 * 3600, 24, 1);
    ASSERT_EQ(store.Save(Day).Status, THistorySaveStatus::Saved);
    const auto five = Read(File, false);
    const auto hours = Read(File, true);
    // Five days back is past both; two days back only past the five minutes.
    ASSERT_EQ(five.size(), 1u);
    // Bytes and online time are summed over the two saves (100 + 50, 10 + 5, 500 + 500), while
    // each speed keeps its own highest: 900 from the second save, 20 from the first.
    EXPECT_EQ(five[0], (THistoryBucket{Day, five[0].Start, Ip("10.0.0.1"), 150, 15, 1000, 900, 20}));
    ASSERT_EQ(hours.size(), 2u);
    EXPECT_EQ(hours[0].Day, Day - 2);
    EXPECT_EQ(hours[1].Received, 150);
    THistoryReader reader(File);
    std::string error;
    ASSERT_TRUE(reader.Open(error));
    const auto days = reader.ApplicationDays(Day, Day, error);
    ASSERT_TRUE(days);
    // A day's total belongs to no hour, so its Start is 0.
    EXPECT_EQ(*days, (std::vector<TApplicationBytes>{{"firefox", Day, 0, 1024, 101}}));
    const auto appHours = reader.ApplicationHours(Day, Day, error);
    ASSERT_TRUE(appHours);
    ASSERT_EQ(appHours->size(), 1u);
    EXPECT_EQ((*appHours)[0].Start, noon / 1000 / 3600 * 3600);
}

TEST_F(HistoryFile, TheWindowReadsWhatIsSavedAndWhatIsOnlyGathered)
{
    THistoryStore store(File);
    const int64_t noon = int64_t(1700000000) * 1000;
    EXPECT_TRUE(store.Read(true, Day, Day).empty());
    EXPECT_FALSE(std::filesystem::exists(File)) << "a read makes no file";
    store.Pending().Add(Ip("10.0.0.1"), Day, noon, 100, 10, 500, 200, 20);
    ASSERT_EQ(store.Save(Day).Status, THistorySaveStatus::Saved);
    store.Pending().Add(Ip("10.0.0.1"), Day, noon, 5, 1, 500, 900, 20);
    store.Pending().Add(Ip("10.0.0.2"), Day, noon, 7, 7, 500, 1, 1);
    // Outside the days the first read below asks for, so it must not show there; the last read
    // takes in Day + 1 and finds it still waiting.
    store.Pending().Add(Ip("10.0.0.1"), Day + 1, noon + 86400000LL, 1, 1, 1, 1, 1);
    const auto hours = store.Read(true, Day, Day);
    ASSERT_EQ(hours.size(), 2u);
    EXPECT_EQ(hours[0].IP, Ip("10.0.0.1"));
    // 100 from the file and 5 not yet saved are merged into one row, with the higher of the speeds
    // 200 and 900.
    EXPECT_EQ(hours[0].Received, 105);
    EXPECT_EQ(hours[0].MaxReceiveSpeed, 900);
    EXPECT_EQ(hours[1].Received, 7);
    EXPECT_EQ(store.Read(false, Day, Day + 1, Ip("10.0.0.1")).size(), 2u);
}

TEST_F(HistoryFile, ADamagedFileIsKeptAsideAndANewOneStartedTellingOnce)
{
    const std::string garbage(8192, 'x');
    std::ofstream(File, std::ios::binary) << garbage;
    THistoryStore store(File);
    store.Pending().Add(Ip("10.0.0.1"), Day, 1700000000000, 100, 10, 500, 200, 20);
    const THistorySaveOutcome first = store.Save(Day);
    EXPECT_EQ(first.Status, THistorySaveStatus::SetAside) << first.Detail;
    EXPECT_EQ(first.Detail, File + ".damaged");
    EXPECT_TRUE(first.FirstTrouble);
    EXPECT_EQ(Bytes(File + ".damaged"), garbage);
    // The bucket that met the damaged file is not lost: the same save writes it to the new one.
    EXPECT_EQ(Read(File, true).size(), 1u);
    // Damaged again: a second copy beside the first, and no second telling.
    store.~THistoryStore();
    // Ends the first store and builds another in the same storage, as a new run would. The end of
    // the scope then destroys the new one.
    new (&store) THistoryStore(File);
    std::ofstream(File, std::ios::binary | std::ios::trunc) << garbage;
    // A write-ahead log left from the good database could be replayed over the garbage when the
    // file is opened, and the damage would be gone before the save meets it.
    std::filesystem::remove(File + "-wal");
    std::filesystem::remove(File + "-shm");
    store.Pending().Add(Ip("10.0.0.1"), Day, 1700000000000, 1, 1, 1, 1, 1);
    const THistorySaveOutcome second = store.Save(Day);
    EXPECT_EQ(second.Detail, File + ".damaged.1");
    store.Pending().Add(Ip("10.0.0.1"), Day, 1700000000000, 1, 1, 1, 1, 1);
    std::filesystem::remove(File);
    std::filesystem::create_directory(File); // cannot be a file now
    const THistorySaveOutcome third = store.Save(Day);
    EXPECT_EQ(third.Status, THistorySaveStatus::Failed);
    // This store already met trouble in the save before, so a different kind of failure is not
    // announced as the first.
    EXPECT_FALSE(third.FirstTrouble);
    // Mended: what the failed save held back is written with the next.
    std::filesystem::remove(File);
    store.Pending().Add(Ip("10.0.0.1"), Day, 1700000000000, 1, 1, 1, 1, 1);
    ASSERT_EQ(store.Save(Day).Status, THistorySaveStatus::Saved);
    // 1 held back from the failed save and 1 added since. What the second save wrote went with the
    // file removed above.
    EXPECT_EQ(Read(File, true).at(0).Received, 2);
}

TEST_F(HistoryFile, AFileDeletedWhileOpenIsStartedAnew)
{
    THistoryStore store(File);
    store.Pending().Add(Ip("10.0.0.1"), Day, 1700000000000, 100, 10, 500, 200, 20);
    ASSERT_EQ(store.Save(Day).Status, THistorySaveStatus::Saved);
    // On Linux an open file lives on after its name is removed, so a store that did not look would
    // go on writing into a file nobody can open again.
    for (const char *suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(File + suffix);
    store.Pending().Add(Ip("10.0.0.1"), Day, 1700000000000, 7, 1, 500, 200, 20);
    const THistorySaveOutcome outcome = store.Save(Day);
    EXPECT_EQ(outcome.Status, THistorySaveStatus::Saved);
    EXPECT_FALSE(outcome.FirstTrouble);
    ASSERT_TRUE(std::filesystem::exists(File));
    // 7 and not 107: the first 100 were in the deleted file, and the store does not write them
    // again.
    EXPECT_EQ(Read(File, true).at(0).Received, 7);
}

TEST_F(HistoryFile, TheReaderTellsAMissingOrDamagedFile)
{
    std::string error;
    EXPECT_FALSE(THistoryReader(File).Open(error));
    // The system's own reason has to be in the text, so that a missing file can be told from a
    // damaged one.
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    std::ofstream(File, std::ios::binary) << std::string(4096, 'x');
    THistoryReader damaged(File);
    EXPECT_FALSE(damaged.Open(error));
    // It writes nothing, not even a journal.
    EXPECT_EQ(Bytes(File), std::string(4096, 'x'));
    EXPECT_FALSE(std::filesystem::exists(File + "-wal"));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv); // Qt SQL finds its driver through the application
    ::testing::InitGoogleTest(&argc, argv);
    // Runs while app is still in scope; the tests that open a database need it until the last of
    // them is done.
    return RUN_ALL_TESTS();
}
