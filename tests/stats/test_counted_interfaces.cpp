// The side file beside the database: the interfaces this boot has already
// counted, believed only in the boot and network namespace that wrote it.

#include "platform/system/AtomicFile.h"
#include "stats/CountedInterfaces.h"
#include "tests/fakes/FakeIfTableSource.h"
#include "platform/system/FileOperations.h"
#include "stats/LinkRoles.h"
#include "tests/fakes/TempFolder.h"
#include "stats/TraficAccounting.h"

#include <gtest/gtest.h>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

TEST(CountedInterfacesFile, NameSitsBesideTheDatabase)
{
    // Only the ending of the last path component is replaced, and the dot in the folder's name is
    // left alone. A name without an ending, as in the next line, gets .boot appended.
    EXPECT_EQ(CountedInterfacesFileNameOf("/a.b/kelvora.db"), "/a.b/kelvora.boot");
    EXPECT_EQ(CountedInterfacesFileNameOf("/tmp/stats"), "/tmp/stats.boot");
}

TEST(CountedInterfacesFile, IsBelievedOnlyInTheBootThatWroteIt)
{
    TTempFolder folder;
    const std::string file = folder.File("kelvora.boot");
    EXPECT_TRUE(LoadCountedInterfaces(file, "boot-a").empty()) << "no file yet";
    std::string error;
    // The identity is one text of boot and network namespace. The loads below change one part of
    // it at a time, and each change alone is enough to get an empty set.
    ASSERT_TRUE(SaveCountedInterfaces(file, {"boot-a net:4:42", {2, 3, 17}}, error)) << error;
    EXPECT_EQ(LoadCountedInterfaces(file, "boot-a net:4:42"), (std::set<uint32_t>{2, 3, 17}));
    EXPECT_TRUE(LoadCountedInterfaces(file, "boot-b net:4:42").empty()) << "after a reboot";
    EXPECT_TRUE(LoadCountedInterfaces(file, "boot-a net:4:43").empty()) << "in another network namespace";
    // An unknown boot cannot be shown to be the one that wrote the file, so nothing is taken from
    // it.
    EXPECT_TRUE(LoadCountedInterfaces(file, "").empty()) << "when the boot is unknown";
    // The boot matches here, but x3 is not a number. The whole list is refused, including the 2
    // that could be read.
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
    // Same boot, other namespace: this save adds a section and leaves the first one as it was.
    // Interface 2 stands in both, because index 2 may be a different interface in each namespace.
    ASSERT_TRUE(SaveCountedInterfaces(file, {"boot-a net:4:43", {2, 5}}, error)) << error;
    EXPECT_EQ(LoadCountedInterfaces(file, "boot-a net:4:42"), (std::set<uint32_t>{2}));
    EXPECT_EQ(LoadCountedInterfaces(file, "boot-a net:4:43"), (std::set<uint32_t>{2, 5}));

    // Saving again under a known identity replaces that section alone: {2} becomes {2, 3}, and the
    // other namespace keeps {2, 5}.
    ASSERT_TRUE(SaveCountedInterfaces(file, {"boot-a net:4:42", {2, 3}}, error)) << error;
    EXPECT_EQ(LoadCountedInterfaces(file, "boot-a net:4:42"), (std::set<uint32_t>{2, 3}));
    EXPECT_EQ(LoadCountedInterfaces(file, "boot-a net:4:43"), (std::set<uint32_t>{2, 5}));

    // The namespace text is the same as before, but the boot is new. Interface counters begin
    // again with a boot, so neither of the two old sections has any use left.
    ASSERT_TRUE(SaveCountedInterfaces(file, {"boot-b net:4:42", {7}}, error)) << error;
    EXPECT_EQ(ReadBytes(file), "boot boot-b net:4:42\ninterfaces 7\n") << "the earlier boot's sections are gone";
}

} // namespace

// The links' roles of each day, in their own file beside the database: what
// an accounting noted reads back the same in the next run, and a line not
// ours is passed over.
TEST(LinkRolesFile, WhatTheAccountingNotedReadsBackInTheNextRun)
{
    EXPECT_EQ(LinkRolesFileNameOf("/a.b/kelvora.db"), "/a.b/kelvora.links");
    TTempFolder folder;
    const std::string file = folder.File("kelvora.links");
    // The clock's day is left as it comes, 40863, which is the day both lines of the file begin
    // with.
    TFakeClock clock;
    TTraficStatisticManager manager(clock);
    TTraficAccounting accounting(manager, clock);
    std::vector<TLanMonConnectionInfo> poll(3);
    poll[0].Address = Ip("10.0.0.2"), poll[0].IfIndex = 2, poll[0].Role = TLinkRole::Uplink;
    poll[0].Description = QStringLiteral("wlan0");
    poll[1].Address = Ip("127.0.0.1"), poll[1].IfIndex = 1, poll[1].Role = TLinkRole::Loopback;
    poll[1].Description = QStringLiteral("lo");
    poll[2].Address = Ip("10.0.0.2"), poll[2].IfIndex = 5, poll[2].Role = TLinkRole::Local;
    poll[2].Description = QStringLiteral("br0");
    accounting.UpdateStatistics(poll);
    std::string error;
    ASSERT_TRUE(manager.LinkRoles().Save(file, error)) << error;

    const auto bytes = ReadWholeFile(file);
    ASSERT_TRUE(bytes);
    // Loopback comes first although it was polled second. This agrees with the order of the
    // addresses as stored numbers, where the last octet weighs most: 0x0100007F before 0x0200000A.
    EXPECT_EQ(std::string(bytes->Data.get(), bytes->Size),
              "40863 127.0.0.1 loopback lo\n40863 10.0.0.2 uplink wlan0 br0\n")
        << "an address on an uplink and a local link that day counts as the uplink's";

    // 61 is the length of the text, 28 + 8 + 25 bytes for its three lines, and has to follow any
    // change to it. The second line has no fields to read, and the third names an address with an
    // octet above 255.
    ASSERT_TRUE(ReplaceFileAtomically(file, "40863 10.0.0.2 uplink wlan0\nrubbish\n40864 10.0.0.300 local x\n", 61));
    TLinkRoles roles;
    roles.Load(file);
    const TLinkRoles::TEntry *entry = roles.Find(40863, Ip("10.0.0.2"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Role, TLinkRole::Uplink);
    EXPECT_EQ(entry->Interfaces, QStringList{QStringLiteral("wlan0")});
    EXPECT_EQ(roles.Find(40864, Ip("10.0.0.3")), nullptr);
    // Nothing was noted for day 40000, so the answer comes from the address alone: loopback is no
    // uplink, and an ordinary address counts as one.
    EXPECT_FALSE(roles.CountsAsUplink(40000, Ip("127.0.0.1"))) << "a day not kept: loopback's address is none";
    EXPECT_TRUE(roles.CountsAsUplink(40000, Ip("10.0.0.7")));
}
