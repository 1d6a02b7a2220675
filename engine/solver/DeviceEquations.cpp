/*
 * Prepares the diode and bipolar constants once, so that evaluation multiplies instead of
 * dividing, and maps device kinds to their sign and port count.
 */
#include "engine/solver/DeviceEquations.h"

namespace vo808::circuit {

DiodeParameters makeDiodeParameters(const Model& model)
{
    // With n = 1 the factor is 1 / 0.025864186, about 38.66 per volt.
    return {model.is, 1 / (model.n * thermalVoltage)};
}

BjtParameters makeBjtParameters(const Model& model)
{
    BjtParameters b{};
    b.polarity = devicePolarity(model.kind);
    b.is = model.is;
    b.invNfVt = 1 / (model.nf * thermalVoltage);
    b.invNrVt = 1 / (model.nr * thermalVoltage);
    b.invNeVt = 1 / (model.ne * thermalVoltage);
    b.invNcVt = 1 / (model.nc * thermalVoltage);
    b.ise = model.ise;
    b.isc = model.isc;
    // Only a positive Early voltage models the effect.
    b.invVaf = model.vaf > 0 ? 1 / model.vaf : 0.0;
    b.invBf = 1 / model.bf;
    b.invBr = 1 / model.br;
    return b;
}

double devicePolarity(std::int32_t kind)
{
    // The sign multiplies both port voltages and currents, so it cancels in the Jacobian.
    return kind == Pnp || kind == Pjf ? -1.0 : 1.0;
}

int devicePortCount(std::int32_t kind)
{
    switch (kind)
    {
        case Diode:
        case SlewLimiter: return 1;
        case Ota:
        case Comparator: return 3;
        // Bipolar transistors, JFETs and the output limiter, but also any unlisted kind.
        default: return 2;
    }
}

} // namespace vo808::circuit
