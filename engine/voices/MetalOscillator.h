#pragma once

// One square wave of the metallic source, band-limited with a polynomial
// correction at both edges so that the group-rate circuits downstream are not fed
// aliased steps.
//
// The phase is not a running sum of increments: it is worked out from an anchor
// phase and the number of steps taken since, anchor + steps x increment (whole
// cycles dropped), the anchor moving on every 2^16 steps so that the product
// stays exact to a few parts in 10^13 of a cycle. An oscillator can so be moved on
// by any number of steps at once (advance) with exactly the phase that as many
// calls of next would give: the voice engine skips the metallic source while every
// voice sleeps.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vo808 {

struct MetalOscillator
{
    double phase = 0.0;     // cycles, 0 to 1
    double increment = 0.0; // cycles per group-rate step
    double duty = 0.5;      // fraction of the cycle the wave is high
    double amplitude = 4.7; // volts

    // The value for the present step, then one step on.
    double next() noexcept
    {
        const double d = increment;
        // The correction around an edge at phase 0 of x: it rounds the step over one
        // increment on either side.
        const auto correction = [d](double x) {
            if (x < d)
            {
                const double u = x / d;
                return 2.0 * u - u * u - 1.0;
            }
            if (x > 1.0 - d)
            {
                const double u = (x - 1.0) / d;
                return u * u + 2.0 * u + 1.0;
            }
            return 0.0;
        };
        const double naive = phase < duty ? 1.0 : 0.0;
        double fall = phase - duty;
        if (fall < 0.0)
            fall += 1.0;
        const double value = amplitude * (naive + 0.5 * correction(phase) - 0.5 * correction(fall));
        advance(1);
        return value;
    }

    // Moves the phase on by steps, as that many calls of next would.
    void advance(std::uint64_t steps) noexcept
    {
        if (increment != anchorIncrement)
            restart(phase); // a new frequency runs from the phase reached
        while (steps > 0)
        {
            const std::uint64_t taken = std::min(steps, anchorPeriod - stepsSinceAnchor);
            stepsSinceAnchor += taken;
            steps -= taken;
            if (stepsSinceAnchor == anchorPeriod)
            {
                anchor = wrapped(anchor + static_cast<double>(anchorPeriod) * increment);
                stepsSinceAnchor = 0;
            }
        }
        phase = wrapped(anchor + static_cast<double>(stepsSinceAnchor) * increment);
    }

    // Starts the wave anew at a phase (cycles, 0 to 1).
    void restart(double at) noexcept
    {
        phase = at;
        anchor = at;
        anchorIncrement = increment;
        stepsSinceAnchor = 0;
    }

    static constexpr std::uint64_t anchorPeriod = 1u << 16;
    double anchor = 0.0;
    double anchorIncrement = 0.0;
    std::uint64_t stepsSinceAnchor = 0;

private:
    static double wrapped(double cycles) noexcept { return cycles - std::floor(cycles); }
};

} // namespace vo808
