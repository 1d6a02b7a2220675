// Circuit::evalDevices: the device equations of every device of the circuit at one
// vector of port voltages. Transistors and diodes, the bulk of the devices, run from
// their own flat lists with every reciprocal ready, all their junctions at once in
// vector lanes (WideDevices.h); the op-amps' output stages and slew limits from
// flat lists of their own; the remaining kinds are dispatched by their model's kind.

#include "engine/circuit/Circuit.h"
#include "engine/solver/DeviceEquations.h"
#include "engine/solver/WideDevices.h"

namespace vo808::circuit {

void Circuit::evalDevices(const double* v, double* i, double* jacobian)
{
    const int n = topology.portCount;
    evalJunctionDevices(topology.bjts, topology.diodes, topology.junctions, scratch.junctionValues, n, v, i, jacobian);
    for (const OutputLimiterDevice& limiter : topology.outputLimiters)
    {
        const int p = limiter.firstPort;
        evalOutputLimiter(limiter, v + p, i + p, jacobian + static_cast<long>(p) * n + p, n);
    }
    for (const SlewLimiterDevice& limiter : topology.slewLimiters)
    {
        const int p = limiter.port;
        evalSlewLimiter(limiter, v + p, i + p, jacobian + static_cast<long>(p) * n + p);
    }
    for (const std::int32_t index : topology.otherDevices)
    {
        const Device& device = topology.devices[static_cast<std::size_t>(index)];
        const int p = device.firstPort;
        evalModelDevice(*device.model, device.polarity, state.softening, v + p, i + p,
                        jacobian + static_cast<long>(p) * n + p, n);
    }
}

} // namespace vo808::circuit
