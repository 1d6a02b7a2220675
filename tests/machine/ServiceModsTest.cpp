/*
 * Checks the chain from a serial number to trimmer positions. The serial is compared with each
 * table row's threshold to pick part values, the clock parts follow from the same serial, and
 * trimmerPositions looks for the knob positions that reach the unit's targets with those parts.
 * knobQuantity is the way back from a position to a quantity and confirms the result. Serials 299
 * and 300 lie on either side of the lower threshold, 10599 and 10600 of the upper one.
 */
#include "machine/ServiceMods.h"

#include "engine/voices/Calibration.h"

#include <gtest/gtest.h>

#include <set>

namespace vo808 {
namespace {

// Drops the values, so that a selection can be compared by part name alone.
std::set<std::string> names(const std::map<std::string, double>& values)
{
    std::set<std::string> result;
    for (const auto& entry : values)
        result.insert(entry.first);
    return result;
}

// Rows count from 1 here, so row 3 reads index 2. A row of 0 would wrap to a huge index, which the
// subscript does not catch. The set merges a name that occurs in several rows.
std::set<std::string> rowNames(std::initializer_list<int> rows)
{
    std::set<std::string> result;
    for (int row : rows)
        for (const auto& value : serviceMods()[static_cast<size_t>(row - 1)].values)
            result.insert(value.name);
    return result;
}

TEST(ServiceMods, TableHasEightRowsWithTheirThresholdsAndQuotedNotes)
{
    const auto& table = serviceMods();
    ASSERT_EQ(table.size(), 8u);
    // Both calls give the same address: the table is one lasting object, so references to it stay
    // good.
    EXPECT_EQ(&table, &serviceMods());
    const int below[] = {300, 300, 10600, 10600, 10600, 10600, 10600, 10600};
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(table[i].belowSerial, below[i]) << i;
    EXPECT_EQ(table[1].board, "voicing");
    EXPECT_EQ(table[0].parts, "C11, C203, R49 (INT clock)");
    EXPECT_EQ(table[6].values.size(), 7u);
    EXPECT_TRUE(table[3].values.empty());
    EXPECT_EQ(table[0].note.front(), '"');
    EXPECT_EQ(table[3].note, "the back-up battery's drain (not emulated)");
    EXPECT_EQ(table[7].note, "\"High frequency from CP generator induces irregular oscillation on other generators\""
                             " (not modelled: IC6 is an ideal 1 ms pulse)");
    EXPECT_EQ(table[5].refs, (std::vector<std::string>{"R127", "R129", "R131", "C200", "C202"}));
}

TEST(ServiceMods, SerialThresholdsSelectTheMissingModifications)
{
    // The threshold itself is outside: 10600 is not below 10600 and gets no values, while 10599
    // does.
    EXPECT_TRUE(modValuesForSerial(103852).empty());
    EXPECT_TRUE(modValuesForSerial(10600).empty());
    // Of the six rows with threshold 10600, row 4 is empty and rows 5 and 8 add no name of their
    // own, so 3, 6 and 7 make up the set.
    EXPECT_EQ(names(modValuesForSerial(10599)), rowNames({3, 6, 7}));
    EXPECT_EQ(names(modValuesForSerial(300)), rowNames({3, 6, 7}));
    // 299 is below both thresholds, so rows 1 and 2 join the three later rows.
    EXPECT_EQ(names(modValuesForSerial(299)), rowNames({1, 2, 3, 6, 7}));
    EXPECT_EQ(names(modValuesForSerial(1)), rowNames({1, 2, 3, 6, 7}));
    EXPECT_DOUBLE_EQ(modValuesForSerial(299).at("int.r49"), 150000.0);
    EXPECT_DOUBLE_EQ(modValuesForSerial(5000).at("noise.r131"), 300000.0);
}

TEST(ServiceMods, ClockPartsFollowTheSerialNumber)
{
    const ClockParts late = clockComponentValues(103852);
    // Default-constructed parts are the late unit's, which is why the late values must equal them
    // exactly.
    const ClockParts defaults;
    EXPECT_EQ(late.intR, defaults.intR);
    EXPECT_EQ(late.intC1, defaults.intC1);
    EXPECT_EQ(late.intC2, defaults.intC2);
    EXPECT_FALSE(late.earlyNoise);

    const ClockParts middle = clockComponentValues(300);
    EXPECT_EQ(middle.intR, defaults.intR);
    EXPECT_TRUE(middle.earlyNoise); // the noise generator changed at 10600

    const ClockParts early = clockComponentValues(299);
    EXPECT_EQ(early.intR, 150000.0);
    EXPECT_EQ(early.intC1, 6.8e-8);
    EXPECT_EQ(early.intC2, 0.0);
    EXPECT_EQ(early.cowbellR1, 390000.0);
    EXPECT_EQ(early.cowbellC1, 1e-8);
    EXPECT_EQ(early.cowbellR2, 330000.0);
    EXPECT_EQ(early.cowbellC2, 1.8e-8);
    EXPECT_TRUE(early.earlyNoise);
}

TEST(ServiceMods, LateUnitTrimsSitMidTravelAndExact)
{
    const UnitTrims trims = trimmerPositions(clockComponentValues(103852));
    EXPECT_NEAR(trims.positions[KnobIntClock], 0.5, 1e-6);
    EXPECT_TRUE(trims.exact[KnobIntClock]);
    EXPECT_DOUBLE_EQ(trims.quantities[KnobIntClock], 0.0019);
    EXPECT_EQ(trims.positions[KnobTempoClock], 0.5);
    EXPECT_TRUE(trims.exact[KnobTempoClock]);
    const Calibration unit = unitCalibration();
    // This target is itself a position, so it must come through unchanged, without a tolerance.
    EXPECT_EQ(trims.positions[KnobCpOffset], unit.cpOffset);
    EXPECT_TRUE(trims.exact[KnobCpOffset]);
    for (int kind = 0; kind < 6; ++kind)
    {
        EXPECT_GE(trims.positions[static_cast<size_t>(kind)], 0.0) << kind;
        EXPECT_LE(trims.positions[static_cast<size_t>(kind)], 1.0) << kind;
    }
    // An exact trim gives its target back through the knob map.
    const ClockParts parts = clockComponentValues(103852);
    EXPECT_NEAR(knobQuantity(KnobCowbell1, trims.positions[KnobCowbell1], parts), unit.metalFrequency[0],
                unit.metalFrequency[0] * 1e-6);
}

TEST(ServiceMods, EarlyUnitNeedsOtherIntPositionAndCannotReachTheCowbell)
{
    const ClockParts parts = clockComponentValues(299);
    const UnitTrims trims = trimmerPositions(parts);
    // With the early resistor and capacitors the same 0.0019 falls at another position: away from
    // the middle, but still within the travel, so the trim stays exact.
    EXPECT_GT(std::abs(trims.positions[KnobIntClock] - 0.5), 1e-3);
    EXPECT_TRUE(trims.exact[KnobIntClock]);
    EXPECT_NEAR(knobQuantity(KnobIntClock, trims.positions[KnobIntClock], parts), 0.0019, 1e-8);

    // The target lies outside what these parts allow. The position stops at the end of the travel,
    // exact turns false, and the quantity is what the knob gives there, not the target.
    EXPECT_EQ(trims.positions[KnobCowbell1], 1.0);
    EXPECT_FALSE(trims.exact[KnobCowbell1]);
    EXPECT_EQ(trims.quantities[KnobCowbell1], knobQuantity(KnobCowbell1, 1.0, parts));
    EXPECT_NE(trims.quantities[KnobCowbell1], unitCalibration().metalFrequency[0]);
}

} // namespace
} // namespace vo808
