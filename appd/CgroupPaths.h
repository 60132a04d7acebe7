#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace kelvora::appd {

// The path of a cgroup v2 cgroup from its id (the inode number of its
// folder under the hierarchy's mount), "/" for the root. Paths are found by
// walking the hierarchy, again only when an id is not known yet, at most
// once per Refresh; a cgroup that has gone before it was seen has no path.
class TCgroupPaths {
public:
    explicit TCgroupPaths(std::string mount);

    // Allows one more walk for an unknown id.
    void Refresh() { FWalked = false; }
    std::string PathOf(uint64_t id);

private:
    void Walk(int folder, const std::string &path, int depth);

    std::string FMount;
    std::unordered_map<uint64_t, std::string> FPaths;
    bool FWalked = false;
};

} // namespace kelvora::appd
