#pragma once

#include <string>
#include <string_view>

namespace kelvora::appd {

// The application id of a cgroup named as desktops name the units they
// start an application in, app[-LAUNCHER]-ID[-RANDOM].scope or
// app[-LAUNCHER]-ID[@RANDOM].service, looked for from the deepest component
// of the path up: "/user.slice/.../app-gnome-firefox-12345.scope" gives
// "firefox", "app-org.kde.konsole@0a1b.service" gives "org.kde.konsole".
// Empty when no component is named so.
std::string AppIdOfCgroup(std::string_view cgroupPath);

// The name a key is shown under: the application id of its cgroup, else
// the command that made the socket, else (a socket made before the service
// started, outside any application's cgroup) the cgroup's own last
// component, else "?".
std::string AppName(std::string_view cgroupPath, std::string_view command);

// A name or path made safe for the line-based answer: control characters
// and invalid bytes become '?'.
std::string PrintableField(std::string_view text);

} // namespace kelvora::appd
