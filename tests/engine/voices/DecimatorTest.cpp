#include "engine/voices/Decimator.h"
#include "engine/voices/HalfBandStage.h"
#include "engine/voices/SymmetricFir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

using vo808::Decimator;
using vo808::HalfBandStage;
using vo808::SymmetricFir;

namespace {

constexpr double pi = std::numbers::pi;

struct Design
{
    int n;
    double attenuationDb;
};

// The designs the voice engine uses: the group decimators' and the interpolators'
// (8), the first stages of a cascade (12), the last stage of the main and voice
// decimators (32).
const Design engineDesigns[] = {{8, 100.0}, {12, 100.0}, {32, 110.0}};

// Zero-phase response of a stage at f cycles per input sample: the centre tap 0.5
// plus each odd tap pair.
double response(const std::vector<double>& h, double f)
{
    double sum = 0.5;
    for (std::size_t i = 0; i < h.size(); ++i)
        sum += 2.0 * h[i] * std::cos(2.0 * pi * f * static_cast<double>(2 * i + 1));
    return sum;
}

double dcGain(const std::vector<double>& h)
{
    double odd = 0.0;
    for (double tap : h)
        odd += tap;
    return 0.5 + 2.0 * odd;
}

// Kaiser's estimate of the transition width (cycles per sample) that a window
// design of this order reaches for this attenuation; the pass band ends half of
// it below a quarter of the rate and the stop band begins half of it above.
double transitionWidth(int n, double attenuationDb)
{
    const int order = 4 * n - 2; // 4n - 1 taps from -(2n - 1) to 2n - 1
    return (attenuationDb - 7.95) / (14.36 * order);
}

} // namespace

TEST(HalfBandStage, KaiserParameterAndBesselSeriesMatchTheirDefinitions)
{
    EXPECT_DOUBLE_EQ(HalfBandStage::kaiserBeta(100.0), 0.1102 * 91.3);
    EXPECT_DOUBLE_EQ(HalfBandStage::kaiserBeta(110.0), 0.1102 * 101.3);
    EXPECT_DOUBLE_EQ(HalfBandStage::kaiserBeta(40.0), 0.5842 * std::pow(19.0, 0.4) + 0.07886 * 19.0);
    EXPECT_DOUBLE_EQ(HalfBandStage::kaiserBeta(50.0), 0.5842 * std::pow(29.0, 0.4) + 0.07886 * 29.0);
    for (double x : {0.0, 0.5, 1.0, 3.7, 10.06126, 11.16326, 20.0, 35.0})
    {
        const double reference = std::cyl_bessel_i(0.0, x);
        EXPECT_NEAR(HalfBandStage::besselI0(x), reference, reference * 1e-11) << x;
    }
}

TEST(HalfBandStage, TapsMatchAnIndependentKaiserDesign)
{
    for (const Design& d : engineDesigns)
    {
        HalfBandStage stage;
        stage.design(d.n, d.attenuationDb);
        ASSERT_EQ(stage.halfLength(), d.n);
        const std::vector<double>& h = stage.taps();
        ASSERT_EQ(h.size(), static_cast<std::size_t>(d.n));

        // Kaiser window reaching zero at distance 2n, over the ideal half-band
        // taps (-1)^i / (k pi); normalised so that the centre 0.5 and the odd taps
        // as they were sum to 1, the centre itself left at 0.5.
        const double beta = 0.1102 * (d.attenuationDb - 8.7);
        std::vector<double> expected(static_cast<std::size_t>(d.n));
        double sum = 0.5;
        for (int i = 0; i < d.n; ++i)
        {
            const double k = 2 * i + 1;
            const double t = k / (2.0 * d.n);
            const double window = std::cyl_bessel_i(0.0, beta * std::sqrt(1.0 - t * t)) / std::cyl_bessel_i(0.0, beta);
            const double ideal = (i % 2 == 0 ? 1.0 : -1.0) / (k * pi);
            expected[static_cast<std::size_t>(i)] = window * ideal;
            sum += 2.0 * window * ideal;
        }
        for (int i = 0; i < d.n; ++i)
        {
            const double e = expected[static_cast<std::size_t>(i)] / sum;
            EXPECT_NEAR(h[static_cast<std::size_t>(i)], e, std::fabs(e) * 1e-10 + 1e-17) << d.n << " tap " << i;
        }
        // The taps alternate in sign and fall off from the centre.
        for (int i = 0; i + 1 < d.n; ++i)
        {
            EXPECT_LT(h[static_cast<std::size_t>(i)] * h[static_cast<std::size_t>(i + 1)], 0.0);
            EXPECT_GT(std::fabs(h[static_cast<std::size_t>(i)]), std::fabs(h[static_cast<std::size_t>(i + 1)]));
        }
    }
}

TEST(HalfBandStage, FrequencyResponseMeetsTheDesignAttenuation)
{
    // Kaiser's formulas for the window parameter and the transition width are
    // empirical, so the designs are held to their attenuation within 3 dB: in the
    // pass band the response stays within that of 1, beyond the estimated
    // transition band it stays below it.
    for (const Design& d : engineDesigns)
    {
        HalfBandStage stage;
        stage.design(d.n, d.attenuationDb);
        const std::vector<double>& h = stage.taps();
        const double width = transitionWidth(d.n, d.attenuationDb);
        const double passEdge = 0.25 - width / 2;
        const double stopEdge = 0.25 + width / 2;
        const double tolerance = std::pow(10.0, -(d.attenuationDb - 3.0) / 20.0);

        double worstPass = 0.0;
        double worstStop = 0.0;
        for (int k = 0; k <= 4000; ++k)
        {
            const double f = 0.5 * k / 4000.0;
            const double r = response(h, f);
            if (f <= passEdge)
                worstPass = std::max(worstPass, std::fabs(r - 1.0));
            if (f >= stopEdge)
                worstStop = std::max(worstStop, std::fabs(r));
        }
        EXPECT_LE(worstPass, tolerance) << "n " << d.n << ": pass band deviates " << 20 * std::log10(worstPass)
                                        << " dB";
        EXPECT_LE(worstStop, tolerance) << "n " << d.n << ": stop band at " << 20 * std::log10(worstStop) << " dB";
        // Half-band: the response at a quarter of the rate is one half.
        EXPECT_NEAR(response(h, 0.25), 0.5, 1e-5);

        // The centre tap is not normalised with the odd taps, so the gain at DC is
        // 0.5 + 2 sum(h) rather than exactly 1: within 1e-6 for the longer designs,
        // about 2.9e-6 above 1 for half-length 8.
        const double gain = dcGain(h);
        EXPECT_NEAR(gain, 1.0, d.n >= 12 ? 1e-6 : 3e-6) << d.n;
        EXPECT_NEAR(response(h, 0.0), gain, 1e-15);
    }
}

TEST(HalfBandStage, ProcessingASinusoidGivesTheDesignedResponse)
{
    // After the rings have filled, the output of a stage fed cos(2 pi f t) is the
    // zero-phase response times the input at the centre tap, which lies 2n - 1
    // input samples behind the newest.
    for (const Design& d : engineDesigns)
    {
        HalfBandStage stage;
        stage.design(d.n, d.attenuationDb);
        for (double f : {0.013, 0.1, 0.21, 0.25, 0.3, 0.37, 0.45})
        {
            stage.reset();
            const double r = response(stage.taps(), f);
            double worst = 0.0;
            for (int t = 0; t < 400; ++t)
            {
                const double y = stage.process(std::cos(2.0 * pi * f * (2 * t)), std::cos(2.0 * pi * f * (2 * t + 1)));
                if (t >= 2 * d.n)
                    worst = std::max(worst, std::fabs(y - r * std::cos(2.0 * pi * f * (2 * t - (2 * d.n - 1)))));
            }
            EXPECT_LT(worst, 1e-12) << "n " << d.n << ", f " << f;
        }
    }
}

TEST(HalfBandStage, ConstantInputGivesTheDcGainWhetherOrNotTheRepeatShortcutIsTaken)
{
    for (const Design& d : engineDesigns)
    {
        for (double c : {1.0, -0.37, 12.5})
        {
            HalfBandStage stage;
            stage.design(d.n, d.attenuationDb);
            // What the full computation gives once the rings hold only c.
            double odd = 0.0;
            for (int j = 0; j < 2 * d.n; ++j)
            {
                const double tap = stage.taps()[static_cast<std::size_t>(j < d.n ? d.n - 1 - j : j - d.n)];
                odd += c * tap;
            }
            const double steady = 0.5 * c + odd;
            EXPECT_NEAR(steady, dcGain(stage.taps()) * c, std::fabs(c) * 1e-15);

            double y = 0.0;
            for (int t = 0; t < 10 * d.n; ++t)
            {
                y = stage.process(c, c);
                if (t >= 2 * d.n)
                {
                    ASSERT_EQ(y, steady) << "n " << d.n << ", step " << t;
                }
            }

            // A stage that stopped computing long ago continues exactly like one
            // whose run of c just reached the point where it would stop.
            HalfBandStage fresh;
            fresh.design(d.n, d.attenuationDb);
            for (int t = 0; t < 2 * d.n + 1; ++t)
                fresh.process(c, c);
            for (int t = 0; t < 6 * d.n; ++t)
            {
                const double x0 = std::sin(0.3 * t) + c;
                const double x1 = std::cos(0.7 * t) - c;
                ASSERT_EQ(stage.process(x0, x1), fresh.process(x0, x1)) << "n " << d.n << ", step " << t;
            }
        }
    }
}

TEST(HalfBandStage, AfterResetARepeatedInputIsComputedInFullAgain)
{
    const int n = 12;
    HalfBandStage stage;
    stage.design(n, 100.0);
    for (int t = 0; t < 100; ++t)
        stage.process(0.8, 0.8);
    stage.reset();

    HalfBandStage fresh;
    fresh.design(n, 100.0);
    for (int t = 0; t < 4 * n; ++t)
        ASSERT_EQ(stage.process(0.8, 0.8), fresh.process(0.8, 0.8)) << t;
    // The first output after the reset sees only the newest even input.
    HalfBandStage again;
    again.design(n, 100.0);
    again.process(0.8, 0.8);
    again.reset();
    EXPECT_EQ(again.process(0.8, 0.8), 0.8 * again.taps()[n - 1]);
}

TEST(Decimator, WithoutStagesReturnsItsFirstInputUnchanged)
{
    Decimator undesigned;
    const float one[1] = {0.123f};
    EXPECT_EQ(undesigned.process(one), 0.123f);
    for (int stages : {0, -2})
    {
        Decimator decimator;
        decimator.design(stages, 32);
        EXPECT_EQ(decimator.stageCount(), 0);
        for (float x : {1.5f, -0.0f, 3e-30f, -7.25f})
        {
            const float input[1] = {x};
            const float y = decimator.process(input);
            EXPECT_EQ(std::signbit(y), std::signbit(x));
            EXPECT_EQ(y, x);
        }
        const float nan[1] = {std::numeric_limits<float>::quiet_NaN()};
        EXPECT_TRUE(std::isnan(decimator.process(nan)));
    }
}

TEST(Decimator, StagesGetTheirHalfLengthsAndAttenuations)
{
    struct Case
    {
        int stages;
        int last;
        int expectedStages;
        std::vector<Design> designs;
    };
    const Case cases[] = {
        {1, 8, 1, {{8, 100.0}}},
        {1, 32, 1, {{32, 110.0}}},
        {2, 32, 2, {{12, 100.0}, {32, 110.0}}},
        {3, 32, 3, {{12, 100.0}, {12, 100.0}, {32, 110.0}}},
        {7, 32, 3, {{12, 100.0}, {12, 100.0}, {32, 110.0}}},
        {2, 16, 2, {{12, 100.0}, {16, 100.0}}},
    };
    for (const Case& c : cases)
    {
        Decimator decimator;
        decimator.design(c.stages, c.last);
        ASSERT_EQ(decimator.stageCount(), c.expectedStages);
        for (int j = 0; j < c.expectedStages; ++j)
        {
            const Design& d = c.designs[static_cast<std::size_t>(j)];
            HalfBandStage reference;
            reference.design(d.n, d.attenuationDb);
            EXPECT_EQ(decimator.stage(j).taps(), reference.taps()) << c.stages << "/" << c.last << " stage " << j;
        }
    }
}

TEST(Decimator, ConstantInputGivesTheProductOfTheStageGainsWithOrWithoutTheShortcut)
{
    for (int stages : {1, 2, 3})
    {
        for (int last : {8, 32})
        {
            Decimator decimator;
            decimator.design(stages, last);
            const int m = 1 << stages;
            const float c = 0.6f;

            // Stage by stage, what the full computation gives once every ring
            // holds only the settled value of the stage before.
            double settled = c;
            double gain = 1.0;
            for (int j = 0; j < stages; ++j)
            {
                const std::vector<double>& h = decimator.stage(j).taps();
                const int n = static_cast<int>(h.size());
                double odd = 0.0;
                for (int k = 0; k < 2 * n; ++k)
                    odd += settled * h[static_cast<std::size_t>(k < n ? n - 1 - k : k - n)];
                settled = 0.5 * settled + odd;
                gain *= dcGain(h);
            }
            EXPECT_NEAR(settled, gain * c, 1e-15);

            // Long after every stage has stopped computing, the output is that value.
            std::vector<float> input(static_cast<std::size_t>(m), c);
            for (int t = 0; t < 300; ++t)
                decimator.process(input.data());
            EXPECT_EQ(decimator.process(input.data()), static_cast<float>(settled)) << stages << "/" << last;

            // After a reset the history is gone: the next steps match a new decimator.
            decimator.reset();
            Decimator restarted;
            restarted.design(stages, last);
            for (int t = 0; t < 100; ++t)
            {
                for (int i = 0; i < m; ++i)
                    input[static_cast<std::size_t>(i)] = static_cast<float>(std::cos(0.11 * (t * m + i)));
                ASSERT_EQ(decimator.process(input.data()), restarted.process(input.data())) << t;
            }
        }
    }
}

TEST(Decimator, PassesThePassBandAndSuppressesWhatWouldAliasIntoIt)
{
    // Output-rate frequencies on whole cycles of the measuring window, so that
    // correlating with a cosine and a sine measures the amplitude exactly.
    const int window = 2048;
    for (int stages : {1, 2, 3})
    {
        Decimator decimator;
        decimator.design(stages, 32);
        const int m = 1 << stages;
        struct Probe
        {
            int cycles;    // of the output-rate tone in the window
            int alias;     // which multiple of the output rate the input sits around
            bool passBand; // expected gain near 1, else below the last stage's limit
        };
        // 0.1, 0.2 and 0.4 of the output rate (pass band), and input tones at the
        // first and last images that fold onto them.
        const Probe probes[] = {{205, 0, true},  {410, 0, true},  {819, 0, true},      {205, 1, false},
                                {410, 1, false}, {819, 1, false}, {205, m - 1, false}, {819, m - 1, false}};
        for (const Probe& p : probes)
        {
            const double outputF = static_cast<double>(p.cycles) / window;
            // An input at (alias + outputF) / m, or its mirror below the multiple.
            const double inputF = p.alias == 0 ? outputF / m : (p.alias - (p.alias % 2 == 1 ? outputF : -outputF)) / m;
            // Predicted: the product of the stages' responses at their own rates.
            double predicted = 1.0;
            for (int j = 0; j < stages; ++j)
                predicted *= response(decimator.stage(j).taps(), inputF * (1 << j));
            decimator.reset();
            std::vector<float> input(static_cast<std::size_t>(m));
            double cosSum = 0.0;
            double sinSum = 0.0;
            const int settle = 200;
            for (int t = 0; t < settle + window; ++t)
            {
                for (int i = 0; i < m; ++i)
                    input[static_cast<std::size_t>(i)] = static_cast<float>(std::cos(2.0 * pi * inputF * (t * m + i)));
                const double y = decimator.process(input.data());
                if (t >= settle)
                {
                    cosSum += y * std::cos(2.0 * pi * outputF * t);
                    sinSum += y * std::sin(2.0 * pi * outputF * t);
                }
            }
            const double measured = 2.0 * std::hypot(cosSum, sinSum) / window;
            EXPECT_NEAR(measured, std::fabs(predicted), 1e-3 * std::fabs(predicted) + 1e-7)
                << stages << " stages, cycles " << p.cycles << ", alias " << p.alias;
            if (p.passBand)
                EXPECT_NEAR(measured, 1.0, 1e-4);
            else
                EXPECT_LT(measured, std::pow(10.0, -(110.0 - 3.0) / 20.0) + 1e-7)
                    << stages << " stages, alias of " << outputF << " at " << 20 * std::log10(measured) << " dB";
        }
    }
}

TEST(SymmetricFir, CoefficientsAreTwiceTheOneStageDesign)
{
    for (int n : {8, 12, 32})
    {
        Decimator oneStage;
        oneStage.design(1, n);
        SymmetricFir fir;
        fir.design(n);
        ASSERT_EQ(fir.halfLength(), n);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(fir.coefficients()[static_cast<std::size_t>(i)],
                      2.0 * oneStage.stage(0).taps()[static_cast<std::size_t>(i)]);
    }
    SymmetricFir byDefault;
    byDefault.design(8);
    SymmetricFir explicitly;
    explicitly.design(8, 100.0);
    EXPECT_EQ(byDefault.coefficients(), explicitly.coefficients());
}

TEST(SymmetricFir, ConstantInputGivesTheSumOfTheTapsAndTheInput)
{
    for (double d : {1.0, -0.5, 0.3, 7.0})
    {
        SymmetricFir fir;
        fir.design(8);
        Decimator oneStage;
        oneStage.design(1, 8);
        double sum = 0.0;
        for (double tap : oneStage.stage(0).taps())
            sum += tap;
        double out[2] = {0.0, 0.0};
        for (int t = 0; t < 32; ++t)
            fir.process(d, out);
        EXPECT_NEAR(out[0], 4.0 * sum * d, std::fabs(d) * 1e-15) << d;
        EXPECT_EQ(out[1], d);
        // Long past the point where it stops computing, the pair is unchanged.
        double later[2] = {0.0, 0.0};
        for (int t = 0; t < 100; ++t)
            fir.process(d, later);
        EXPECT_EQ(later[0], out[0]);
        EXPECT_EQ(later[1], out[1]);
    }
}

TEST(SymmetricFir, ImpulseRunsThroughTheTapsAndTheDelayedInput)
{
    SymmetricFir fir;
    fir.design(8);
    const std::vector<double>& c = fir.coefficients();
    for (int step = 0; step < 24; ++step)
    {
        double out[2] = {-1.0, -1.0};
        fir.process(step == 0 ? 1.0 : 0.0, out);
        double expected0 = 0.0;
        if (step < 8)
            expected0 = c[static_cast<std::size_t>(7 - step)];
        else if (step < 16)
            expected0 = c[static_cast<std::size_t>(step - 8)];
        EXPECT_EQ(out[0], expected0) << step;
        EXPECT_EQ(out[1], step == 7 ? 1.0 : 0.0) << step;
    }
}

TEST(SymmetricFir, AfterResetARepeatedInputIsComputedInFullAgain)
{
    SymmetricFir fir;
    fir.design(8);
    double out[2];
    for (int t = 0; t < 40; ++t)
        fir.process(0.25, out);
    fir.reset();
    SymmetricFir fresh;
    fresh.design(8);
    for (int t = 0; t < 40; ++t)
    {
        double a[2];
        double b[2];
        fir.process(0.25, a);
        fresh.process(0.25, b);
        ASSERT_EQ(a[0], b[0]) << t;
        ASSERT_EQ(a[1], b[1]) << t;
    }
    // The first step after the reset sees only the newest input.
    SymmetricFir again;
    again.design(8);
    for (int t = 0; t < 40; ++t)
        again.process(0.25, out);
    again.reset();
    again.process(0.25, out);
    EXPECT_EQ(out[0], again.coefficients()[7] * (0.25 + 0.0));
    EXPECT_EQ(out[1], 0.0);
}

TEST(SymmetricFir, InterpolatesASinusoidHalfwayBetweenItsSamples)
{
    // out[1] is the input 7 samples back; out[0] the tone half a sample before
    // that, scaled by the interpolator's response C(f), which stays within the
    // design's tolerance of 1 over the pass band (that is what keeps the image
    // of the tone down).
    SymmetricFir fir;
    fir.design(8);
    const std::vector<double>& c = fir.coefficients();
    const double tolerance = 2.0 * std::pow(10.0, -(100.0 - 3.0) / 20.0);
    for (double f : {0.01, 0.1, 0.2, 0.28})
    {
        double gain = 0.0;
        for (std::size_t i = 0; i < c.size(); ++i)
            gain += 2.0 * c[i] * std::cos(2.0 * pi * f * (static_cast<double>(i) + 0.5));
        if (f <= 2 * (0.25 - transitionWidth(8, 100.0) / 2))
        {
            EXPECT_NEAR(gain, 1.0, tolerance) << f;
        }
        fir.reset();
        double worst = 0.0;
        for (int t = 0; t < 300; ++t)
        {
            double out[2];
            fir.process(std::cos(2.0 * pi * f * t), out);
            if (t >= 16)
            {
                worst = std::max(worst, std::fabs(out[0] - gain * std::cos(2.0 * pi * f * (t - 7.5))));
                ASSERT_EQ(out[1], std::cos(2.0 * pi * f * (t - 7))) << t;
            }
        }
        EXPECT_LT(worst, 1e-12) << f;
    }
}
