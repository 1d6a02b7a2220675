// Numbers written for the user: the C locale's printf texts, whatever locale the
// process is in.

#include "driver/NumberText.h"
#include "host/SavedState.h"
#include "tests/support/CommaLocale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace karvo {
namespace {

TEST(NumberText, WritesWhatPrintfWritesInTheCLocaleWhateverTheProcessLocale)
{
    struct Case
    {
        double value;
        int decimals;
    };
    // Chosen for sign, size and rounding: -0.001 at two decimals keeps its sign as "-0.00", and
    // the binary value of -2.675 lies just nearer zero than the tie, so it gives "-2.67".
    const Case cases[] = {
        {1.9, 2}, {0.25, 1}, {0.35, 1},   {-0.001, 2}, {1234567.891, 2}, {80.4f, 1}, {12.2f, 1},  {129.5, 0},
        {0.0, 3}, {1e-7, 4}, {2.5e15, 1}, {47.5, 6},   {1.5e6, 0},       {1e300, 2}, {-2.675, 2},
    };
    std::vector<std::string> fixed, general;
    // Holds the longest text here: 1e300 with two decimals takes 301 digits, the point and two
    // more.
    char text[512];
    // The expected texts must be made before the comma locale is set, since snprintf takes its
    // decimal point from the process locale.
    for (const Case& c : cases)
    {
        std::snprintf(text, sizeof text, "%.*f", c.decimals, c.value);
        fixed.emplace_back(text);
        std::snprintf(text, sizeof text, "%g", c.value);
        general.emplace_back(text);
    }

    const testkit::ScopedCommaLocale comma;
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        EXPECT_EQ(fixedPointText(cases[i].value, cases[i].decimals).toStdString(), fixed[i]) << i;
        EXPECT_EQ(generalPointText(cases[i].value).toStdString(), general[i]) << i;
    }
    EXPECT_EQ(fixedPointText(std::numeric_limits<double>::infinity(), 1), "inf");
    // Asking for 1000 decimals yields 64, so the precision is capped.
    EXPECT_EQ(fixedPointText(1.0, 1000), "1." + juce::String::repeatedString("0", 64));
}

TEST(NumberText, ANewerFormatsVersionIsWrittenWithAPoint)
{
    juce::ValueTree tree(savedState::karvo);
    tree.setProperty(savedState::version, 2.5, nullptr);
    // The semicolon in the expected text pins the number's end: "2.50" would fail.
    const auto plain = savedState::refusal(tree);
    EXPECT_TRUE(plain.startsWith("the saved state is of format version 2.5;")) << plain;

    // Above a thousand, so a grouping separator would show as well as a decimal comma.
    tree.setProperty(savedState::version, 1234.5, nullptr);
    const testkit::ScopedCommaLocale comma;
    const auto refusal = savedState::refusal(tree);
    EXPECT_TRUE(refusal.startsWith("the saved state is of format version 1234.5;")) << refusal;
}

} // namespace
} // namespace karvo
