// The values the boards' parts show for a unit: the fixed entries, the factory
// modifications by serial number, the catalogue behind them, and the value reader.

#include "tests/support/CommaLocale.h"
#include "tests/view/service/ServiceTestSupport.h"
#include "view/service/BoardDrawing.h"
#include "view/service/PartValues.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vo808 {
namespace {

using testkit::makePart;

// A missing entry needs its own mark, because an entry with an empty text means something else:
// the unit lacks that part.
juce::String valueOf(const PartValues& values, const char* board, const char* ref)
{
    const auto entry = values.find({board, ref});
    return entry == values.end() ? juce::String("<none>") : entry->second;
}

TEST(PartValues, ACurrentUnitHasTheFixedEntriesOnly)
{
    const PartValues values = partValues(103852);
    EXPECT_EQ(values.size(), 25u);
    // 10600 is the first serial with the current set of entries; 10599 still has an entry that
    // blanks C200.
    EXPECT_EQ(values, partValues(10600));
    EXPECT_EQ(valueOf(values, "main", "R49"), "100k");
    EXPECT_EQ(valueOf(values, "main", "C203"), "0.039u");
    EXPECT_EQ(valueOf(values, "main", "D13"), "1S2473");
    EXPECT_EQ(valueOf(values, "voicing", "C6"), "0.022u");
    EXPECT_EQ(valueOf(values, "main", "R346"), "<none>");
}

TEST(PartValues, UnitsBeforeTheModificationsShowTheirOldParts)
{
    struct Row
    {
        int serial;
        const char* board;
        const char* ref;
        const char* text;
    };
    // The rows straddle the changes: 299 is the last unit with the 150k R49 and without C203,
    // while R346 still has its old 1k at 300. An empty text stands for a part not fitted.
    const Row rows[] = {
        {299, "main", "R49", "150k"},    {299, "main", "C11", "0.068u"},  {299, "main", "C203", ""},
        {299, "voicing", "C6", "0.01u"}, {299, "voicing", "R44", "390k"}, {299, "voicing", "R45", "330k"},
        {299, "main", "R346", "1k"},     {299, "main", "R332", "22k"},    {299, "main", "R131", "300k"},
        {299, "main", "C202", ""},       {299, "main", "C200", ""},       {299, "main", "R154", "22k"},
        {299, "main", "R106", "22k"},    {300, "main", "R49", "100k"},    {300, "main", "C203", "0.039u"},
        {300, "voicing", "R44", "150k"}, {300, "main", "R346", "1k"},     {10599, "main", "C200", ""},
        {1, "main", "R44", "33k"}, // the cowbell's R44 lies on the voicing board, not here
    };
    for (const Row& row : rows)
        EXPECT_EQ(valueOf(partValues(row.serial), row.board, row.ref), row.text)
            << "serial " << row.serial << ", " << row.board << " " << row.ref;
}

TEST(PartValues, ValuesKeepThePointInACommaLocale)
{
    // Must stay alive while the texts are made, since number formatting that follows the locale
    // would write "1,5M" here.
    const testkit::ScopedCommaLocale comma;
    PartValues values;
    // Capacitances come in farads and are shown in microfarads, so 4.7e-8 reads 0.047u. M is the
    // largest suffix for resistors, so 2.2e9 becomes 2200M.
    applyModValues(values, {{"sd.r3", 1.5e6}, {"lt.r10", 47.5}, {"mt.c8", 4.7e-8}, {"ht.r9", 2.2e9}});
    EXPECT_EQ(values, (PartValues{{{"main", "R3"}, "1.5M"},
                                  {{"main", "R10"}, "47.5"},
                                  {{"main", "C8"}, "0.047u"},
                                  {{"main", "R9"}, "2200M"}}));
}

TEST(PartValues, ModificationNamesAreReadByTheirShape)
{
    PartValues values;
    // The part before the dot picks the board, voicing for cbosc and main for the others here; the
    // rest is the reference in lower case. Resistances below 1000 carry no suffix.
    applyModValues(values, {{"cp.r346", 1000.0},
                            {"cbosc.r7", 680.0},
                            {"bd.c5", 2.2e-5},
                            {"sd.r3", 1.5e6},
                            {"ht.r9", 4700.0},
                            {"lt.r10", 47.5},
                            {"mt.c8", 1e-8}});
    EXPECT_EQ(values, (PartValues{{{"main", "R346"}, "1k"},
                                  {{"voicing", "R7"}, "680"},
                                  {{"main", "C5"}, "22u"},
                                  {{"main", "R3"}, "1.5M"},
                                  {{"main", "R9"}, "4.7k"},
                                  {{"main", "R10"}, "47.5"},
                                  {{"main", "C8"}, "0.01u"}}));

    // Names that are no resistor or capacitor of the boards change nothing.
    PartValues untouched = partValues(103852);
    const PartValues before = untouched;
    // Each name breaks the shape in one way: a letter after the digits, a letter other than r or
    // c, no digits, a capital R, no dot, or a space among the digits. Starting from a filled table
    // also shows that no existing entry is lost or altered.
    applyModValues(untouched, {{"noise.c202b", 0.0},
                               {"noise.n127", 127.0},
                               {"int.r49a", 1.0},
                               {"int.x12", 1.0},
                               {"int.r", 1.0},
                               {"int.R49", 1.0},
                               {"nodot", 1.0},
                               {"int.r4 9", 1.0}});
    EXPECT_EQ(untouched, before);
}

TEST(PartValues, ValueTextsReadAsNumbersAndNeverThrow)
{
    struct Row
    {
        const char* text;
        double value;
    };
    // Reading stops after the number and its suffix, so "100k(B)" is 1e5 and "1S2473" is 1. A
    // brace anywhere, a missing number or an overflow such as 1e999 gives -1. A capital M is mega.
    const Row rows[] = {{"0.047u", 4.7e-8}, {"22k", 22000.0}, {"1M", 1e6},     {"560", 560.0},
                        {"100k(B)", 1e5},   {"22p", 22e-12},  {"2.2M", 2.2e6}, {"10u", 1e-5},
                        {"", -1.0},         {"{r1}", -1.0},   {"1{x}", -1.0},  {"abc", -1.0},
                        {"M", -1.0},        {"(B)", -1.0},    {"1e999", -1.0}, {"1S2473", 1.0}};
    for (const Row& row : rows)
    {
        // No row expects 0, so a value left unset by a throw fails the comparison too.
        double value = 0.0;
        EXPECT_NO_THROW(value = parsePartValue(row.text)) << row.text;
        // The tolerance scales with the expected value, because a fixed one would be meaningless
        // across picofarads and megohms.
        EXPECT_NEAR(value, row.value, std::abs(row.value) * 1e-12) << row.text;
    }
}

TEST(PartValues, AnEntryHidesOrReplacesACatalogueValue)
{
    const BoardModel model =
        testkit::oneBoardModel("main", {makePart("C203", {{10, 10}, {15, 10}}, 0, false, "0.039u"),
                                        makePart("R12", {{10, 20}, {20, 20}}, 0, false, "4.7k"),
                                        makePart("R900", {{10, 30}, {20, 30}}), makePart("R49", {{10, 40}, {20, 40}})});
    const PartValues early = partValues(299);
    const auto shown = [&](int i) { return shownValue(early, model, model.parts[static_cast<std::size_t>(i)]); };
    // The flag, not the text, says whether the unit has an entry: C203 and R900 both show an empty
    // text, but only C203 is found, and that hides its catalogue value of 0.039u.
    EXPECT_TRUE(shown(0).found);
    EXPECT_EQ(shown(0).text, "");
    EXPECT_FALSE(shown(1).found);
    EXPECT_EQ(shown(1).text, "4.7k");
    EXPECT_FALSE(shown(2).found);
    EXPECT_EQ(shown(2).text, "");
    EXPECT_TRUE(shown(3).found);
    EXPECT_EQ(shown(3).text, "150k");

    // Only the part the unit lacks is left out of the drawing.
    EXPECT_EQ(partsInDrawingOrder(model, early, 0), (std::vector<int>{1, 2, 3}));
    // With C203 fitted again it comes after the resistors, although it is first in the model. R900
    // has no value at all and is still drawn for both units.
    EXPECT_EQ(partsInDrawingOrder(model, partValues(103852), 0), (std::vector<int>{1, 2, 3, 0}));
}

} // namespace
} // namespace vo808
