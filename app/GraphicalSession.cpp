#include "app/GraphicalSession.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace kelvora {

namespace {
bool IsSet(const char *value)
{
    return value != nullptr && *value != '\0';
}

// A platform list such as "wayland;xcb" or "offscreen:fontengine=freetype":
// only the X11 and Wayland plugins need a display named in the environment.
bool ChoosesPlatformWithoutDisplay(const char *platforms)
{
    if (!IsSet(platforms))
        return false;
    std::string_view rest(platforms);
    while (!rest.empty()) {
        const size_t end = rest.find(';');
        std::string_view name = rest.substr(0, end);
        name = name.substr(0, name.find(':'));
        if (!name.empty() && name != "xcb" && !name.starts_with("wayland"))
            return true;
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return false;
}
} // namespace

TDisplayEnvironment TDisplayEnvironment::FromProcess()
{
    return {std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"), std::getenv("QT_QPA_PLATFORM")};
}

bool HasGraphicalSession(int argc, const char *const *argv, const TDisplayEnvironment &environment)
{
    if (IsSet(environment.Display) || IsSet(environment.WaylandDisplay))
        return true;
    // Qt takes its options with one dash or two, the value as the next word;
    // the command line wins over the environment.
    for (int i = 1; i + 1 < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "-platform") == 0 || std::strcmp(arg, "--platform") == 0)
            return ChoosesPlatformWithoutDisplay(argv[i + 1]);
    }
    return ChoosesPlatformWithoutDisplay(environment.QpaPlatform);
}

const char *NoGraphicalSessionMessage()
{
    return "Kelvora: для работы нужен графический сеанс, но дисплей не задан (нет переменных DISPLAY и WAYLAND_DISPLAY).";
}

} // namespace kelvora
