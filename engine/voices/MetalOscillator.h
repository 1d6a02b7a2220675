#pragma once

// One square wave of the metallic source, band-limited with a polynomial
// correction at both edges so that the group-rate circuits downstream are not fed
// aliased steps.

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
        phase += d;
        if (phase >= 1.0)
            phase -= 1.0;
        return value;
    }
};

} // namespace vo808
