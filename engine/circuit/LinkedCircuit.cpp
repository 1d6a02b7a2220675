#include "engine/circuit/LinkedCircuit.h"

#include <algorithm>
#include <string_view>

namespace vo808::circuit {

void LinkedCircuit::bindNodes(const std::function<std::int32_t(const std::string&)>& slotOf)
{
    boundInputs.clear();
    boundOutputs.clear();
    watchedNodes.clear();
    boardOutputFlags.clear();
    probes.clear();
    wakeReference.clear();

    const Netlist& netlist = topology.netlist;
    for (std::size_t i = 0; i < netlist.inputs.size(); ++i)
    {
        const std::string& name = netlist.inputs[i];
        const std::int32_t slot = slotOf(name);
        boundInputs.push_back({static_cast<std::int32_t>(i), slot});
        if (!name.empty() && name.front() == '@')
            watchedNodes.push_back(slot);
    }
    for (std::size_t j = 0; j < netlist.outputs.size(); ++j)
    {
        const std::string& name = netlist.outputs[j].name;
        boundOutputs.push_back({static_cast<std::int32_t>(j), slotOf(name)});
        boardOutputFlags.push_back(!name.empty() && name.front() == '@');
    }
    indexControls();

    // The quiet books of the tick take these sizes on first use; reserved here so
    // that rendering never allocates them.
    wakeReference.reserve(watchedNodes.size());
    quiet.bind(boardOutputFlags, boundOutputs.size(), static_cast<std::size_t>(topology.capacitorCount));

    wake();
    tickCount = 0;
}

void LinkedCircuit::indexControls()
{
    controls.clear();
    for (std::size_t c = 0; c < topology.netlist.controls.size(); ++c)
        controls[topology.netlist.controls[c]] = static_cast<std::int32_t>(c);
}

bool LinkedCircuit::setControl(const char* name, double value)
{
    const auto found = controls.find(std::string_view(name));
    if (found == controls.end())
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
    quiet.setSleepDebug(switches.sleepDebug);
}

} // namespace vo808::circuit
