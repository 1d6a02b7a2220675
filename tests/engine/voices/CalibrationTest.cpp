/*
 * Checks the calibration record in its two forms, the nominal defaults and the values of
 * unitCalibration(). Both hold plain numbers, a map of part values and a map of knob tapers.
 * taper() looks a knob up by name, clamps the position to 0..1 and interpolates between the
 * curve's points, or returns the clamped position when the knob has no curve.
 */
#include "engine/voices/Calibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(Calibration, NominalDefaults)
{
    const vo808::Calibration nominal;
    const double frequencies[6] = {540.5405405405405, 800, 522.7, 304.4, 369.6, 205.3};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(nominal.metalFrequency[static_cast<std::size_t>(i)], frequencies[i]) << i;
    EXPECT_EQ(nominal.metalDuty, 0.47);
    EXPECT_EQ(nominal.noiseLevel, 0.13);
    EXPECT_EQ(nominal.cpOffset, 0.5);
    EXPECT_EQ(nominal.pulseMs, 1.0);
    EXPECT_EQ(nominal.rimShotR313, 390000);
    EXPECT_TRUE(nominal.sdPortionChanged);
    EXPECT_TRUE(nominal.cpPortionChanged);
    EXPECT_TRUE(nominal.partValues.empty());
    EXPECT_TRUE(nominal.tapers.empty());
}

TEST(Calibration, KnobWithoutTaperGivesItsClampedPosition)
{
    const vo808::Calibration nominal;
    EXPECT_DOUBLE_EQ(nominal.taper("ltTuning", 0.3), 0.3);
    EXPECT_EQ(nominal.taper("anything", -0.2), 0.0);
    EXPECT_EQ(nominal.taper("anything", 1.4), 1.0);
    // NaN fails every ordered comparison, so an ordinary clamp could pass it through; the expected
    // result is the lower end.
    EXPECT_EQ(nominal.taper("anything", std::numeric_limits<double>::quiet_NaN()), 0.0);
    EXPECT_EQ(nominal.taper("anything", 0.0), 0.0);
    EXPECT_EQ(nominal.taper("anything", 1.0), 1.0);
}

TEST(Calibration, TaperInterpolatesBetweenItsPoints)
{
    const vo808::Calibration unit = vo808::unitCalibration();
    struct Case
    {
        double position;
        double expected;
    };
    // Between two points the curve is a straight line. Position 0.6 lies between 0.458 at 0.5 and
    // 0.735 at 0.75, giving 0.458 + 0.1 * 0.277 / 0.25 = 0.5688. The last segment runs up to 1 at
    // position 1.
    const Case cases[] = {
        {0.0, 0.0},
        {0.1, 0.1 * 0.163 / 0.25},
        {0.25, 0.163},
        {0.5, 0.458},
        {0.6, 0.5688},
        {0.75, 0.735},
        {0.8, 0.735 + 0.05 * (1 - 0.735) / 0.25},
        {1.0, 1.0},
        {2.0, 1.0},
        {-1.0, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(unit.taper("ltTuning", c.position), c.expected, 1e-12) << c.position;

    // The curve is continuous at the segment ends.
    for (const double end : {0.25, 0.5, 0.75})
        EXPECT_NEAR(unit.taper("bdDecay", end), unit.taper("bdDecay", std::nextafter(end, 1.0)), 1e-9) << end;
    EXPECT_DOUBLE_EQ(unit.taper("bdDecay", 0.5), 0.4705);
    EXPECT_DOUBLE_EQ(unit.taper("sdSnappy", 0.75), 0.9);
    // Names are exact: a knob spelt otherwise gets the identity.
    EXPECT_DOUBLE_EQ(unit.taper("lttuning", 0.5), 0.5);
}

TEST(Calibration, PlayedUnit)
{
    const vo808::Calibration unit = vo808::unitCalibration();
    const double frequencies[6] = {558.3, 823.6, 486.39, 287.82, 378.58, 198.83};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(unit.metalFrequency[static_cast<std::size_t>(i)], frequencies[i]) << i;
    EXPECT_EQ(unit.metalDuty, 0.545);
    EXPECT_EQ(unit.noiseLevel, 0.157);
    EXPECT_EQ(unit.cpOffset, 0.37);
    EXPECT_EQ(unit.pulseMs, 1.0);
    EXPECT_TRUE(unit.sdPortionChanged);
    EXPECT_TRUE(unit.cpPortionChanged);
    EXPECT_EQ(unit.partValues.size(), 37u);
    EXPECT_EQ(unit.tapers.size(), 6u);
    // The record's R313 stays nominal; the part value is the one the rim shot gets.
    EXPECT_EQ(unit.rimShotR313, 390000);
    // at() throws if the key is missing, so a renamed part fails here as well.
    EXPECT_EQ(unit.partValues.at("rs.r313"), 500000);
    EXPECT_EQ(unit.partValues.at("mtrig.ntsat"), 11.4);
    EXPECT_EQ(unit.partValues.at("mix.ctk3"), 4.990654205607477e-12);
    // Tests for absence with count(), which neither throws nor inserts an entry.
    EXPECT_EQ(unit.partValues.count("ma.r106"), 0u);

    // Copies carry both maps.
    const vo808::Calibration copy = unit;
    EXPECT_EQ(copy.partValues, unit.partValues);
    EXPECT_DOUBLE_EQ(copy.taper("cyTone", 0.75), 0.833);
}
