/*
 * Chooses the database's path: beside the executable when that folder can be written and entered,
 * otherwise in a Kelvora folder under the user's data home, which is created if needed.
 */
#include "DatabaseLocation.h"

#include <sys/stat.h>
#include <unistd.h>

namespace kelvora {

namespace {

void MakeFolders(const std::string &path)
{
    // The search skips a leading slash: "/a/b" makes "/a", then "/a/b" once no slash is left.
    for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        ::mkdir(part.c_str(), 0700); // an existing folder is fine
        if (slash == std::string::npos)
            break;
    }
}

} // namespace

std::string DatabaseFileNameOf(const std::string &executablePath)
{
    // Stopping at either character keeps a folder's dot from passing for an extension:
    // "/opt/v1.2/app" gives "/opt/v1.2/app.db".
    const size_t last = executablePath.find_last_of("./");
    if (last != std::string::npos && executablePath[last] == '.')
        return executablePath.substr(0, last) + ".db";
    return executablePath + ".db";
}

std::string DatabaseLocation(const std::string &executablePath, const std::string &xdgDataHome,
                             const std::string &home)
{
    const std::string beside = DatabaseFileNameOf(executablePath);
    const size_t slash = beside.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : beside.substr(0, slash);
    if (::access(folder.c_str(), W_OK | X_OK) == 0)
        return beside;
    // A relative XDG_DATA_HOME is ignored like an empty one.
    const std::string dataHome = !xdgDataHome.empty() && xdgDataHome.front() == '/'
        ? xdgDataHome
        : home + "/.local/share";
    const std::string dataFolder = dataHome + "/Kelvora";
    MakeFolders(dataFolder);
    return dataFolder + "/" + beside.substr(slash + 1);
}

} // namespace kelvora
