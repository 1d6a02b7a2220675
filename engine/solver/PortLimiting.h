#pragma once

// How far one Newton update may move a port voltage. Every port has a limiting
// kind (LimitKind, set by circuit assembly from the port's device):
//   Free      no limit;
//   KeepSign  a positive voltage may not jump below zero (comparator outputs);
//   Clamp     the scaled voltage x = v * scale is kept within +-4 when it starts
//             inside, and may not cross zero beyond it (op-amp internal nodes and
//             slew stages, whose scale is held in portLimit);
//   Junction  the pn-junction limiting of SPICE, which shortens large forward steps
//             logarithmically beyond the critical voltage.
// The time step applies the junction rule to its predicted port voltages too.

#include "engine/circuit/Circuit.h"

#include <cmath>
#include <cstdint>

namespace vo808::circuit {

// The junction rule for a step delta from old, in the junction's own orientation
// (polarity -1 for p-type devices). vt is the emission coefficient times the
// thermal voltage, criticalVolts the critical voltage of the junction.
inline double limitJunction(double old, double delta, double vt, double criticalVolts, double polarity)
{
    const double a = polarity * old;
    const double c = polarity * delta + a;
    double r = c;
    if (c < -1 && a > 0.5 * criticalVolts)
    {
        // A swing from well forward to beyond -1 V stops at -1 V.
        r = -1;
    }
    else if (c > criticalVolts && std::fabs(c - a) > 2 * vt)
    {
        if (a > 0)
        {
            const double g = (c - a) / vt + 1;
            r = g > 0 ? a + vt * std::log(g) : criticalVolts;
        }
        else
        {
            r = vt * std::log(c / vt);
        }
    }
    return polarity * r;
}

inline double limitKeepSign(double old, double delta)
{
    const double next = old + delta;
    return old > 0 && next < 0 ? 0.1 * old : next;
}

inline double limitClamp(double old, double delta, double scale)
{
    static constexpr double bounds[2] = {-4.0, 4.0};
    const double x = (old + delta) * scale;
    if (std::fabs(x) > 4)
    {
        const double from = old * scale;
        if (std::fabs(from) < 4)
            return bounds[x > 0] / scale;
        return from * x < 0 ? 0.0 : x / scale;
    }
    return x / scale;
}

// One port's limited update by its kind.
inline double limitPortStep(std::uint8_t kind, double old, double delta, double vt, double limit, double polarity)
{
    switch (kind)
    {
        case KeepSign: return limitKeepSign(old, delta);
        case Clamp: return limitClamp(old, delta, limit);
        case Junction: return limitJunction(old, delta, vt, limit, polarity);
        default: return old + delta;
    }
}

} // namespace vo808::circuit
