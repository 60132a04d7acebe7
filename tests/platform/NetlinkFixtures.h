#pragma once
// Kernel messages recorded by netlink_messages/record.py, one per file.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kelvora::testing {

inline std::vector<uint8_t> RecordedMessage(const std::string &name)
{
    std::ifstream in(std::string(KELVORA_NETLINK_MESSAGES) + "/" + name + ".bin", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace kelvora::testing
