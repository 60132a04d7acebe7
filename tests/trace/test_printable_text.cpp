// Names from DNS lose the characters that could break or turn the output.

#include "PrintableText.h"

#include <gtest/gtest.h>

using kelvora::PrintableText;

TEST(PrintableText, ReplacesControlAndFormatCharactersOnly)
{
    struct {
        const char16_t *in;
        const char16_t *out;
    } const cases[] = {
        {u"host.example", u"host.example"},
        {u"<b>x</b>&amp;", u"<b>x</b>&amp;"},          // markup stays text; the memo shows it plain
        {u"пример.рф", u"пример.рф"},                   // letters of any script
        {u"a\tb\nc\rd\x1b[31m", u"a\uFFFDb\uFFFDc\uFFFDd\uFFFD[31m"},
        {u"abc\u202Egro", u"abc\uFFFDgro"},             // right-to-left override
        {u"a\u2066b\u2069c\u200Bd", u"a\uFFFDb\uFFFDc\uFFFDd"}, // isolates, zero-width space
        {u"a\u2028b\u2029c", u"a\uFFFDb\uFFFDc"},       // line and paragraph separators
        {u"a\U000E0041b", u"a\uFFFDb"},                  // tag character (format, astral)
        {u"a\U0001F600b", u"a\U0001F600b"},             // astral letter-like symbol kept
        {u"a\xD800" u"b", u"a\uFFFDb"},                  // lone surrogate
    };
    for (const auto &c : cases)
        EXPECT_EQ(PrintableText(QString::fromUtf16(c.in)), QString::fromUtf16(c.out))
            << QString::fromUtf16(c.in).toStdString();
}
