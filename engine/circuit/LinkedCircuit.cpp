#include "engine/circuit/LinkedCircuit.h"

#include <algorithm>
#include <string_view>

namespace vo808::circuit {

bool LinkedCircuit::setControl(const char* name, double value)
{
    const auto found = controlIndex.find(std::string_view(name));
    if (found == controlIndex.end())
        return false;
    const int control = found->second;
    if (control < 0 || static_cast<std::size_t>(control) >= settings.controlValues.size())
        return false;
    if (value == settings.controlValues[static_cast<std::size_t>(control)])
        return false;
    setControlValue(control, value);
    wake();
    return true;
}

// The same as restoring a snapshot of zero capacitor voltages and currents, zero
// port voltages and no inputs, done in place: reset runs on the audio thread when
// the power comes on, and must not allocate a snapshot there.
void LinkedCircuit::reset()
{
    dropCachedSolution();
    const auto zeroIfShaped = [](std::vector<double>& values, std::int32_t count) {
        if (values.size() == static_cast<std::size_t>(count))
            std::fill(values.begin(), values.end(), 0.0);
    };
    zeroIfShaped(state.capacitorVoltages, topology.capacitorCount);
    zeroIfShaped(state.capacitorCurrents, topology.capacitorCount);
    zeroIfShaped(state.portVoltages, topology.portCount);
    for (Discretisation& record : discretisations)
        record.activeFactorised = false;
    wake();
}

void LinkedCircuit::useSwitches(const EngineSwitches& switches) noexcept
{
    setSolverOptions(switches.solver);
    state.tolerance = switches.newtonTolerance;
    profile = switches.profile;
    sleepDebug = switches.sleepDebug;
}

} // namespace vo808::circuit
