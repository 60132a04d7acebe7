// Each link's role from the tables of small hosts recorded on a real kernel
// (netlink_messages/record_roles.py): the links, addresses and routes a dump
// gives, applied to the kept tables as the source applies them.

#include "platform/system/KernelTables.h"
#include "tests/platform/NetlinkFixtures.h"
#include "platform/system/NetlinkMessages.h"

#include <gtest/gtest.h>

#include <linux/if_arp.h>
#include <linux/rtnetlink.h>

#include <cstring>
#include <map>
#include <string>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

// The messages of one recorded file; `patch` may change each before it is
// applied.
void ApplyRecorded(TKernelTables &tables, const std::string &host,
                   const std::function<void(std::vector<uint8_t> &)> &patch = {})
{
    // The host name picks the recording: "two_uplinks" reads "roles_two_uplinks". The fatal
    // assertions here end only this helper, not the test that called it, so after a failure the
    // caller still goes on with whatever the tables hold.
    const std::vector<uint8_t> bytes = RecordedMessage("roles_" + host);
    ASSERT_FALSE(bytes.empty()) << host;
    const bool whole =
        ScanAnnouncements(bytes.data(), bytes.size(), [&](uint16_t type, const uint8_t *data, size_t size) {
            // A copy, because the scan hands out const bytes and a patch writes into the message.
            std::vector<uint8_t> message(data, data + size);
            if (patch)
                patch(message);
            // The type is the one the scan read, whatever a patch did to the copy. Other message
            // types, and messages that do not parse, are passed over without failing.
            if (type == RTM_NEWLINK) {
                if (const auto link = ParseLinkMessage(message.data(), message.size()))
                    tables.Apply(*link);
            } else if (type == RTM_NEWADDR) {
                if (const auto address = ParseAddressMessage(message.data(), message.size()))
                    tables.Apply(*address);
            } else if (type == RTM_NEWROUTE) {
                if (const auto route = ParseRouteMessage(message.data(), message.size()))
                    tables.Apply(*route);
            }
        });
    ASSERT_TRUE(whole) << host;
    // Roles are worked out once, after the last message, since a link's role can hang on a route
    // that comes later in the recording.
    tables.UpdateRoles();
}

// Looks the links up by index, 1 to 99, and keeps those whose name is asked for. A name not found
// gets no entry, which lets the caller tell a missing link from one with the wrong role.
std::map<std::string, TLinkRole> RolesByName(const TKernelTables &tables, const std::vector<std::string> &names)
{
    std::map<std::string, TLinkRole> roles;
    for (uint32_t index = 1; index < 100; ++index)
        if (const TKernelTables::TLink *link = tables.Find(index))
            for (const std::string &name : names)
                if (link->Row.Descr == name)
                    roles[name] = link->Row.Role;
    return roles;
}

// Gives the roles as words, so a failed comparison prints "uplink" against "local".
const char *Name(TLinkRole role)
{
    switch (role) {
    case TLinkRole::Uplink:
        return "uplink";
    case TLinkRole::Loopback:
        return "loopback";
    case TLinkRole::Tunnel:
        return "tunnel";
    case TLinkRole::Local:
        return "local";
    }
    return "?";
}

struct TRoleCase {
    const char *Name;
    std::string Host;
    std::map<std::string, TLinkRole> Expected;
    // The fields are filled by position, so a case that sets MadePpp has to spell out HasUplink
    // too.
    bool HasUplink = true;
    // A link made ppp in the recorded messages: the kernel of the recording
    // has no ppp device without a modem or pppd.
    std::string MadePpp = {};
};

// GoogleTest finds this by its name and prints the case's sentence in place of the struct's raw
// bytes.
void PrintTo(const TRoleCase &c, std::ostream *os)
{
    *os << c.Name;
}

// Holds no state: each case builds its own tables in the test body.
class LinkRoles : public ::testing::TestWithParam<TRoleCase> {};

TEST_P(LinkRoles, FollowTheKindTypeAndRoutesOfEachLink)
{
    const TRoleCase &c = GetParam();
    TKernelTables tables(nullptr);
    std::vector<std::string> names;
    for (const auto &[name, role] : c.Expected)
        names.push_back(name);
    // The patch is run on address and route messages too, so it writes only where a link of the
    // wanted name parses.
    ApplyRecorded(tables, c.Host, [&](std::vector<uint8_t> &message) {
        const auto link = ParseLinkMessage(message.data(), message.size());
        if (!c.MadePpp.empty() && link && link->Name == c.MadePpp) {
            const uint16_t ppp = ARPHRD_PPP;
            // 16 bytes of netlink header, then 2 for the family and its padding byte: the type is
            // the 16-bit field at offset 18.
            std::memcpy(message.data() + 16 + 2, &ppp, sizeof ppp); // ifinfomsg's ifi_type
        }
    });
    const auto roles = RolesByName(tables, names);
    for (const auto &[name, role] : c.Expected) {
        const auto it = roles.find(name);
        // Fatal, as the next line reads through the iterator.
        ASSERT_NE(it, roles.end()) << name << " is not in the recorded tables";
        EXPECT_STREQ(Name(it->second), Name(role)) << name;
    }
    EXPECT_EQ(tables.HasUplink(), c.HasUplink);
}

using enum TLinkRole;

// The last two cases share one recording. With up0 as recorded nothing is an uplink; with only its
// hardware type changed to ppp, up0 becomes one while br0 stays local.
INSTANTIATE_TEST_SUITE_P(
    RecordedHosts, LinkRoles,
    ::testing::Values(
        TRoleCase{"a default route in the main table; a veth to a container",
                  "main_default",
                  {{"lo", Loopback}, {"up0", Uplink}, {"ct0", Local}}},
        TRoleCase{"default routes in tables of their own with rules, as wg-quick and policy routing make them",
                  "table_rule",
                  {{"up0", Uplink}, {"up1", Uplink}, {"wg0", Tunnel}}},
        TRoleCase{"both halves of the address space through a tun device, as OpenVPN's redirect-gateway",
                  "redirect_gateway",
                  {{"up0", Uplink}, {"tun0", Tunnel}, {"tap0", Local}}},
        TRoleCase{"a bridge that holds the uplink; a bridge to containers; an overlay",
                  "bridge_uplink",
                  {{"br0", Uplink}, {"docker0", Local}, {"vethc", Local}, {"vx0", Tunnel}}},
        TRoleCase{"two uplinks at once, of different metrics", "two_uplinks", {{"up0", Uplink}, {"up1", Uplink}}},
        TRoleCase{"no default route at all: nothing is an uplink",
                  "no_default",
                  {{"lo", Loopback}, {"up0", Local}, {"br0", Local}},
                  false},
        TRoleCase{"a ppp link is an uplink without a default route",
                  "no_default",
                  {{"up0", Uplink}, {"br0", Local}},
                  true,
                  "up0"}));

// The announcements after the dump: a default route removed and added back
// elsewhere moves the uplink; a link taken down leaves its routes unknown.
TEST(LinkRoleAnnouncements, ARemovedDefaultRouteMovesTheUplinkAndALinkDownAsksForTheRoutesAgain)
{
    TKernelTables tables(nullptr);
    ApplyRecorded(tables, "two_uplinks");
    const auto indexOf = [&](const std::string &name) {
        for (uint32_t index = 1; index < 100; ++index)
            if (const auto *link = tables.Find(index); link && link->Row.Descr == name)
                return index;
        // Linux gives no interface the index 0, so it can mean "not found". The suffix keeps both
        // returns of one type, as the lambda's deduced return type needs.
        return 0u;
    };
    const uint32_t up0 = indexOf("up0"), up1 = indexOf("up1");
    ASSERT_NE(up0, 0u);
    ASSERT_NE(up1, 0u);

    // The removal names up1 alone, so up0's default route has to survive it.
    TRouteMessage route;
    route.Removed = true;
    route.Table = RT_TABLE_MAIN;
    route.Type = RTN_UNICAST;
    route.Priority = 600;
    route.Links = {up1};
    tables.Apply(route);
    tables.UpdateRoles();
    EXPECT_EQ(tables.Find(up1)->Row.Role, TLinkRole::Local);
    EXPECT_EQ(tables.Find(up0)->Row.Role, TLinkRole::Uplink);
    // An announced removal leaves the kept routes in step with the kernel, so they need no second
    // reading.
    EXPECT_FALSE(tables.RoutesStale());

    TLinkMessage down;
    down.Index = up0;
    // Keeps the link's own type, since a role can follow from the type alone, as the ppp case
    // shows.
    down.HardwareType = tables.Find(up0)->HardwareType;
    // No flags means no IFF_UP: the link is down.
    down.Flags = 0;
    tables.Apply(down);
    EXPECT_TRUE(tables.RoutesStale()) << "the kernel drops a downed link's routes unannounced";
    // Empties the routes and applies none after, so up0 loses the default route that made it an
    // uplink. With up1 already local, no uplink is left.
    tables.ClearRoutes();
    tables.UpdateRoles();
    EXPECT_EQ(tables.Find(up0)->Row.Role, TLinkRole::Local);
    EXPECT_FALSE(tables.HasUplink());
}

} // namespace
