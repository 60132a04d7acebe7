// Explanations in the memo break at blanks into lines that fit a window.

#include "trace/WrappedText.h"

#include <gtest/gtest.h>

using namespace kelvora;

TEST(WrapAtBlanks, BreaksAtBlanksIntoLinesOfAtMostTheWidthAndLosesNoWord)
{
    struct {
        const char *in;
        int columns;
        QStringList out;
    } const cases[] = {
        {"short", 10, {"short"}},
        {"", 10, {""}},
        {"one two three", 7, {"one two", "three"}},
        {"one two three", 8, {"one two", "three"}},                                  // the blank goes with the break
        {"a  b", 10, {"a b"}},                                                       // blanks between words become one
        {"tiny averyveryverylongword x", 8, {"tiny", "averyveryverylongword", "x"}}, // a long word whole
    };
    for (const auto &c : cases)
        EXPECT_EQ(WrapAtBlanks(QString::fromUtf8(c.in), c.columns), c.out) << c.in << " / " << c.columns;
}
