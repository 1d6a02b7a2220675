/*
 * Turns knob and trimmer positions into tempos, periods, frequencies and levels, clamping each
 * position to 0 to 1 first. The INT clock formulas also need two switching voltages, which are
 * solved by bisection on first use and then shared by the period and the discharge time, so the
 * two agree. knobForQuantity works backwards by evaluating knobQuantity at trial positions, so a
 * changed formula carries into the inverse as long as it keeps running in one direction.
 */
#include "machine/core/TempoClock.h"

#include <algorithm>
#include <cmath>

namespace vo808 {

namespace {

double clampPosition(double position)
{
    // NaN falls through both comparisons; treat it as the bottom end.
    if (!(position >= 0.0))
        return 0.0;
    return position > 1.0 ? 1.0 : position;
}

// The thresholds never change once solved; the function-local static gives the
// thread-safe one-time initialisation that the audio and message threads share.
const SchmittThresholds& sharedThresholds()
{
    static const SchmittThresholds thresholds = schmittThresholds();
    return thresholds;
}

struct IntClockRc
{
    double r;           // charge resistance, ohms
    double c;           // timing capacitance, farads
    double rDischarge;  // r in parallel with the 10 kOhm discharge path
    double diodeOffset; // volts the discharge settles toward
};

// Resistance falls as the position rises. With the default parts, position 0.5 gives 150 kOhm,
// 9375 ohms in discharge and an offset of 0.5625 V, the values written out in schmittThresholds.
IntClockRc intClockRc(double position, const ClockParts& parts)
{
    const double q = 1.0 - clampPosition(position);
    const double r = 100000.0 * q + parts.intR;
    return {r, parts.intC1 + parts.intC2, r * 10000.0 / (10000.0 + r), 0.6 * r / (10000.0 + r)};
}

// The RC decay from upper to lower. The lower level must stay above diodeOffset, which is under
// 0.6 V for a positive r, or the logarithm has no finite value.
double dischargeTime(const IntClockRc& rc, const SchmittThresholds& t)
{
    return rc.rDischarge * rc.c * std::log((t.upper - rc.diodeOffset) / (t.lower - rc.diodeOffset));
}

double cowbellFrequency(double q, double r, double c)
{
    return 1.0 / ((220000.0 * q + r) * 0.4831160423382306 * c);
}

} // namespace

double tempoBpm(double tempo, double fine)
{
    const double t = clampPosition(tempo);
    const double f = clampPosition(fine);
    // The t(1 - t) term vanishes at both ends of the knob and peaks midway, at 2500 ohms before
    // the halving.
    const double a = 0.5 * (100000.0 + 10000.0 * t * (1.0 - t));
    const double b = 560000.0 + 50000.0 * f * (1.0 - f);
    const double v = (5.0 * t / a + 5.0 * f / b - 15.0 / 47000.0)
                     / (1.0 / a + 1.0 / 560.0 + 1.0 / b + 1.0 / 222500.0 + 1.0 / 47000.0);
    // The tempo grows e-fold for every 25.7 mV of v. The constant cancels v with both knobs full,
    // which gives 300 BPM; both at 0 give about 30.
    return 300.0 * std::exp((v + 0.11466955365086338) / 0.0257);
}

double tempoBpmTrimmed(double tempo, double fine, double trimmer)
{
    const double t = clampPosition(tempo);
    const double f = clampPosition(fine);
    const double q = 1.0 - clampPosition(trimmer);
    const double a = 0.5 * (100000.0 + 10000.0 * t * (1.0 - t));
    const double b = 560000.0 + 50000.0 * f * (1.0 - f);
    const double c = 220000.0 + 10000.0 * q * (1.0 - q);
    const double v = (5.0 * t / a + 5.0 * f / b - 15.0 * q / c - 15.0 / 47000.0)
                     / (1.0 / a + 1.0 / b + 1.0 / 560.0 + 1.0 / c + 1.0 / 47000.0);
    // The trimmer branch pulls v lower, so the constant is larger than in tempoBpm: trimmer 0.5
    // with both knobs full gives 300 BPM again.
    return 300.0 * std::exp((v + 0.13305628729653213) / 0.0257);
}

SchmittThresholds schmittThresholds()
{
    // The nominal INT clock (R 150 kOhm, C 86 nF) fixes the hysteresis: bisect
    // its width around 2.4 V until the period is 1.9 ms.
    double lo = 0.01;
    double hi = 2.0;
    for (int i = 0; i < 100; ++i)
    {
        const double mid = (lo + hi) / 2.0;
        const double vH = 2.4 + mid / 2.0;
        const double vL = 2.4 - mid / 2.0;
        const double period =
            0.0129 * std::log((5.0 - vL) / (5.0 - vH)) + 0.00080625 * std::log((vH - 0.5625) / (vL - 0.5625));
        // A wider hysteresis takes longer to cross, so a period that is too short raises the lower
        // bound.
        if (period < 0.0019)
            lo = mid;
        else
            hi = mid;
    }
    // Half of the solved width, hence the 4; the levels land near 2.58 V and 2.22 V.
    const double h = (lo + hi) / 4.0;
    return {2.4 + h, 2.4 - h};
}

double intClockDischargeTime(double position, const ClockParts& parts)
{
    return dischargeTime(intClockRc(position, parts), sharedThresholds());
}

double knobQuantity(int kind, double position, const ClockParts& parts)
{
    const double p = clampPosition(position);
    const double q = 1.0 - p;
    switch (kind)
    {
        case KnobIntClock:
        {
            const SchmittThresholds& t = sharedThresholds();
            const IntClockRc rc = intClockRc(p, parts);
            // Charge through R toward 5 V, then discharge through R parallel 10 kOhm.
            return rc.r * rc.c * std::log((5.0 - t.lower) / (5.0 - t.upper)) + dischargeTime(rc, t);
        }
        case KnobTempoClock: return 60.0 / (24.0 * tempoBpmTrimmed(1.0, 1.0, p));
        case KnobCpOffset: return p;
        case KnobNoiseLevel:
        {
            // The floor keeps r above zero at position 1, and so the level is flat from 0.99 up.
            const double r = std::max(22000.0 * q, 220.0);
            const double e = parts.earlyNoise ? 4700.0 : 0.0;
            return 0.13 * (1.0 + 1000000.0 / (r + e)) / (1.0 + 1000000.0 / (11000.0 + e));
        }
        case KnobCowbell1: return cowbellFrequency(q, parts.cowbellR1, parts.cowbellC1);
        case KnobCowbell2: return cowbellFrequency(q, parts.cowbellR2, parts.cowbellC2);
        default: return 0.0;
    }
}

double knobForQuantity(int kind, double quantity, const ClockParts& parts)
{
    if (kind == KnobCpOffset)
        return clampPosition(quantity);
    const double a = knobQuantity(kind, 0.0, parts);
    const double b = knobQuantity(kind, 1.0, parts);
    const bool rising = b > a;
    if (rising)
    {
        if (quantity <= a)
            return 0.0;
        if (quantity >= b)
            return 1.0;
    }
    else
    {
        if (quantity >= a)
            return 0.0;
        if (quantity <= b)
            return 1.0;
    }
    double lo = 0.0;
    double hi = 1.0;
    for (int i = 0; i < 60; ++i)
    {
        const double mid = (lo + hi) / 2.0;
        const double v = knobQuantity(kind, mid, parts);
        // Keeps the half holding the target for either direction. The INT period falls with
        // position: asked for 1.5 ms, the first trial at 0.5 gives 1.9 ms, so lo moves up to 0.5.
        if ((v >= quantity) != (a < b))
            lo = mid;
        else
            hi = mid;
    }
    return (lo + hi) / 2.0;
}

} // namespace vo808
