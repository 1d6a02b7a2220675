// The analogue clock and trimmer models.

#include <gtest/gtest.h>

#include <cmath>

#include "machine/core/SyncClock.h"
#include "machine/core/TempoClock.h"

namespace vo808 {
namespace {

// The parts of an early unit (serial below 300).
ClockParts earlyParts()
{
    ClockParts parts;
    parts.intR = 150000.0;
    parts.intC1 = 6.8e-8;
    // Zero leaves intC1 as the only capacitance, so the early INT clock works with 68 nF against
    // the nominal 86 nF.
    parts.intC2 = 0.0;
    parts.cowbellR1 = 390000.0;
    parts.cowbellC1 = 1.0e-8;
    parts.cowbellR2 = 330000.0;
    parts.earlyNoise = true;
    return parts;
}

TEST(Tempo, FullTempoAndFineGive300Bpm)
{
    EXPECT_NEAR(tempoBpm(1.0, 1.0), 300.0, 1e-9);
    // Positions beyond the ends are clamped.
    EXPECT_DOUBLE_EQ(tempoBpm(1.5, 7.0), tempoBpm(1.0, 1.0));
    EXPECT_DOUBLE_EQ(tempoBpm(-1.0, 0.5), tempoBpm(0.0, 0.5));
}

TEST(Tempo, SlowestIsAbout32Point6Bpm)
{
    EXPECT_NEAR(tempoBpm(0.0, 0.5), 32.6, 0.05);
    // FINE stood at its middle above, so 32.6 BPM is not the floor: turning FINE down goes lower
    // still.
    EXPECT_LT(tempoBpm(0.0, 0.0), tempoBpm(0.0, 0.5));
}

TEST(Tempo, RisesWithTempoAndFine)
{
    // Starting from 0 makes the first pass also require a positive tempo at position 0.
    double last = 0.0;
    for (int i = 0; i <= 20; ++i)
    {
        const double bpm = tempoBpm(i / 20.0, 0.5);
        EXPECT_GT(bpm, last) << i;
        last = bpm;
    }
    EXPECT_LT(tempoBpm(0.5, 0.0), tempoBpm(0.5, 1.0));
}

TEST(Tempo, DefaultPositionPlays120Bpm)
{
    // The processor's default TEMPO position: bisection for 120 BPM at FINE 0.5.
    double lo = 0.0;
    double hi = 1.0;
    // Sixty halvings shrink the interval to the limit of a double. The search relies on the tempo
    // rising with the position: the first middle, 0.5, plays below 120 BPM, so lo becomes 0.5, and
    // the next, 0.75, plays above it, so hi becomes 0.75.
    for (int i = 0; i < 60; ++i)
    {
        const double m = (lo + hi) / 2.0;
        if (tempoBpm(m, 0.5) < 120.0)
            lo = m;
        else
            hi = m;
    }
    // The position is narrowed to float before the checks, so the 120 BPM below must survive that
    // rounding.
    const float position = static_cast<float>((lo + hi) / 2.0);
    EXPECT_NEAR(position, 0.62893, 5e-5);
    EXPECT_NEAR(tempoBpm(position, 0.5), 120.0, 1e-4);
}

TEST(Tempo, TrimmedAgreesWithUntrimmedAtMidTrimmer)
{
    for (double t : {0.0, 0.25, 0.6289, 1.0})
        for (double f : {0.0, 0.5, 1.0})
        {
            const double plain = tempoBpm(t, f);
            // The tolerance is relative, 0.03 % of the tempo: 0.09 BPM at 300 BPM.
            EXPECT_NEAR(tempoBpmTrimmed(t, f, 0.5), plain, plain * 0.0003) << t << " " << f;
        }
    // The trimmer moves the whole range.
    EXPECT_NE(tempoBpmTrimmed(1.0, 1.0, 0.0), tempoBpmTrimmed(1.0, 1.0, 1.0));
}

TEST(Schmitt, ThresholdsGiveTheNominalIntClock)
{
    const SchmittThresholds t = schmittThresholds();
    EXPECT_NEAR(t.upper, 2.5756, 1e-4);
    EXPECT_NEAR(t.lower, 2.2244, 1e-4);
    EXPECT_NEAR(t.upper + t.lower, 4.8, 1e-12);
    // The nominal clock (150 kOhm, 86 nF) with these thresholds is 1.9 ms.
    const double period = 0.0129 * std::log((5.0 - t.lower) / (5.0 - t.upper))
                          + 0.00080625 * std::log((t.upper - 0.5625) / (t.lower - 0.5625));
    // The first term is the rise from lower to upper towards 5 V, with 150 kOhm x 86 nF = 12.9 ms
    // as time constant: about 1.745 ms. The second is the fall back towards 0.5625 V, about 0.155
    // ms. The tight tolerance needs the thresholds at full precision, not the four decimals
    // checked above.
    EXPECT_NEAR(period, 0.0019, 1e-12);
}

TEST(KnobQuantity, IntClockAtTp2)
{
    const ClockParts parts;
    EXPECT_NEAR(knobQuantity(KnobIntClock, 0.5, parts), 0.0019, 1e-12);
    EXPECT_NEAR(intClockDischargeTime(0.5, parts), 0.000155, 0.000001);
    // The discharge is only one part of the period, about 0.155 ms of 1.9 ms.
    EXPECT_LT(intClockDischargeTime(0.5, parts), knobQuantity(KnobIntClock, 0.5, parts));
    // The trimmer adds up to 100 kOhm in series with R49: the period falls as it turns.
    EXPECT_GT(knobQuantity(KnobIntClock, 0.0, parts), knobQuantity(KnobIntClock, 1.0, parts));
    // The early parts (150 kOhm, 68 nF alone) run slower.
    EXPECT_GT(knobQuantity(KnobIntClock, 0.5, earlyParts()), 0.0019);
}

TEST(KnobQuantity, TrimmerQuantitiesAtMidPosition)
{
    const ClockParts parts;
    // At 300 BPM with 24 clocks per beat a period is 60 / 7200 s, about 8.33 ms; the tolerance is
    // again 0.03 %.
    EXPECT_NEAR(knobQuantity(KnobTempoClock, 0.5, parts), 60.0 / (300.0 * 24.0), 2.5e-6);
    EXPECT_DOUBLE_EQ(knobQuantity(KnobTempoClock, 0.5, earlyParts()), knobQuantity(KnobTempoClock, 0.5, parts));
    EXPECT_DOUBLE_EQ(knobQuantity(KnobCpOffset, 0.5, parts), 0.5);
    EXPECT_DOUBLE_EQ(knobQuantity(KnobCpOffset, 1.7, parts), 1.0);
    EXPECT_DOUBLE_EQ(knobQuantity(KnobCpOffset, -0.2, parts), 0.0);
    EXPECT_NEAR(knobQuantity(KnobNoiseLevel, 0.5, parts), 0.13, 1e-12);
    // The early circuit's 4.7 kOhm in series with the trimmer: the same level
    // at the middle, less gain towards the top of the trimmer.
    EXPECT_NEAR(knobQuantity(KnobNoiseLevel, 0.5, earlyParts()), 0.13, 1e-12);
    EXPECT_LT(knobQuantity(KnobNoiseLevel, 0.9, earlyParts()), 0.5 * knobQuantity(KnobNoiseLevel, 0.9, parts));
    EXPECT_GT(knobQuantity(KnobNoiseLevel, 0.1, earlyParts()), knobQuantity(KnobNoiseLevel, 0.1, parts));
    EXPECT_NEAR(knobQuantity(KnobCowbell1, 0.5, parts), 362.0, 0.5);
    EXPECT_NEAR(knobQuantity(KnobCowbell2, 0.5, parts), 548.0, 0.5);
    // Kinds run from 0 to 5; a number on either side of them gives 0 instead of failing.
    for (int kind : {-1, 6, 100})
        EXPECT_EQ(knobQuantity(kind, 0.5, parts), 0.0) << kind;
}

TEST(KnobForQuantity, InvertsEveryKind)
{
    for (const ClockParts& parts : {ClockParts{}, earlyParts()})
        for (int kind = 0; kind <= 5; ++kind)
            for (double p : {0.1, 0.37, 0.5, 0.9})
            {
                // Going from position to quantity and back must return the position, also for the
                // INT clock, whose quantity falls as the knob turns up.
                const double q = knobQuantity(kind, p, parts);
                EXPECT_NEAR(knobForQuantity(kind, q, parts), p, 1e-9) << "kind " << kind << " position " << p;
            }
}

TEST(KnobForQuantity, BeyondTheEndsGivesExactEnds)
{
    const ClockParts parts;
    for (int kind : {KnobIntClock, KnobTempoClock, KnobNoiseLevel, KnobCowbell1, KnobCowbell2})
    {
        const double at0 = knobQuantity(kind, 0.0, parts);
        const double at1 = knobQuantity(kind, 1.0, parts);
        // Stepping on by the full span keeps the direction of travel, so this lies past the end
        // for rising and falling quantities alike: ends of 2 and 1 give 0 here and 3 for beyond0.
        const double beyond1 = at1 + (at1 - at0);
        const double beyond0 = at0 - (at1 - at0);
        EXPECT_EQ(knobForQuantity(kind, beyond1, parts), 1.0) << kind;
        EXPECT_EQ(knobForQuantity(kind, at1, parts), 1.0) << kind;
        EXPECT_EQ(knobForQuantity(kind, at0, parts), 0.0) << kind;
        EXPECT_EQ(knobForQuantity(kind, beyond0, parts), 0.0) << kind;
    }
    // This quantity is the position itself, so values outside 0 to 1 can be given directly.
    EXPECT_EQ(knobForQuantity(KnobCpOffset, 1.2, parts), 1.0);
    EXPECT_EQ(knobForQuantity(KnobCpOffset, -3.0, parts), 0.0);
}

TEST(SyncClock, StartDelaysNineMillisecondsThenRestartsThePhase)
{
    SyncClock clock;
    const double dt = 1.0 / 1024.0; // 9 ms is 9.2 of these
    // Free running before the start: the phase moves.
    for (int i = 0; i < 100; ++i)
        clock.tick(dt, 120.0, false);
    // 100 ticks at 48 periods per second make 4.6875 periods; as that is not a whole number, a
    // phase that wraps would not be back at 0.
    EXPECT_GT(clock.phase, 0.0);

    for (int i = 1; i <= 9; ++i)
        EXPECT_FALSE(clock.tick(dt, 120.0, true)) << "tick " << i;
    // Nine ticks last 8.79 ms and the tenth reaches 9.77 ms, so this is the first one past the
    // delay; it returns high with the phase at exactly 0.
    EXPECT_TRUE(clock.tick(dt, 120.0, true));
    EXPECT_EQ(clock.phase, 0.0);
    // One tick advances the phase by 48 / 1024 = 0.046875. The -1 makes the check fail if the
    // output is low.
    EXPECT_DOUBLE_EQ(clock.tick(dt, 120.0, true) ? clock.phase : -1.0, 48.0 * dt);

    // Holding the run state, or stopping, does not delay again.
    SyncClock held = clock;
    held.tick(dt, 120.0, false);
    EXPECT_GT(held.phase, 48.0 * dt);
}

TEST(SyncClock, Counts48PeriodsPerSecondAt120Bpm)
{
    for (double rate : {44100.0, 48000.0, 96000.0})
    {
        SyncClock clock;
        const double dt = 1.0 / rate;
        clock.tick(dt, 120.0, true);
        // The count includes the tick above that started the delay. At 44100 Hz, 396.9 samples
        // round up to 397, and one more makes 398.
        const int delaySamples = static_cast<int>(std::ceil(0.009 * rate)) + 1;
        for (int i = 1; i < delaySamples; ++i)
            clock.tick(dt, 120.0, true);
        // From the restarted phase, count rising edges over ten seconds.
        bool last = true;
        int rising = 0;
        int highSamples = 0;
        const int n = static_cast<int>(10.0 * rate);
        for (int i = 0; i < n; ++i)
        {
            const bool level = clock.tick(dt, 120.0, true);
            // The restarted phase begins high, so last starts as true and that first high stretch
            // is not counted as an edge.
            rising += level && !last;
            highSamples += level;
            last = level;
        }
        EXPECT_NEAR(rising, 480, 1) << rate;
        // High and low each take half a period; the tolerance allows one sample of rounding for
        // each of the 480 periods.
        EXPECT_NEAR(highSamples, n / 2, 480) << rate;
    }
}

} // namespace
} // namespace vo808
