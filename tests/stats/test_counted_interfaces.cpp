// The side file beside the database: the interfaces this boot has already
// counted, believed only in the boot and network namespace that wrote it.

#include "CountedInterfaces.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

TEST(CountedInterfacesFile, NameSitsBesideTheDatabase)
{
    EXPECT_EQ(CountedInterfacesFileNameOf("/a.b/kelvora.db"), "/a.b/kelvora.boot");
    EXPECT_EQ(CountedInterfacesFileNameOf("/tmp/stats"), "/tmp/stats.boot");
}

TEST(CountedInterfacesFile, IsBelievedOnlyInTheBootThatWroteIt)
{
    TTempFolder folder;
    const std::string file = folder.File("kelvora.boot");
    EXPECT_TRUE(LoadCountedInterfaces(file, "boot-a").empty()) << "no file yet";
    std::string error;
    ASSERT_TRUE(SaveCountedInterfaces(file, {"boot-a net:4:42", {2, 3, 17}}, error)) << error;
    EXPECT_EQ(LoadCountedInterfaces(file, "boot-a net:4:42"), (std::set<uint32_t>{2, 3, 17}));
    EXPECT_TRUE(LoadCountedInterfaces(file, "boot-b net:4:42").empty()) << "after a reboot";
    EXPECT_TRUE(LoadCountedInterfaces(file, "boot-a net:4:43").empty()) << "in another network namespace";
    EXPECT_TRUE(LoadCountedInterfaces(file, "").empty()) << "when the boot is unknown";
    WriteBytes(file, "boot boot-a\ninterfaces 2 x3\n");
    EXPECT_TRUE(LoadCountedInterfaces(file, "boot-a").empty()) << "a file we did not write";
}

// One database used from two network namespaces in turn: each keeps what it
// counted, so that a run back in either counts its interfaces on from there.
TEST(CountedInterfacesFile, KeepsTheBootsOtherNamespacesAndDropsOtherBoots)
{
    TTempFolder folder;
    const std::string file = folder.File("kelvora.boot");
    std::string error;
    ASSERT_TRUE(SaveCountedInterfaces(file, {"boot-a net:4:42", {2}}, error)) << error;
    ASSERT_TRUE(SaveCountedInterfaces(file, {"boot-a net:4:43", {2, 5}}, error)) << error;
    EXPECT_EQ(LoadCountedInterfaces(file, "boot-a net:4:42"), (std::set<uint32_t>{2}));
    EXPECT_EQ(LoadCountedInterfaces(file, "boot-a net:4:43"), (std::set<uint32_t>{2, 5}));

    ASSERT_TRUE(SaveCountedInterfaces(file, {"boot-a net:4:42", {2, 3}}, error)) << error;
    EXPECT_EQ(LoadCountedInterfaces(file, "boot-a net:4:42"), (std::set<uint32_t>{2, 3}));
    EXPECT_EQ(LoadCountedInterfaces(file, "boot-a net:4:43"), (std::set<uint32_t>{2, 5}));

    ASSERT_TRUE(SaveCountedInterfaces(file, {"boot-b net:4:42", {7}}, error)) << error;
    EXPECT_EQ(ReadBytes(file), "boot boot-b net:4:42\ninterfaces 7\n") << "the earlier boot's sections are gone";
}

} // namespace
