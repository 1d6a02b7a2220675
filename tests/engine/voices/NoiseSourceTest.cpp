#include "engine/voices/NoiseSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

using vo808::NoiseSource;

namespace {

double uniformFromBits(std::uint64_t bits)
{
    return 2.0 * static_cast<double>(bits >> 11) / 9007199254740992.0 - 1.0; // 2^53
}

} // namespace

TEST(NoiseSource, StartsFromTheSeededMersenneTwister)
{
    // The standard fixes the 10,000th output of a default-seeded mt19937_64; the
    // source's generator is the same engine seeded with 2056.
    std::mt19937_64 standard;
    standard.discard(9999);
    EXPECT_EQ(standard(), 9981545732273789042ull);
    const NoiseSource source;
    EXPECT_EQ(source.generator(), std::mt19937_64(2056));
}

TEST(NoiseSource, EachAcceptedPairOfUniformsGivesTwoDrawsInOrder)
{
    // A second generator replays the polar method: two outputs a then b make the
    // pair (u, v); pairs outside the unit circle (or on an axis) are skipped; an
    // accepted pair gives u f and then v f with f = sqrt(-2 ln s / s).
    NoiseSource source;
    std::mt19937_64 replay(2056);
    int nearCentre = 0;
    for (int pair = 0; pair < 200000; ++pair)
    {
        double u = 0.0;
        double v = 0.0;
        double s = 0.0;
        do
        {
            u = uniformFromBits(replay());
            v = uniformFromBits(replay());
            s = u * u + v * v;
        } while (u == 0.0 || v == 0.0 || s >= 1.0);
        const double f = std::sqrt(-2.0 * std::log(s) / s);
        const double first = source.draw();
        const double second = source.draw();
        if (s > 1e-4)
        {
            ASSERT_EQ(first, u * f) << pair;
            ASSERT_EQ(second, v * f) << pair;
        }
        else
        {
            // Near the centre the logarithm is taken of a rescaled pair; the result
            // agrees with the direct formula to rounding.
            ++nearCentre;
            ASSERT_NEAR(first, u * f, std::fabs(u * f) * 1e-14) << pair;
            ASSERT_NEAR(second, v * f, std::fabs(v * f) * 1e-14) << pair;
        }
    }
    EXPECT_GT(nearCentre, 0);
    // Both consumed exactly the same outputs.
    EXPECT_EQ(source.generator(), replay);
}

TEST(NoiseSource, GivesTheSameSequenceOnEveryMachine)
{
    // The first draws of the board's noise, pinned: a different standard library,
    // compiler or libm that changed them would change every render.
    NoiseSource source;
    const double expected[8] = {-1.1871846221253903, 0.64480879661576973, 1.2127125298898689,   0.67137791593994112,
                                2.0960148109182959,  -1.2884232572020899, -0.33501173799425027, -0.75928834904199149};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(source.draw(), expected[i]) << i;
    // Draws 204,092 and 204,093 come from a pair near the centre, whose logarithm
    // is taken of the rescaled pair; the direct formula would give
    // -4.4635963148437039 and 0.77193264069795997.
    for (int i = 8; i < 204092; ++i)
        source.draw();
    EXPECT_EQ(source.draw(), -4.463596314843703);
    EXPECT_EQ(source.draw(), 0.77193264069795986);
}

TEST(NoiseSource, IsStandardNormal)
{
    NoiseSource source;
    const int count = 1000000;
    double sum = 0.0;
    double squares = 0.0;
    double fourth = 0.0;
    int beyond196 = 0;
    for (int i = 0; i < count; ++i)
    {
        const double x = source.draw();
        sum += x;
        squares += x * x;
        fourth += x * x * x * x;
        if (std::fabs(x) > 1.959963984540054)
            ++beyond196;
    }
    const double mean = sum / count;
    const double variance = squares / count - mean * mean;
    // Bounds of about five standard errors.
    EXPECT_NEAR(mean, 0.0, 5.0 / std::sqrt(count));
    EXPECT_NEAR(variance, 1.0, 5.0 * std::sqrt(2.0 / count));
    EXPECT_NEAR(fourth / count, 3.0, 5.0 * std::sqrt(96.0 / count));
    EXPECT_NEAR(static_cast<double>(beyond196) / count, 0.05, 5.0 * std::sqrt(0.05 * 0.95 / count));
}
