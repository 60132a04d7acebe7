// The one conversion between the program's IPv4 form (first octet in the
// lowest byte) and the system's, and the dotted order.

#include "platform/interfaces/Ipv4Address.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <vector>

using namespace kelvora;

namespace {

// Checks the address form against fixed octets and values first, then the ordering built on it.
// Parsed takes its input through inet_pton and Ipv4FromSocketAddress, so the sorting test leans on
// the conversion that the first test pins down.
uint32_t Parsed(const char *dotted)
{
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return Ipv4FromSocketAddress(sockaddr_in{AF_INET, 0, a, {}});
}

TEST(Ipv4Address, ConvertsBothWaysWithTheFirstOctetLowest)
{
    const struct {
        uint8_t Octets[4];
        uint32_t Value;
    } cases[] = {
        {{127, 0, 0, 1}, 0x0100007Fu},
        {{192, 168, 5, 1}, 0x0105A8C0u},
        {{255, 255, 255, 255}, 0xFFFFFFFFu},
        {{0, 0, 0, 0}, 0u},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Value);
        EXPECT_EQ(Ipv4FromOctets(c.Octets), c.Value);
        uint8_t back[4] = {};
        Ipv4ToOctets(c.Value, back);
        EXPECT_TRUE(std::equal(back, back + 4, c.Octets));
        const sockaddr_in in = Ipv4SocketAddress(c.Value);
        EXPECT_EQ(in.sin_family, AF_INET);
        EXPECT_EQ(Ipv4FromSocketAddress(in), c.Value);
        // The socket address holds the octets in network order.
        EXPECT_TRUE(std::equal(back, back + 4, reinterpret_cast<const uint8_t *>(&in.sin_addr.s_addr)));
    }
}

TEST(Ipv4Address, SortsInDottedOrder)
{
    std::vector<uint32_t> addresses = {Parsed("192.168.5.1"), Parsed("10.200.0.1"), Parsed("127.0.0.1"),
                                       Parsed("10.3.0.1"),    Parsed("10.3.0.0"),   Parsed("9.255.255.255")};
    std::sort(addresses.begin(), addresses.end(), Ipv4DottedLess);
    EXPECT_EQ(addresses,
              (std::vector<uint32_t>{Parsed("9.255.255.255"), Parsed("10.3.0.0"), Parsed("10.3.0.1"),
                                     Parsed("10.200.0.1"), Parsed("127.0.0.1"), Parsed("192.168.5.1")}));
    EXPECT_EQ(Ipv4DottedValue(Parsed("1.2.3.4")), 0x01020304u);
}

} // namespace
