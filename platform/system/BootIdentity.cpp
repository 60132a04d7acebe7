/*
 * Joins the kernel's boot id with the device and inode numbers of the network namespace, giving an
 * empty string when either cannot be read.
 */
#include "platform/system/BootIdentity.h"

#include <fstream>
#include <sys/stat.h>

namespace kelvora {

std::string CurrentBootIdentity()
{
    std::ifstream file("/proc/sys/kernel/random/boot_id");
    std::string boot;
    if (!(file >> boot) || boot.empty())
        return {};
    struct stat net {};
    if (::stat("/proc/self/ns/net", &net) != 0)
        return {};
    return boot + " net:" + std::to_string(net.st_dev) + ":" + std::to_string(net.st_ino);
}

} // namespace kelvora
