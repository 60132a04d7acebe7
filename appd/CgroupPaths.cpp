/*
 * Answers cgroup id lookups from a map filled by walking the mounted hierarchy. PathOf tries the
 * map first; a miss starts one walk that rebuilds it, and later misses return an empty string
 * until Refresh is called. Walk recurses through open directory descriptors, recording inode
 * numbers with their paths.
 */
#include "appd/CgroupPaths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvora::appd {

TCgroupPaths::TCgroupPaths(std::string mount)
    : FMount(std::move(mount))
{}

std::string TCgroupPaths::PathOf(uint64_t id)
{
    if (const auto found = FPaths.find(id); found != FPaths.end())
        return found->second;
    if (FWalked)
        return {};
    // Set before the open, so a failed open uses up the walk too.
    FWalked = true;
    // Cgroups come and go: only what is there now is kept.
    FPaths.clear();
    const int root = open(FMount.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0)
        return {};
    struct stat st {};
    if (fstat(root, &st) == 0)
        FPaths.emplace(st.st_ino, std::string(1, '/'));
    // The empty prefix turns a child of the root into "/name".
    Walk(root, "", 0);
    const auto found = FPaths.find(id);
    return found == FPaths.end() ? std::string() : found->second;
}

void TCgroupPaths::Walk(int folder, const std::string &path, int depth)
{
    // Takes folder over and closes it.
    DIR *dir = fdopendir(folder);
    if (!dir) {
        close(folder);
        return;
    }
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_type != DT_DIR || entry->d_name[0] == '.')
            continue;
        const int child = openat(dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (child < 0)
            continue; // gone since it was listed
        struct stat st {};
        std::string childPath = path;
        childPath += '/';
        childPath.append(entry->d_name);
        if (fstat(child, &st) == 0)
            FPaths[st.st_ino] = childPath;
        // The recursive call takes child over; at the depth limit it must be closed here. Each
        // level holds a directory open, so the limit also bounds the descriptors in use.
        if (depth < 32)
            Walk(child, childPath, depth + 1);
        else
            close(child);
    }
    closedir(dir);
}

} // namespace kelvora::appd
