// Whole-file reads, files that never overwrite, and folders made level by
// level, on real files.

#include "platform/system/FileOperations.h"
#include "tests/fakes/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

// Each test works on real files in a TTempFolder of its own and checks both what the call returns
// and, where something was written, what then stands on disk. Failures are looked at by their
// parts (Code, Step, Reason) or as the joined Text, so a change in an error's wording shows up
// here too. PermissionsOf masks off the file type and gives 0 when stat fails, so a folder that
// was never made cannot pass a comparison with 0700.
mode_t PermissionsOf(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(FileOperations, AMissingFileIsENOENTAndNamed)
{
    TTempFolder folder;
    const std::string missing = folder.File("missing");
    const auto read = ReadWholeFile(missing);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.Error().Code, ENOENT);
    EXPECT_EQ(read.Error().Text(), "Cannot open " + missing + ": " + ErrnoText(ENOENT));
}

// Files people write by hand: whatever stands in the file's place is told at
// once, and a FIFO with no writer never holds the reader up.
TEST(FileOperations, OnlyARegularFileWithinTheLimitIsReadAndNothingWaits)
{
    TTempFolder folder;
    const std::string regular = folder.File("rules.json");
    // The text is exactly 14 bytes long, which the first two cases rely on: a limit of 14 still
    // reads it and 13 gives EFBIG, so the limit itself is allowed.
    WriteBytes(regular, "{\"quotas\": []}");
    const std::string fifo = folder.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string subfolder = folder.File("folder");
    ASSERT_EQ(::mkdir(subfolder.c_str(), 0700), 0);
    // An empty Reason marks the case that must succeed, not a zero Code: the FIFO and /dev/zero
    // are refused with Code 0 as well, and only the reason in words tells them apart.
    const struct {
        std::string Path;
        size_t Limit;
        int Code;           // 0: read
        std::string Reason; // for an error
    } cases[] = {
        {regular, 14, 0, ""},
        {regular, 13, EFBIG, ErrnoText(EFBIG)},
        {fifo, 1000, 0, "Not a regular file"},
        {subfolder, 1000, EISDIR, ErrnoText(EISDIR)},
        {"/dev/zero", 1000, 0, "Not a regular file"},
        {folder.File("missing"), 1000, ENOENT, ErrnoText(ENOENT)},
    };
    for (const auto &c : cases) {
        const auto read = ReadRegularFile(c.Path, c.Limit);
        if (c.Reason.empty()) {
            ASSERT_TRUE(read) << c.Path << ": " << read.Error().Text();
            EXPECT_EQ(std::string(read->Data.get(), read->Size), "{\"quotas\": []}");
            continue;
        }
        ASSERT_FALSE(read) << c.Path;
        EXPECT_EQ(read.Error().Code, c.Code) << c.Path;
        EXPECT_EQ(read.Error().Reason, c.Reason) << c.Path;
        EXPECT_NE(read.Error().Text().find(c.Path), std::string::npos) << read.Error().Text();
    }
}

TEST(FileOperations, NewFilesTakeTheFirstFreeNameAndOverwriteNothing)
{
    TTempFolder folder;
    const std::string base = folder.File("db");
    WriteBytes(base + ".damaged", "first");
    WriteBytes(base + ".damaged.1", "second");
    // The plain suffix is tried first, then numbers from 1 up; with ".damaged" and ".damaged.1"
    // taken, the third file becomes ".damaged.2".
    const auto written = WriteNewFile(base, ".damaged", "third", 5);
    ASSERT_TRUE(written) << written.Error().Text();
    EXPECT_EQ(*written, base + ".damaged.2");
    EXPECT_EQ(ReadBytes(base + ".damaged"), "first");
    EXPECT_EQ(ReadBytes(base + ".damaged.1"), "second");
    EXPECT_EQ(ReadBytes(*written), "third");
    const auto read = ReadWholeFile(*written);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::string(read->Data.get(), read->Size), "third");

    // Together with the three files above this fills every name up to ".damaged.999". The next
    // call then has to give up with EEXIST and name the last one it tried, rather than go on to
    // 1000.
    for (int n = 3; n < 1000; ++n)
        WriteBytes(base + ".damaged." + std::to_string(n), "");
    const auto full = WriteNewFile(base, ".damaged", "fourth", 6);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.Error().Code, EEXIST);
    EXPECT_EQ(full.Error().Step, "Cannot create " + base + ".damaged.999");
}

TEST(FileOperations, FoldersAreMadeLevelByLevelAndARefusalNamesTheFolder)
{
    TTempFolder folder;
    const std::string deep = folder.File("a/b/c");
    ASSERT_TRUE(MakeFolders(deep, 0700));
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    // The level in between must get the requested mode too, not only the last one. 0700 has no
    // group or other bits, so a usual umask such as 022 leaves it unchanged.
    EXPECT_EQ(PermissionsOf(folder.File("a/b")), 0700u);
    EXPECT_TRUE(MakeFolders(deep, 0700)) << "folders already there are fine";

    WriteBytes(folder.File("file"), "x");
    // "file" exists but is no folder, so the first level that cannot be made is "file/sub". The
    // error must name that one and not the full path asked for.
    const auto made = MakeFolders(folder.File("file/sub/deeper"), 0755);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.Error().Code, ENOTDIR);
    EXPECT_EQ(made.Error().Step, "Cannot create " + folder.File("file/sub"));
}

} // namespace
