/*
 * Turns a cgroup path and a command into one name fit to show. AppName asks AppIdOfCgroup first,
 * which tries the path's components from the last to the first through AppIdOfUnit, and falls back
 * to the command and then to the last component. Unescaping can bring back control characters, so
 * AppName passes the name it found through PrintableField as its last step.
 */
#include "appd/AppNames.h"

#include <vector>

namespace kelvora::appd {

namespace {

bool EndsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool IsRandomPart(std::string_view part)
{
    if (part.empty())
        return false;
    for (const char c : part)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

// systemd escapes a '-' inside a name as \x2d, and other bytes alike.
std::string UnescapeUnitName(std::string_view name)
{
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        // Needs all four characters of an escape: "a\x2db" becomes "a-b", while a cut-off "\x2" at
        // the end is copied as it stands.
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && hex(name[i + 2]) >= 0
            && hex(name[i + 3]) >= 0) {
            out += char(hex(name[i + 2]) * 16 + hex(name[i + 3]));
            i += 3;
        } else {
            out += name[i];
        }
    }
    return out;
}

std::string AppIdOfUnit(std::string_view unit)
{
    if (unit.substr(0, 4) != "app-")
        return {};
    std::string_view rest = unit.substr(4);
    if (EndsWith(rest, ".scope")) {
        rest.remove_suffix(6);
        const size_t dash = rest.rfind('-');
        if (dash != std::string_view::npos && IsRandomPart(rest.substr(dash + 1)))
            rest = rest.substr(0, dash);
    } else if (EndsWith(rest, ".service")) {
        rest.remove_suffix(8);
        const size_t at = rest.find('@');
        if (at != std::string_view::npos)
            rest = rest.substr(0, at);
    } else {
        return {};
    }
    // What is left is [LAUNCHER-]ID; a dash of the id itself is escaped.
    const size_t dash = rest.rfind('-');
    if (dash != std::string_view::npos)
        rest = rest.substr(dash + 1);
    // Unescaped only now: done earlier, the '-' of "foo\x2dbar" would pass for a separator and
    // leave "bar".
    return UnescapeUnitName(rest);
}

} // namespace

std::string AppIdOfCgroup(std::string_view cgroupPath)
{
    // Each round drops the last component: "/a/app-x-foo-1f.scope/b" gives nothing for "b", then
    // "foo" for its parent.
    while (!cgroupPath.empty()) {
        const size_t slash = cgroupPath.rfind('/');
        const std::string_view last = slash == std::string_view::npos ? cgroupPath : cgroupPath.substr(slash + 1);
        if (std::string id = AppIdOfUnit(last); !id.empty())
            return id;
        if (slash == std::string_view::npos)
            break;
        cgroupPath = cgroupPath.substr(0, slash);
    }
    return {};
}

std::string AppName(std::string_view cgroupPath, std::string_view command)
{
    if (std::string id = AppIdOfCgroup(cgroupPath); !id.empty())
        return PrintableField(id);
    if (!command.empty())
        return PrintableField(command);
    const size_t slash = cgroupPath.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? cgroupPath : cgroupPath.substr(slash + 1);
    return last.empty() ? std::string("?") : PrintableField(last);
}

std::string PrintableField(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t length = 1;
        // The lead byte tells the length of a UTF-8 sequence. 0xc0, 0xc1 and the bytes from 0xf5
        // start none, nor does a continuation byte on its own.
        if (c >= 0xc2 && c <= 0xdf)
            length = 2;
        else if (c >= 0xe0 && c <= 0xef)
            length = 3;
        else if (c >= 0xf0 && c <= 0xf4)
            length = 4;
        else if (c < 0x20 || c == 0x7f || c >= 0x80) {
            out += '?';
            ++i;
            continue;
        }
        bool valid = i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
        if (!valid) {
            out += '?';
            ++i;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

} // namespace kelvora::appd
