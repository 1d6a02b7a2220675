// Every VO808_* switch of the circuits, the solver and the voice engine read into
// the one record: each variable lands in its field, with the conversions its
// meaning asks for. (The machine's switches: tests/machine/core.)

#include "engine/circuit/EngineSwitches.h"
#include "tests/support/SwitchEnvironment.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace {

using vo808::EngineSwitches;

EngineSwitches readFrom(const std::map<std::string, std::string>& environment)
{
    return vo808::readEngineSwitches(testkit::environmentOf(environment));
}

TEST(EngineSwitches, EveryVariableSetsItsField)
{
    struct Case
    {
        const char* variable;
        const char* text;
        std::function<bool(const EngineSwitches&)> set; // the field took the text
    };
    const Case cases[] = {
        {"VO808_TOL", "2.5e-7", [](const EngineSwitches& s) { return s.newtonTolerance == 2.5e-7; }},
        {"VO808_PROFILE", "", [](const EngineSwitches& s) { return s.profile; }},
        {"VO808_SLEEPDEBUG", "0", [](const EngineSwitches& s) { return s.sleepDebug; }},
        {"VO808_DEBUG", "", [](const EngineSwitches& s) { return s.dcDebug; }},
        {"VO808_NETLISTS", "/", [](const EngineSwitches& s) { return s.netlistFolder == "/"; }},
        {"VO808_NOPARTSLEEP", "", [](const EngineSwitches& s) { return s.noPartSleep; }},
        {"VO808_FACTOR", "4", [](const EngineSwitches& s) { return s.factor == 4; }},
        {"VO808_GROUP", "1", [](const EngineSwitches& s) { return s.group == 1; }},
        {"VO808_EDGEBE", "3", [](const EngineSwitches& s) { return s.edgeQuarters == 3; }},
        {"VO808_FULL", "", [](const EngineSwitches& s) { return s.fullNetlists; }},
        {"VO808_POLE_BE", "", [](const EngineSwitches& s) { return s.poleBackwardEuler; }},
        {"VO808_INTERLEAVED", "", [](const EngineSwitches& s) { return s.interleaved; }},
        {"VO808_NONOISE", "", [](const EngineSwitches& s) { return s.noNoise; }},
        {"VO808_NOLINEAR", "", [](const EngineSwitches& s) { return s.solver.noLinear; }},
    };
    const EngineSwitches defaults = readFrom({});
    for (const Case& c : cases)
    {
        EXPECT_FALSE(c.set(defaults)) << c.variable;
        EXPECT_TRUE(c.set(readFrom({{c.variable, c.text}}))) << c.variable;
    }
    EXPECT_EQ(defaults.newtonTolerance, 1e-5);
    EXPECT_FALSE(defaults.netlistFolder);
    EXPECT_FALSE(defaults.factor);
    EXPECT_FALSE(defaults.group);
    EXPECT_EQ(defaults.edgeQuarters, 8);
}

// A tolerance outside 1e-12 to 0.1 would freeze every circuit with ports (below
// what doubles resolve, Newton never converges: 1e-17 made a build take minutes)
// or take the first guess for the solution: the standard 1e-5 holds, with one
// line on standard error, in the words of every other number switch.
TEST(EngineSwitches, ToleranceOutsideItsRangeKeepsTheStandard)
{
    const std::string outside = "VO808_TOL is outside 1e-12 to 0.1; the Newton tolerance stays 1e-05\n";
    const std::string infinite = "VO808_TOL is not a finite number; the Newton tolerance stays 1e-05\n";
    const std::string noNumber = "VO808_TOL is not a number; the Newton tolerance stays 1e-05\n";
    const struct
    {
        const char* text;
        double value;
        std::string line;
    } cases[] = {
        {"1e-17", 1e-5, outside}, {"1e-300", 1e-5, outside}, {"9e-13", 1e-5, outside}, {"tight", 1e-5, noNumber},
        {"0", 1e-5, outside},     {"-1e-6", 1e-5, outside},  {"0.5", 1e-5, outside},   {"inf", 1e-5, infinite},
        {"nan", 1e-5, infinite},  {"0.5e-6", 0.5e-6, ""},    {"1e-12", 1e-12, ""},     {"0.1", 0.1, ""},
    };
    for (const auto& c : cases)
    {
        testing::internal::CaptureStderr();
        EXPECT_EQ(readFrom({{"VO808_TOL", c.text}}).newtonTolerance, c.value) << c.text;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.text;
    }
}

// A value held to its switch's range is taken, and said, one line in the form of
// the tolerance's; a value inside the range says nothing.
TEST(EngineSwitches, ValuesHeldToTheirRangeAreSaid)
{
    struct Case
    {
        const char* variable;
        const char* text;
        const char* line; // empty: nothing said
    };
    const Case cases[] = {
        {"VO808_EDGEBE", "-5", "VO808_EDGEBE is outside 0 to 1000000; the quarter step count is 0\n"},
        {"VO808_EDGEBE", "99999999999", "VO808_EDGEBE is outside 0 to 1000000; the quarter step count is 1000000\n"},
        {"VO808_EDGEBE", "1000000", ""},
        {"VO808_FACTOR", "3", "VO808_FACTOR is not 1, 2, 4 or 8; the oversampling factor is 2\n"},
        {"VO808_FACTOR", "16", "VO808_FACTOR is not 1, 2, 4 or 8; the oversampling factor is 8\n"},
        {"VO808_FACTOR", "0", "VO808_FACTOR is not 1, 2, 4 or 8; the oversampling factor is 1\n"},
        {"VO808_FACTOR", "8", ""},
        {"VO808_GROUP", "5", "VO808_GROUP is not 1 or 2; the group is 2\n"},
        {"VO808_GROUP", "1", ""},
    };
    for (const Case& c : cases)
    {
        testing::internal::CaptureStderr();
        readFrom({{c.variable, c.text}});
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.variable << "=" << c.text;
    }
}

// What each number switch took, as one number; a switch left to its standard
// value that has none of its own (the build's choice) gives -100.
double valueOf(const EngineSwitches& s, const std::string& variable)
{
    const std::map<std::string, std::function<double(const EngineSwitches&)>> fields = {
        {"VO808_LINWINDOW", [](const EngineSwitches& e) { return e.solver.linearWindow; }},
        {"VO808_LINTOL", [](const EngineSwitches& e) { return e.solver.linearTolerance; }},
        {"VO808_CHORD", [](const EngineSwitches& e) { return e.solver.chordLimit; }},
        {"VO808_TOL", [](const EngineSwitches& e) { return e.newtonTolerance; }},
        {"VO808_TRACE", [](const EngineSwitches& e) { return e.solver.trace; }},
        {"VO808_PLAIN", [](const EngineSwitches& e) { return e.solver.plainPortLimit; }},
        {"VO808_FACTOR", [](const EngineSwitches& e) { return e.factor.value_or(-100); }},
        {"VO808_GROUP", [](const EngineSwitches& e) { return e.group.value_or(-100); }},
        {"VO808_EDGEBE", [](const EngineSwitches& e) { return e.edgeQuarters; }},
    };
    return fields.at(variable)(s);
}

// Every number switch of the record, with what its lines say of it.
struct NumberSwitch
{
    const char* variable;
    double standard;      // as valueOf gives it
    const char* quantity; // as the lines name it
    const char* stays;    // the standard value as the lines write it
    const char* range;    // a real switch's range as the lines write it; nullptr: an integer switch
};

const NumberSwitch numberSwitches[] = {
    {"VO808_LINWINDOW", 0.002, "linear window", "0.002", "0 to 1"},
    {"VO808_LINTOL", 1e-5, "linear tolerance", "1e-05", "0 to 1"},
    {"VO808_CHORD", 0.1, "chord limit", "0.1", "0 to 1"},
    {"VO808_TOL", 1e-5, "Newton tolerance", "1e-05", "1e-12 to 0.1"},
    {"VO808_TRACE", -1, "Newton trace", "off", nullptr},
    {"VO808_PLAIN", 6, "plain port limit", "6", nullptr},
    {"VO808_FACTOR", -100, "oversampling factor", "the standard one", nullptr},
    {"VO808_GROUP", -100, "group", "the standard one", nullptr},
    {"VO808_EDGEBE", 8, "quarter step count", "8", nullptr},
};

// NaN and the infinities are refused by every number switch, which keeps its
// standard value and says so in one line. A number written with an exponent is the
// number it spells: 2e0 is 2, taken by every integer switch without a word (the
// digits before the "e" were taken, and called "not a whole number"), and refused
// by every real switch, whose range it leaves; a fraction is read by an integer
// switch as far as its integer, and that is said.
TEST(EngineSwitches, NumberSwitchesRefuseNaNAndInfinityAndSayWhatTheyTake)
{
    for (const NumberSwitch& s : numberSwitches)
    {
        const std::string name = s.variable;
        const std::string refused = name + " is not a finite number; the " + s.quantity + " stays " + s.stays + "\n";
        const bool integer = s.range == nullptr;
        const double two = integer ? 2 : s.standard;
        const std::string outside =
            integer ? "" : name + " is outside " + s.range + "; the " + s.quantity + " stays " + s.stays + "\n";
        const std::string fraction = integer ? name + " is not a whole number; the " + s.quantity + " is 2\n" : outside;
        const struct
        {
            const char* text;
            double value;
            std::string line;
        } cases[] = {
            {"nan", s.standard, refused},  {"inf", s.standard, refused},   {"-inf", s.standard, refused},
            {"-nan", s.standard, refused}, {"1e999", s.standard, refused}, {"Infinity", s.standard, refused},
            {"2e0", two, outside},         {"0.2e1", two, outside},        {"25e-1", two, fraction},
        };
        for (const auto& c : cases)
        {
            testing::internal::CaptureStderr();
            const EngineSwitches read = readFrom({{s.variable, c.text}});
            EXPECT_EQ(valueOf(read, name), c.value) << name << "=" << c.text;
            EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << name << "=" << c.text;
        }
    }

    // A whole number, in range, says nothing.
    for (const auto& [variable, text] : std::map<std::string, std::string>{{"VO808_TRACE", "3"}, {"VO808_PLAIN", "4"}})
    {
        testing::internal::CaptureStderr();
        readFrom({{variable, text}});
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << variable << "=" << text;
    }
}

// A text that is not one number in the C notation, whole, is refused by every
// number switch: the switch keeps its standard value and one line says so. No
// such text is read as 0 (an empty VO808_TRACE traced every circuit, and
// VO808_EDGEBE=abc changed the sound) or as the number it starts with.
TEST(EngineSwitches, EveryNumberSwitchRefusesATextThatIsNoNumber)
{
    const char* const texts[] = {"", "abc", "+5", " 5", "5 ", "5x", "1e-3x", "0,5", "0x10", "-", "\t", "5\n"};
    for (const NumberSwitch& s : numberSwitches)
        for (const char* text : texts)
        {
            testing::internal::CaptureStderr();
            const EngineSwitches read = readFrom({{s.variable, text}});
            EXPECT_EQ(valueOf(read, s.variable), s.standard) << s.variable << "=\"" << text << '"';
            EXPECT_EQ(testing::internal::GetCapturedStderr(),
                      std::string(s.variable) + " is not a number; the " + s.quantity + " stays " + s.stays + "\n")
                << s.variable << "=\"" << text << '"';
        }
}

// Every solver switch has a range: a number outside it is refused, the standard
// value stays, and one line says so; its bounds themselves are taken silently.
TEST(EngineSwitches, SolverSwitchesRefuseNumbersOutsideTheirRange)
{
    struct Switch
    {
        const char* variable;
        const char* below;
        const char* lowest;
        const char* highest;
        const char* above;
        double lowestValue;
        double highestValue;
        const char* line; // for below and above
    };
    const Switch switches[] = {
        {"VO808_LINWINDOW", "-0.001", "0", "1", "1.5", 0, 1,
         "VO808_LINWINDOW is outside 0 to 1; the linear window stays 0.002\n"},
        {"VO808_LINTOL", "-1e-5", "0", "1", "2", 0, 1,
         "VO808_LINTOL is outside 0 to 1; the linear tolerance stays 1e-05\n"},
        {"VO808_CHORD", "-0.1", "0", "1", "1.01", 0, 1, "VO808_CHORD is outside 0 to 1; the chord limit stays 0.1\n"},
        {"VO808_TRACE", "-2", "-1", "1000", "1001", -1, 1000,
         "VO808_TRACE is outside -1 to 1000; the Newton trace stays off\n"},
        {"VO808_PLAIN", "-1", "0", "1000", "99999999999", 0, 1000,
         "VO808_PLAIN is outside 0 to 1000; the plain port limit stays 6\n"},
    };
    const EngineSwitches defaults = readFrom({});
    for (const Switch& s : switches)
    {
        const double standard = valueOf(defaults, s.variable);
        const struct
        {
            const char* text;
            double value;
            std::string line;
        } cases[] = {
            {s.below, standard, s.line},
            {s.lowest, s.lowestValue, ""},
            {s.highest, s.highestValue, ""},
            {s.above, standard, s.line},
        };
        for (const auto& c : cases)
        {
            testing::internal::CaptureStderr();
            EXPECT_EQ(valueOf(readFrom({{s.variable, c.text}}), s.variable), c.value) << s.variable << "=" << c.text;
            EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << s.variable << "=" << c.text;
        }
    }
}

// Whole numbers as the switches take them, in any notation, bounded where the
// switch means a count.
TEST(EngineSwitches, CountsReadAsTheirSwitchesRead)
{
    struct Case
    {
        const char* variable;
        const char* text;
        int value;
    };
    const Case cases[] = {
        // The edge quarters, kept within 0 to 10^6.
        {"VO808_EDGEBE", "12", 12},
        {"VO808_EDGEBE", "12.9", 12},
        {"VO808_EDGEBE", "-5", 0},
        {"VO808_EDGEBE", "99999999999", 1000000},
        {"VO808_EDGEBE", "1e1", 10},
        {"VO808_EDGEBE", "1e9", 1000000},
        // The oversampling factor as written; its meaning (1, 2, 4 or 8) is the build's.
        {"VO808_FACTOR", "-4", -4},
        {"VO808_FACTOR", "16", 16},
        {"VO808_FACTOR", "4e0", 4},
        // The number an exponent spells, not the digits before its "e".
        {"VO808_TRACE", "2.5e1", 25},
        {"VO808_PLAIN", "1e1", 10},
        {"VO808_GROUP", "0.1e1", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(valueOf(readFrom({{c.variable, c.text}}), c.variable), c.value) << c.variable << "=" << c.text;
}

// VO808_NETLISTS names the folder of replacement netlists: one that is empty, not
// there or no folder is refused with one line saying why (it was taken without a
// word, and every netlist stayed built in), and the engine keeps its own texts.
TEST(EngineSwitches, ANetlistFolderThatCannotBeUsedIsSaid)
{
    const std::string kept = "; the netlists stay the built-in ones\n";
    const struct
    {
        std::string text;
        std::optional<std::string> folder;
        std::string line;
    } cases[] = {
        {"", std::nullopt, "VO808_NETLISTS is empty" + kept},
        {"/nonexistent", std::nullopt, "VO808_NETLISTS names no folder (No such file or directory)" + kept},
        {"/dev/null", std::nullopt, "VO808_NETLISTS names no folder (Not a directory)" + kept},
        {"/dev/null/netlists", std::nullopt, "VO808_NETLISTS names no folder (Not a directory)" + kept},
        {testing::TempDir(), testing::TempDir(), ""},
    };
    for (const auto& c : cases)
    {
        testing::internal::CaptureStderr();
        EXPECT_EQ(readFrom({{"VO808_NETLISTS", c.text}}).netlistFolder, c.folder) << '"' << c.text << '"';
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << '"' << c.text << '"';
    }
}

} // namespace
