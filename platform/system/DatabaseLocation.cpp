/*
 * Chooses the database's path from the executable's path and two folder strings. PlaceOf decides
 * and changes nothing on disk; DatabaseLocation also creates the data folder it names, while
 * DatabaseLocationToRead only hands the path on.
 */
#include "platform/system/DatabaseLocation.h"

#include "platform/system/FileOperations.h"
#include "platform/interfaces/LogAreas.h"

#include <unistd.h>

namespace kelvora {

std::string DatabaseFileNameOf(const std::string &executablePath)
{
    // Whichever character comes last decides: "/a/b.c/tool" stops at a slash and becomes
    // "/a/b.c/tool.db", while "/a/tool.bin" stops at the dot and becomes "/a/tool.db".
    const size_t last = executablePath.find_last_of("./");
    if (last != std::string::npos && executablePath[last] == '.')
        return executablePath.substr(0, last) + ".db";
    return executablePath + ".db";
}

bool IsSystemFolder(const std::string &folder)
{
    // The added slash keeps a folder such as "/usrlocal" from counting as one under "/usr".
    for (const std::string root : {"/usr", "/opt"})
        if (folder == root || folder.starts_with(root + "/"))
            return true;
    return false;
}

namespace {

#ifdef KELVORA_INSTALLED_LAYOUT
constexpr bool InstalledBuild = true;
#else
constexpr bool InstalledBuild = false;
#endif

struct TPlace {
    std::string FileName;
    std::string DataFolder; // the folder to make; empty: beside the executable
};

TPlace PlaceOf(const std::string &executablePath, const std::string &xdgDataHome, const std::string &home)
{
    const std::string beside = DatabaseFileNameOf(executablePath);
    const size_t slash = beside.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : beside.substr(0, slash);
    // Root may write /usr/bin, but a program installed there must not fill it.
    const bool installed = InstalledBuild || IsSystemFolder(folder);
    // An existing database wins before the folder is judged, even for an installed build. Making a
    // new file needs both write and search permission on the folder.
    if (::access(beside.c_str(), F_OK) == 0 || (!installed && ::access(folder.c_str(), W_OK | X_OK) == 0))
        return {beside, {}};
    const std::string dataHome =
        !xdgDataHome.empty() && xdgDataHome.front() == '/' ? xdgDataHome : home + "/.local/share";
    const std::string dataFolder = dataHome + "/Kelvora";
    // Without a slash, npos + 1 wraps to 0 and substr keeps the whole name.
    return {dataFolder + "/" + beside.substr(slash + 1), dataFolder};
}

} // namespace

std::string DatabaseLocation(const std::string &executablePath, const std::string &xdgDataHome, const std::string &home)
{
    const TPlace place = PlaceOf(executablePath, xdgDataHome, home);
    // A folder that cannot be made fails the save, which reports it.
    if (!place.DataFolder.empty())
        if (const auto made = MakeFolders(place.DataFolder, 0700); !made)
            qCDebug(lcPlatform, "%s", made.Error().Text().c_str());
    return place.FileName;
}

std::string DatabaseLocationToRead(const std::string &executablePath, const std::string &xdgDataHome,
                                   const std::string &home)
{
    return PlaceOf(executablePath, xdgDataHome, home).FileName;
}

} // namespace kelvora
