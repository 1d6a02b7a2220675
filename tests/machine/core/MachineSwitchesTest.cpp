// The machine's VO808_* switches read into its record: each variable lands in its
// field, with the conversions its meaning asks for, and what is refused or held
// to a range is said on standard error.

#include "machine/core/MachineSwitches.h"
#include "tests/support/SwitchEnvironment.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <string>

namespace {

using vo808::MachineSwitches;

MachineSwitches readFrom(const std::map<std::string, std::string>& environment)
{
    return vo808::readMachineSwitches(testkit::environmentOf(environment));
}

TEST(MachineSwitches, EveryVariableSetsItsField)
{
    struct Case
    {
        const char* variable;
        const char* text;
        std::function<bool(const MachineSwitches&)> set; // the field took the text
    };
    const Case cases[] = {
        {"VO808_WORKERS", "3", [](const MachineSwitches& s) { return s.workers == 3; }},
        {"VO808_STATUS", "3,2,1,0", [](const MachineSwitches& s) { return s.statusPositions[0] == 3; }},
        {"VO808_RAMTRACE", "", [](const MachineSwitches& s) { return s.ramTrace; }},
        {"VO808_RAMHIST", "2", [](const MachineSwitches& s) { return s.ramHistoryChip == 2; }},
    };
    const MachineSwitches defaults = readFrom({});
    for (const Case& c : cases)
    {
        EXPECT_FALSE(c.set(defaults)) << c.variable;
        EXPECT_TRUE(c.set(readFrom({{c.variable, c.text}}))) << c.variable;
    }
    EXPECT_FALSE(defaults.workers);
    EXPECT_EQ(defaults.ramHistoryChip, -1);
}

// What each number switch took, as one number; the worker count left to the
// machine's choice gives -100.
double valueOf(const MachineSwitches& s, const std::string& variable)
{
    return variable == "VO808_WORKERS" ? s.workers.value_or(-100) : s.ramHistoryChip;
}

// NaN and the infinities are refused, the switch keeping its standard value and
// saying so in one line; a number written with an exponent is the number it spells
// (not the digits before its "e"), a fraction is read as far as its integer, and
// that is said; a value above the worker bound is held to it and said; a whole
// number in range says nothing.
TEST(MachineSwitches, NumberSwitchesRefuseNaNAndInfinityAndSayWhatTheyTake)
{
    struct Switch
    {
        const char* variable;
        double standard;
        const char* quantity; // as the lines name it
        const char* stays;    // the standard value as the lines write it
        const char* inRange;  // a whole number in range, said nothing of
    };
    const Switch switches[] = {
        {"VO808_WORKERS", -100, "worker count", "the standard one", "3"},
        {"VO808_RAMHIST", -1, "RAM history chip", "none", "2"},
    };
    for (const Switch& s : switches)
    {
        const std::string name = s.variable;
        const std::string refused = name + " is not a finite number; the " + s.quantity + " stays " + s.stays + "\n";
        const std::string fraction = name + " is not a whole number; the " + s.quantity + " is 2\n";
        const struct
        {
            const char* text;
            double value;
            std::string line;
        } cases[] = {
            {"nan", s.standard, refused},
            {"inf", s.standard, refused},
            {"-inf", s.standard, refused},
            {"-nan", s.standard, refused},
            {"1e999", s.standard, refused},
            {"Infinity", s.standard, refused},
            {"2e0", 2, ""},
            {"0.2e1", 2, ""},
            {"25e-1", 2, fraction},
        };
        for (const auto& c : cases)
        {
            testing::internal::CaptureStderr();
            const MachineSwitches read = readFrom({{s.variable, c.text}});
            EXPECT_EQ(valueOf(read, name), c.value) << name << "=" << c.text;
            EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << name << "=" << c.text;
        }
        testing::internal::CaptureStderr();
        readFrom({{s.variable, s.inRange}});
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << name << "=" << s.inRange;
    }

    const struct
    {
        const char* text;
        std::string lines;
    } bounds[] = {
        {"99", "VO808_WORKERS is outside 0 to 16; the worker count is 16\n"},
        {"-3", "VO808_WORKERS is outside 0 to 16; the worker count is 0\n"},
        {"16", ""},
        {"0", ""},
        {"1e1", ""},
        {"1e9", "VO808_WORKERS is outside 0 to 16; the worker count is 16\n"},
        // The fraction and the bound are said together when both apply.
        {"40.5", "VO808_WORKERS is not a whole number; the worker count is 40\n"
                 "VO808_WORKERS is outside 0 to 16; the worker count is 16\n"},
    };
    for (const auto& b : bounds)
    {
        testing::internal::CaptureStderr();
        readFrom({{"VO808_WORKERS", b.text}});
        EXPECT_EQ(testing::internal::GetCapturedStderr(), b.lines) << b.text;
    }

    // The RAM has chips 0 to 3; another number is refused, and said.
    const std::string noChip = "VO808_RAMHIST is outside 0 to 3; the RAM history chip stays none\n";
    const struct
    {
        const char* text;
        int chip;
        std::string lines;
    } chips[] = {{"0", 0, ""}, {"3", 3, ""}, {"4", -1, noChip}, {"-1", -1, noChip}, {"99999", -1, noChip}};
    for (const auto& c : chips)
    {
        testing::internal::CaptureStderr();
        EXPECT_EQ(readFrom({{"VO808_RAMHIST", c.text}}).ramHistoryChip, c.chip) << c.text;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.lines) << c.text;
    }
}

// Whole numbers as the switches take them, bounded where the switch means a count.
TEST(MachineSwitches, CountsReadAsTheirSwitchesRead)
{
    struct Case
    {
        const char* variable;
        const char* text;
        int value;
    };
    const Case cases[] = {
        // The workers: 0 to 16, a number outside held to the nearer bound.
        {"VO808_WORKERS", "0", 0},
        {"VO808_WORKERS", "-3", 0},
        {"VO808_WORKERS", "3", 3},
        {"VO808_WORKERS", "40", 16},
        {"VO808_WORKERS", "40.5", 16},
        {"VO808_WORKERS", "99999999999999999999", 16},
        {"VO808_WORKERS", "1e1", 10},
        {"VO808_WORKERS", "1e9", 16},
        // The history chip: 0 to 3, else none.
        {"VO808_RAMHIST", "1", 1},
        {"VO808_RAMHIST", "1.5", 1},
        {"VO808_RAMHIST", "4", -1},
        {"VO808_RAMHIST", "3e0", 3},
        {"VO808_RAMHIST", "1e1", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(valueOf(readFrom({{c.variable, c.text}}), c.variable), c.value) << c.variable << "=" << c.text;
}

// VO808_STATUS, "a,b,c,d": the bit of port 0 at which each status input appears
// (taken modulo 32); a text that is not four whole numbers is refused whole.
TEST(MachineSwitches, StatusPositions)
{
    struct Case
    {
        const char* text;
        std::array<int, 4> positions;
    };
    const Case cases[] = {
        {"3,2,1,0", {3, 2, 1, 0}},
        {"35,-1,64,7", {3, 31, 0, 7}},
        {"1e1,2,3,4", {10, 2, 3, 4}},
    };
    EXPECT_EQ(readFrom({}).statusPositions, (std::array<int, 4>{0, 1, 2, 3}));
    for (const Case& c : cases)
    {
        testing::internal::CaptureStderr();
        EXPECT_EQ(readFrom({{"VO808_STATUS", c.text}}).statusPositions, c.positions) << c.text;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.text;
    }
}

// A text that is not what its switch takes is refused: the switch keeps its
// standard value and one line says so, never read as 0, as the number it starts
// with, or as the fields before the first bad one.
TEST(MachineSwitches, EveryNumberSwitchRefusesATextThatIsNoNumber)
{
    const std::string workers = "VO808_WORKERS is not a number; the worker count stays the standard one\n";
    const std::string chip = "VO808_RAMHIST is not a number; the RAM history chip stays none\n";
    for (const char* text : {"", "abc", "+5", " 5", "5 ", "5x", "0,5", "0x10", "-", "\t", "5\n"})
    {
        testing::internal::CaptureStderr();
        const MachineSwitches read = readFrom({{"VO808_WORKERS", text}, {"VO808_RAMHIST", text}});
        EXPECT_FALSE(read.workers) << '"' << text << '"';
        EXPECT_EQ(read.ramHistoryChip, -1) << '"' << text << '"';
        EXPECT_EQ(testing::internal::GetCapturedStderr(), workers + chip) << '"' << text << '"';
    }

    const std::string status = "VO808_STATUS is not four whole numbers a,b,c,d; the status positions stay 0,1,2,3\n";
    for (const char* text : {"", "abc", "3,2", "3,2,1", "9,9,9,9,9", "3,x,1,0", " 3,2,1,0", "3 ,2,1,0", "3,2,1,+0",
                             "3,2,1,0,", ",3,2,1", "3,2.5,1,0", "99999999999,1,2,3", "3;2;1;0"})
    {
        testing::internal::CaptureStderr();
        EXPECT_EQ(readFrom({{"VO808_STATUS", text}}).statusPositions, (std::array<int, 4>{0, 1, 2, 3}))
            << '"' << text << '"';
        EXPECT_EQ(testing::internal::GetCapturedStderr(), status) << '"' << text << '"';
    }
}

} // namespace
