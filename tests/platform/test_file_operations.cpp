// Whole-file reads, files that never overwrite, and folders made level by
// level, on real files.

#include "FileOperations.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

// Each test works in a TTempFolder of its own and sets up the names that must be missing or taken
// before calling the helper under test. A result is tested for success or failure first, and only
// then is its value or error read. The permission helper keeps the low twelve mode bits and gives
// 0 when stat fails, so a missing path cannot pass for 0700.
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

TEST(FileOperations, NewFilesTakeTheFirstFreeNameAndOverwriteNothing)
{
    TTempFolder folder;
    const std::string base = folder.File("db");
    WriteBytes(base + ".damaged", "first");
    WriteBytes(base + ".damaged.1", "second");
    const auto written = WriteNewFile(base, ".damaged", "third", 5);
    ASSERT_TRUE(written) << written.Error().Text();
    EXPECT_EQ(*written, base + ".damaged.2");
    EXPECT_EQ(ReadBytes(base + ".damaged"), "first");
    EXPECT_EQ(ReadBytes(base + ".damaged.1"), "second");
    EXPECT_EQ(ReadBytes(*written), "third");
    const auto read = ReadWholeFile(*written);
    ASSERT_TRUE(read);
    // Size bounds the string, so the check does not lean on a zero after the data.
    EXPECT_EQ(std::string(read->Data.get(), read->Size), "third");

    // The call above took .damaged.2, so filling 3 to 999 leaves no name free, and the error must
    // name the last one tried.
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
    // A middle level is checked, so parents must get the mode too.
    EXPECT_EQ(PermissionsOf(folder.File("a/b")), 0700u);
    EXPECT_TRUE(MakeFolders(deep, 0700)) << "folders already there are fine";

    WriteBytes(folder.File("file"), "x");
    // A plain file blocks the path, so file/sub is the first level that cannot be made.
    const auto made = MakeFolders(folder.File("file/sub/deeper"), 0755);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.Error().Code, ENOTDIR);
    EXPECT_EQ(made.Error().Step, "Cannot create " + folder.File("file/sub"));
}

} // namespace
