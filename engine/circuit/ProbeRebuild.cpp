// LinkedCircuit::rebuildWithProbes: a probed node becomes an output of its circuit.
// The circuit is reloaded from its own netlist copy with the probe outputs edited at
// the end, and goes on from the very state it had: same elements and nodes, same
// settings and controls, same solver switches and Newton tolerance, same solution,
// same links.

#include "engine/circuit/LinkedCircuit.h"
#include "engine/circuit/ProbeTarget.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace vo808::circuit {

namespace {

bool isProbeOutput(const Output& output)
{
    return output.name.compare(0, 6, "#probe") == 0;
}

} // namespace

void LinkedCircuit::rebuildWithProbes(const ProbeTarget& channel0, const ProbeTarget& channel1)
{
    // The nodes the two channels ask of this circuit, channel 0 first.
    std::array<std::int32_t, 2> wanted{};
    std::size_t wantedCount = 0;
    for (const ProbeTarget* target : {&channel0, &channel1})
        if (target->circuit == this)
            wanted[wantedCount++] = target->node;

    // Unchanged probes: nothing at all happens.
    if (std::equal(probes.begin(), probes.end(), wanted.begin(), wanted.begin() + wantedCount))
        return;

    // The netlist without the previous probe outputs. Only trailing probe
    // outputs are taken away, so a probe list that no longer matches the netlist
    // (a circuit loaded again without its list being emptied) never costs the
    // circuit one of its own outputs.
    Netlist amended = topology.netlist;
    for (std::size_t previous = probes.size();
         previous > 0 && !amended.outputs.empty() && isProbeOutput(amended.outputs.back()); --previous)
        amended.outputs.pop_back();

    // One output per probe, measured against ground.
    for (std::size_t j = 0; j < wantedCount; ++j)
    {
        Output probe;
        probe.name = "#probe" + std::to_string(j);
        probe.node = wanted[j];
        probe.refNode = 0;
        amended.outputs.push_back(std::move(probe));
    }

    // The netlist copy is already assembled: reloading it as such keeps the
    // series resistors, their nodes and the ground ties exactly as they are. The
    // pole rule comes first because loading reads it.
    Circuit rebuilt;
    rebuilt.setPoleTrapezoidal(settings.poleTrapezoidal);
    rebuilt.loadAssembled(amended);

    // Name, rate, the solver's switches and the control values in use. A fresh
    // circuit takes the process's switches; this one may have been given others.
    rebuilt.setName(topology.name);
    rebuilt.setSampleRate(settings.sampleRate);
    rebuilt.setSolverOptions(solverOptions());
    for (std::size_t k = 0; k < rebuilt.circuitSettings().controlValues.size() && k < settings.controlValues.size();
         ++k)
        rebuilt.setControlValue(static_cast<int>(k), settings.controlValues[k]);

    // The solution carries over whole: probe outputs add no capacitor, port or input.
    rebuilt.restoreState(saveState());

    std::vector<std::int32_t> newProbeNodes(wanted.begin(), wanted.begin() + wantedCount);

    // Nothing below can fail, so a failure above leaves the record as it was.
    const double tolerance = state.tolerance;
    static_cast<Circuit&>(*this) = std::move(rebuilt);
    state.tolerance = tolerance;
    probes = std::move(newProbeNodes);
}

} // namespace vo808::circuit
