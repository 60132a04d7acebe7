// The system resolver with texts that never reach DNS: addresses typed in
// dotted form, good and mistyped.

#include "platform/interfaces/Ipv4Address.h"
#include "platform/system/SystemResolver.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

using namespace kelvora;

namespace {

// Two tables of texts drive the resolver, one through Resolve and one through ResolveAddress with
// a family asked for, and a last test asks for a reverse name. Each row carries its own expected
// outcome, so the test bodies branch on the row between an address and a refusal. The tests share
// no state: each builds a resolver of its own.
struct TDottedCase {
    const char *Text;
    const char *Refusal; // empty: resolves to Address
    uint32_t Address;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TDottedCase; without it a failing row is shown as raw bytes.
void PrintTo(const TDottedCase &c, std::ostream *os)
{
    *os << c.Text;
}

class DottedText : public ::testing::TestWithParam<TDottedCase> {};

TEST_P(DottedText, IsAnAddressOrIsRefusedWithoutAskingDns)
{
    TSystemResolver resolver;
    const auto resolved = resolver.Resolve(QString::fromLatin1(GetParam().Text));
    // Refusal is dereferenced, so a row must give a string here, never nullptr.
    if (*GetParam().Refusal == '\0') {
        ASSERT_TRUE(resolved) << resolved.Error().Text();
        EXPECT_EQ(resolved->Address, GetParam().Address);
        return;
    }
    // Fatal, because the next line reads an error that exists just when the lookup failed.
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.Error().Text(), GetParam().Refusal);
}

// In this test's own process the resolver may have no server at all; a text
// that went to DNS would come back with a resolver failure, not these lines.
INSTANTIATE_TEST_SUITE_P(Texts, DottedText,
                         ::testing::Values(TDottedCase{"10.0.0.2", "", 0x0200000a},
                                           TDottedCase{"127.1", "", 0x0100007f}, // the short forms the system takes
                                           TDottedCase{"999.1.1.1", "Неверный адрес IPv4: 999.1.1.1", 0},
                                           TDottedCase{"1.2.3.4.5", "Неверный адрес IPv4: 1.2.3.4.5", 0},
                                           TDottedCase{"10..0.1", "Неверный адрес IPv4: 10..0.1", 0},
                                           TDottedCase{"256.0.0.1", "Неверный адрес IPv4: 256.0.0.1", 0}));

struct TFamilyCase {
    const char *Text;
    TAddressFamily Family;
    // nullptr covers two refusals: mistyped text, and a good literal of the other family, such as
    // ::1 asked for as V4.
    const char *Address; // nullptr: refused
};

void PrintTo(const TFamilyCase &c, std::ostream *os)
{
    *os << c.Text << " family " << int(c.Family);
}

class FamilyText : public ::testing::TestWithParam<TFamilyCase> {};

TEST_P(FamilyText, ResolvesToAnAddressOfTheFamilyAskedFor)
{
    TSystemResolver resolver;
    const auto resolved = resolver.ResolveAddress(QString::fromLatin1(GetParam().Text), GetParam().Family);
    // Here the refusal alone is checked, not its wording.
    if (!GetParam().Address) {
        EXPECT_FALSE(resolved);
        return;
    }
    ASSERT_TRUE(resolved) << resolved.Error().Text();
    TIpAddress expected;
    if (in6_addr six{}; inet_pton(AF_INET6, GetParam().Address, &six) == 1) {
        expected = TIpAddress::FromV6(six.s6_addr);
    } else {
        in_addr four{};
        ASSERT_EQ(inet_pton(AF_INET, GetParam().Address, &four), 1);
        // s_addr is already in network order, so its bytes in memory are the octets as written:
        // 10, 0, 0, 2.
        expected = Ipv4FromOctets(reinterpret_cast<const uint8_t *>(&four.s_addr));
        EXPECT_EQ(resolved->Address, expected.V4());
    }
    EXPECT_EQ(resolved->Ip, expected);
    EXPECT_EQ(resolved->Ip.IsV6(), expected.IsV6());
}

// Literals, and mistyped dotted addresses refused before DNS: none of them
// reaches DNS.
INSTANTIATE_TEST_SUITE_P(Texts, FamilyText,
                         ::testing::Values(TFamilyCase{"::1", TAddressFamily::V6, "::1"},
                                           TFamilyCase{"::1", TAddressFamily::Any, "::1"},
                                           TFamilyCase{"fd00:9::50", TAddressFamily::Any, "fd00:9::50"},
                                           TFamilyCase{"::1", TAddressFamily::V4, nullptr},
                                           TFamilyCase{"10.0.0.2", TAddressFamily::Any, "10.0.0.2"},
                                           TFamilyCase{"10.0.0.2", TAddressFamily::V4, "10.0.0.2"},
                                           TFamilyCase{"10.0.0.2", TAddressFamily::V6, nullptr},
                                           TFamilyCase{"999.1.1.1", TAddressFamily::V6, nullptr},
                                           TFamilyCase{"999.1.1.1", TAddressFamily::Any, nullptr}));

TEST(SystemResolver, AnIpv6AddressWithoutANameHasNoReverseName)
{
    in6_addr six{};
    ASSERT_EQ(inet_pton(AF_INET6, "fd00:9::50", &six), 1);
    // fd00:9::50 is a unique local address, which public DNS gives no name. No name is an empty
    // string, not an error.
    EXPECT_EQ(TSystemResolver().ReverseLookupAddress(TIpAddress::FromV6(six.s6_addr)), QString());
}

} // namespace
