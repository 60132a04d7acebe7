#include "stats/CountedInterfaces.h"

#include "platform/system/AtomicFile.h"
#include "platform/system/FileOperations.h"

#include <charconv>
#include <optional>
#include <sstream>
#include <vector>

namespace kelvora {

namespace {

// The part of a boot identity that names the boot, without the network
// namespace: the text up to its first space.
std::string BootPartOf(const std::string &boot)
{
    return boot.substr(0, boot.find(' '));
}

// The sections of the file, in their order; none when it is missing or
// unreadable, nothing when it is not one we wrote.
std::optional<std::vector<TCountedInterfaces>> ReadSections(const std::string &fileName)
{
    const auto bytes = ReadWholeFile(fileName);
    if (!bytes)
        return std::vector<TCountedInterfaces>{};
    std::istringstream text(std::string(bytes->Data.get(), bytes->Size));
    std::vector<TCountedInterfaces> sections;
    std::string line;
    while (std::getline(text, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "boot") {
            std::string rest;
            std::getline(words >> std::ws, rest);
            sections.push_back({rest, {}});
        } else if (key == "interfaces") {
            if (sections.empty())
                return std::nullopt;
            std::string word;
            while (words >> word) {
                uint32_t index = 0;
                const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), index);
                if (ec != std::errc() || end != word.data() + word.size())
                    return std::nullopt;
                sections.back().IfIndexes.insert(index);
            }
        }
    }
    return sections;
}

} // namespace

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
    if (boot.empty())
        return {};
    const auto sections = ReadSections(fileName);
    if (!sections)
        return {}; // not written by us: trust nothing in it
    for (const TCountedInterfaces &section : *sections)
        if (section.Boot == boot)
            return section.IfIndexes;
    return {};
}

bool SaveCountedInterfaces(const std::string &fileName, const TCountedInterfaces &counted, std::string &error)
{
    // The other network namespaces of this boot keep their sections: a run
    // back in one of them must not count its interfaces since boot again.
    std::vector<TCountedInterfaces> sections;
    if (const auto read = ReadSections(fileName))
        for (const TCountedInterfaces &section : *read)
            if (section.Boot != counted.Boot && BootPartOf(section.Boot) == BootPartOf(counted.Boot))
                sections.push_back(section);
    sections.push_back(counted);

    std::string text;
    for (const TCountedInterfaces &section : sections) {
        text += "boot " + section.Boot + "\ninterfaces";
        for (uint32_t index : section.IfIndexes) {
            text += ' ';
            text += std::to_string(index);
        }
        text += "\n";
    }
    if (auto written = ReplaceFileAtomically(fileName, text.data(), text.size()); !written) {
        error = written.Error().Text();
        return false;
    }
    return true;
}

} // namespace kelvora
