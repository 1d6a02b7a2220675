#include "engine/solver/PortLimiting.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vo808::circuit;

namespace {

constexpr double vcrit = 0.7303;

double junction(double old, double next, double polarity = 1)
{
    return limitJunction(old, next - old, thermalVoltage, vcrit, polarity);
}

} // namespace

TEST(PortLimiting, JunctionRuleFollowsSpice)
{
    // A large forward step from a conducting junction grows logarithmically.
    EXPECT_NEAR(junction(0.6, 1.6), 0.6 + thermalVoltage * std::log(1 / thermalVoltage + 1), 1e-15);
    EXPECT_NEAR(junction(0.6, 1.6), 0.6952, 1e-4);
    // From reverse bias the new value is placed on the exponential directly.
    EXPECT_NEAR(junction(-1, 2), thermalVoltage * std::log(2 / thermalVoltage), 1e-15);
    EXPECT_NEAR(junction(-1, 2), 0.1125, 1e-4);
    // A swing from above half the critical voltage to below -1 V stops at -1 V,
    // from below half it goes through.
    EXPECT_EQ(junction(0.5, -3), -1.0);
    EXPECT_EQ(junction(0.2, -3), -3.0);
    // Steps within two thermal voltages, and steps that stay below the critical
    // voltage, are taken as they are.
    EXPECT_EQ(junction(0.7, 0.75), 0.75);
    EXPECT_EQ(junction(0.3, 0.7), 0.7);
    // A p-type junction works on the negated voltages.
    EXPECT_NEAR(junction(-0.6, -1.6, -1), -(0.6 + thermalVoltage * std::log(1 / thermalVoltage + 1)), 1e-15);
    EXPECT_EQ(junction(-0.5, 3, -1), 1.0);
    // g <= 0 cannot happen for a forward step; a NaN step passes through.
    EXPECT_TRUE(std::isnan(limitJunction(0.6, NAN, thermalVoltage, vcrit, 1)));
}

TEST(PortLimiting, KeepSignAndClamp)
{
    EXPECT_EQ(limitKeepSign(0.5, -0.7), 0.05);
    EXPECT_EQ(limitKeepSign(0.5, -0.3), 0.2);
    EXPECT_EQ(limitKeepSign(0.0, -0.2), -0.2);
    EXPECT_EQ(limitKeepSign(-1.0, -5.0), -6.0);

    // Clamp with scale 1: (old, new) -> limited.
    const struct
    {
        double old, next, limited;
    } clampCases[] = {{1, 10, 4}, {1, -10, -4}, {5, 10, 10}, {5, -10, 0}, {5, 3, 3}, {-5, -10, -10}, {0, 4, 4}};
    for (const auto& c : clampCases)
        EXPECT_EQ(limitClamp(c.old, c.next - c.old, 1.0), c.limited) << c.old << " -> " << c.next;
    // The scale turns the bound of 4 into 4 / scale volts.
    EXPECT_EQ(limitClamp(0.001, 1.0, 1000.0), 0.004);
    EXPECT_EQ(limitClamp(0.001, -1.0, 1000.0), -0.004);

    EXPECT_EQ(limitPortStep(Free, 1.0, 9.0, 0, 0, 1), 10.0);
    EXPECT_EQ(limitPortStep(KeepSign, 0.5, -0.7, 0, 0, 1), 0.05);
    EXPECT_EQ(limitPortStep(Clamp, 1, 9, 0, 1, 1), 4.0);
    EXPECT_EQ(limitPortStep(Junction, 0.5, -3.5, thermalVoltage, vcrit, 1), -1.0);
}
