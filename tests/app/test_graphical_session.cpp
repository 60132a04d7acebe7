// The program starts only where a window can be shown: on an X11 or Wayland
// display, or on a Qt platform that needs none.

#include "app/GraphicalSession.h"

#include <gtest/gtest.h>

#include <vector>

using kelvora::HasGraphicalSession;
using kelvora::TDisplayEnvironment;

namespace {

// Checks HasGraphicalSession row by row. A case holds an environment, the arguments after the
// program name and the expected answer; the single parameterised test builds an argument vector
// from it and compares the result. The environment is passed in as a value, so no row has to
// change the process's own variables.
struct SessionCase {
    const char *what;
    TDisplayEnvironment environment;
    std::vector<const char *> arguments;
    bool expected;
};

class GraphicalSession : public testing::TestWithParam<SessionCase> {};

TEST_P(GraphicalSession, IsFoundOnlyWhereAWindowCanBeShown)
{
    const SessionCase &c = GetParam();
    // The program name fills argv[0], as in a real start, so a row with {"-platform", "xcb"} gives
    // a count of 3.
    std::vector<const char *> argv{"kelvora"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    // The suite has no name generator, so its cases are merely numbered; the description tells
    // which row failed.
    EXPECT_EQ(HasGraphicalSession(static_cast<int>(argv.size()), argv.data(), c.environment), c.expected) << c.what;
}

// In a platform list one entry that needs no display is enough: "wayland;offscreen" expects true,
// "wayland;xcb" false.
INSTANTIATE_TEST_SUITE_P(
    Cases, GraphicalSession,
    testing::Values(
        SessionCase{"nothing set", {}, {}, false}, SessionCase{"empty variables", {"", "", ""}, {}, false},
        SessionCase{"an X11 display", {":0", nullptr, nullptr}, {}, true},
        SessionCase{"a Wayland display", {nullptr, "wayland-0", nullptr}, {}, true},
        SessionCase{"offscreen in the environment", {nullptr, nullptr, "offscreen"}, {}, true},
        SessionCase{"xcb in the environment needs DISPLAY", {nullptr, nullptr, "xcb"}, {}, false},
        SessionCase{"a Wayland list in the environment", {nullptr, nullptr, "wayland;xcb"}, {}, false},
        SessionCase{"a list ending in offscreen", {nullptr, nullptr, "wayland;offscreen"}, {}, true},
        SessionCase{"platform options after a colon", {nullptr, nullptr, "offscreen:fontengine=freetype"}, {}, true},
        SessionCase{"-platform offscreen", {}, {"-platform", "offscreen"}, true},
        SessionCase{"--platform vnc", {}, {"--platform", "vnc"}, true},
        SessionCase{"-platform xcb without a display", {}, {"-platform", "xcb"}, false},
        SessionCase{
            "the command line wins over the environment", {nullptr, nullptr, "offscreen"}, {"-platform", "xcb"}, false},
        SessionCase{"-platform without its value", {}, {"-platform"}, false},
        SessionCase{"an unrelated argument", {}, {"offscreen"}, false}));

} // namespace
