/*
 * Finds where the cgroup v2 hierarchy is mounted by scanning mountinfo text line by line.
 * FindOwnCgroup2Mount loads the process's own table for FindCgroup2Mount, which splits each line
 * with Fields, tests root and filesystem type, and returns the first matching mount point through
 * Unescape. The split fields are views into the text, so only the unescaped copy may outlive it.
 */
#include "appd/CgroupMount.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace kelvora::appd {

namespace {

std::string Unescape(std::string_view field)
{
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // Three digits must follow the backslash; otherwise it is copied as it stands. For \040
        // the sum is 0 * 64 + 4 * 8 + 0 = 32, a space.
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2])
            && octal(field[i + 3])) {
            out += char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

std::vector<std::string_view> Fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t pos = 0;
    while (pos < line.size()) {
        const size_t start = line.find_first_not_of(' ', pos);
        if (start == std::string_view::npos)
            break;
        const size_t end = std::min(line.find(' ', start), line.size());
        fields.push_back(line.substr(start, end - start));
        pos = end;
    }
    return fields;
}

} // namespace

std::optional<std::string> FindCgroup2Mount(std::string_view mountinfo)
{
    // ID PARENT MAJ:MIN ROOT MOUNTPOINT OPTIONS [OPTIONAL...] - FSTYPE SOURCE SUPER
    size_t pos = 0;
    while (pos < mountinfo.size()) {
        const size_t end = std::min(mountinfo.find('\n', pos), mountinfo.size());
        const std::vector<std::string_view> fields = Fields(mountinfo.substr(pos, end - pos));
        pos = end + 1;
        // Six fixed fields come first, so the separator is sought from index 6; with one optional
        // field it is at 7 and the type at 8.
        size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-")
            ++dash;
        if (fields.size() < 5 || dash + 1 >= fields.size())
            continue;
        // Only the hierarchy's own root: a bind mount of a subtree (ROOT not
        // "/") would hide the cgroups outside it.
        if (fields[dash + 1] == "cgroup2" && fields[3] == "/")
            return Unescape(fields[4]);
    }
    return std::nullopt;
}

std::optional<std::string> FindOwnCgroup2Mount()
{
    std::ifstream file("/proc/self/mountinfo");
    std::stringstream text;
    // If the file cannot be read, the text stays empty and the result is nullopt.
    text << file.rdbuf();
    return FindCgroup2Mount(text.str());
}

} // namespace kelvora::appd
