#include "CountedInterfaces.h"

#include "AtomicFile.h"
#include "FileOperations.h"

#include <charconv>
#include <sstream>

namespace kelvora {

std::string CountedInterfacesFileNameOf(const std::string &databaseFileName)
{
    const std::string ext = ".db";
    if (databaseFileName.size() >= ext.size()
        && databaseFileName.compare(databaseFileName.size() - ext.size(), ext.size(), ext) == 0)
        return databaseFileName.substr(0, databaseFileName.size() - ext.size()) + ".boot";
    return databaseFileName + ".boot";
}

std::set<uint32_t> LoadCountedInterfaces(const std::string &fileName, const std::string &boot)
{
    std::set<uint32_t> none;
    if (boot.empty())
        return none;
    const auto bytes = ReadWholeFile(fileName);
    if (!bytes)
        return none;
    std::istringstream text(std::string(bytes->Data.get(), bytes->Size));
    std::string line;
    bool sameBoot = false;
    std::set<uint32_t> indexes;
    while (std::getline(text, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "boot") {
            std::string rest;
            std::getline(words >> std::ws, rest);
            sameBoot = rest == boot;
        } else if (key == "interfaces") {
            std::string word;
            while (words >> word) {
                uint32_t index = 0;
                const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), index);
                if (ec != std::errc() || end != word.data() + word.size())
                    return none; // not written by us: trust nothing in it
                indexes.insert(index);
            }
        }
    }
    return sameBoot ? indexes : none;
}

bool SaveCountedInterfaces(const std::string &fileName, const TCountedInterfaces &counted, std::string &error)
{
    std::string text = "boot " + counted.Boot + "\ninterfaces";
    for (uint32_t index : counted.IfIndexes) {
        text += ' ';
        text += std::to_string(index);
    }
    text += "\n";
    if (auto written = ReplaceFileAtomically(fileName, text.data(), text.size()); !written) {
        error = written.Error().Text();
        return false;
    }
    return true;
}

} // namespace kelvora
