#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvora::appd {

// The mount point of the cgroup v2 hierarchy in a /proc/PID/mountinfo text:
// /sys/fs/cgroup on a unified system, /sys/fs/cgroup/unified on a hybrid
// one. Octal escapes of the mount point (\040 for a space) are undone.
std::optional<std::string> FindCgroup2Mount(std::string_view mountinfo);

// The same from this process's own /proc/self/mountinfo.
std::optional<std::string> FindOwnCgroup2Mount();

} // namespace kelvora::appd
