// The archive's CSV file when the write itself fails half way: the file
// that was there stays whole, nothing else is left in its folder, and the
// failure names the file and the system's reason.

#include "report/ArchiveExport.h"
#include "tests/fakes/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

// A file size limit for the process while it lives: writes past it fail
// with EFBIG (the signal that would end the process is ignored meanwhile).
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &FBefore);
        FSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = FBefore;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~TFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &FBefore);
        std::signal(SIGXFSZ, FSignal);
    }

private:
    rlimit FBefore{};
    void (*FSignal)(int) = SIG_DFL;
};

std::vector<TReportRow> Rows(int count)
{
    std::vector<TReportRow> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back({40863 + i, 0x0100000a + (uint32_t(i) << 24), 1048576 + i, 2048, 3600.0, 1500});
    return rows;
}

TEST(ArchiveCsvFile, AWriteThatFailsHalfWayKeepsTheOldFile)
{
    TTempFolder folder;
    const std::string path = folder.File("november.csv");
    ASSERT_TRUE(WriteArchiveCsv(QString::fromStdString(path), Rows(2)));
    const std::string before = ReadBytes(path);
    ASSERT_FALSE(before.empty());

    TResult<> written;
    {
        const TFileSizeLimit limit(before.size() + 10);
        written = WriteArchiveCsv(QString::fromStdString(path), Rows(500));
    }
    ASSERT_FALSE(written);
    EXPECT_EQ(written.Error().Code, EFBIG);
    EXPECT_NE(written.Error().Text().find("File too large"), std::string::npos) << written.Error().Text();
    EXPECT_EQ(written.Error().Text(), "Cannot write " + path + ": File too large")
        << "the file the user chose is named, not the temporary one";
    EXPECT_EQ(ReadBytes(path), before);
    int entries = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(folder.Path()))
        ++entries;
    EXPECT_EQ(entries, 1) << "no new file is left beside it";
}

} // namespace
