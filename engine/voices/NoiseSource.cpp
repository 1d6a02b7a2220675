#include "engine/voices/NoiseSource.h"

#include <algorithm>
#include <cmath>

namespace vo808 {

double NoiseSource::uniform(std::uint64_t bits)
{
    // 53 bits give a double in [0, 1) exactly; 2x - 1 is exact too.
    return 2.0 * (static_cast<double>(bits >> 11) * 0x1p-53) - 1.0;
}

double NoiseSource::draw()
{
    if (holding)
    {
        holding = false;
        return held;
    }
    double u = 0.0;
    double v = 0.0;
    double s = 0.0;
    for (;;)
    {
        const std::uint64_t a = rng();
        const std::uint64_t b = rng();
        u = uniform(a);
        v = uniform(b);
        if (u == 0.0 || v == 0.0)
            continue;
        s = u * u + v * v;
        if (s < 1.0)
            break;
    }

    double logS = 0.0;
    if (s <= 1e-4)
    {
        // Near the centre, take the logarithm of a pair scaled up by a power of two
        // (exact) and add back 2e ln 2, instead of that of the tiny sum.
        const int e = std::ilogb(std::max(std::fabs(u), std::fabs(v)));
        const double us = std::ldexp(u, -e);
        const double vs = std::ldexp(v, -e);
        const double scaledS = us * us + vs * vs;
        logS = e * 1.3862943611198906 + std::log(scaledS);
    }
    else
    {
        logS = std::log(s);
    }
    const double f = std::sqrt(-2.0 * logS / s);
    held = v * f;
    holding = true;
    return u * f;
}

} // namespace vo808
