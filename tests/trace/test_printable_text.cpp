// Names from DNS lose the characters that could break or turn the output.

#include "trace/PrintableText.h"

#include <gtest/gtest.h>

using kelvora::PrintableText;

TEST(PrintableText, ReplacesControlAndFormatCharactersAndIsolatesRightToLeftText)
{
    struct {
        const char16_t *in;
        const char16_t *out;
    } const cases[] = {
        {u"host.example", u"host.example"},
        {u"<b>x</b>&amp;", u"<b>x</b>&amp;"}, // markup stays text; the memo shows it plain
        {u"пример.рф", u"пример.рф"},         // letters of any script
        {u"a\tb\nc\rd\x1b[31m", u"a\uFFFDb\uFFFDc\uFFFDd\uFFFD[31m"},
        {u"abc\u202Egro", u"abc\uFFFDgro"},                     // right-to-left override
        {u"a\u2066b\u2069c\u200Bd", u"a\uFFFDb\uFFFDc\uFFFDd"}, // isolates, zero-width space
        {u"a\u2028b\u2029c", u"a\uFFFDb\uFFFDc"},               // line and paragraph separators
        {u"a\U000E0041b", u"a\uFFFDb"},                         // tag character (format, astral)
        {u"a\U0001F600b", u"a\U0001F600b"},                     // astral letter-like symbol kept
        {u"a\xD800"
         u"b",
         u"a\uFFFDb"}, // lone surrogate
        // Right to left: Hebrew, Arabic, Arabic digits alone, an astral
        // right-to-left script (Adlam); isolated so that nothing beside them moves.
        {u"\u05E9\u05DC\u05D5\u05DD.example", u"\u2068\u05E9\u05DC\u05D5\u05DD.example\u2069"},
        {u"host-\u0645\u062B\u0627\u0644", u"\u2068host-\u0645\u062B\u0627\u0644\u2069"},
        {u"\u0661\u0662\u0663", u"\u2068\u0661\u0662\u0663\u2069"},
        {u"\U0001E900\U0001E901", u"\u2068\U0001E900\U0001E901\u2069"},
        // Its own isolate controls are replaced like any other before ours go round it.
        {u"\u2069\u05D0\u2068", u"\u2068\uFFFD\u05D0\uFFFD\u2069"},
        {u"123.example", u"123.example"}, // European digits turn nothing
    };
    for (const auto &c : cases)
        EXPECT_EQ(PrintableText(QString::fromUtf16(c.in)), QString::fromUtf16(c.out))
            << QString::fromUtf16(c.in).toStdString();
}
