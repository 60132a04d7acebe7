// The system resolver with texts that never reach DNS: addresses typed in
// dotted form, good and mistyped.

#include "Ipv4Address.h"
#include "SystemResolver.h"

#include <gtest/gtest.h>

using namespace kelvora;

namespace {

struct TDottedCase {
    const char *Text;
    const char *Refusal; // empty: resolves to Address
    uint32_t Address;
};

void PrintTo(const TDottedCase &c, std::ostream *os) { *os << c.Text; }

class DottedText : public ::testing::TestWithParam<TDottedCase> {};

TEST_P(DottedText, IsAnAddressOrIsRefusedWithoutAskingDns)
{
    TSystemResolver resolver;
    const auto resolved = resolver.Resolve(QString::fromLatin1(GetParam().Text));
    if (*GetParam().Refusal == '\0') {
        ASSERT_TRUE(resolved) << resolved.Error().Text();
        EXPECT_EQ(resolved->Address, GetParam().Address);
        return;
    }
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.Error().Text(), GetParam().Refusal);
}

// In this test's own process the resolver may have no server at all; a text
// that went to DNS would come back with a resolver failure, not these lines.
INSTANTIATE_TEST_SUITE_P(Texts, DottedText, ::testing::Values(
    TDottedCase{"10.0.0.2", "", 0x0200000a},
    TDottedCase{"127.1", "", 0x0100007f}, // the short forms the system takes
    TDottedCase{"999.1.1.1", "Неверный адрес IPv4: 999.1.1.1", 0},
    TDottedCase{"1.2.3.4.5", "Неверный адрес IPv4: 1.2.3.4.5", 0},
    TDottedCase{"10..0.1", "Неверный адрес IPv4: 10..0.1", 0},
    TDottedCase{"256.0.0.1", "Неверный адрес IPv4: 256.0.0.1", 0}));

} // namespace
