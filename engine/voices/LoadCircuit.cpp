#include "engine/voices/LoadCircuit.h"

#include "engine/circuit/Netlist.h"
#include "engine/voices/NetlistRegistry.h"
#include "engine/voices/NodeTable.h"

namespace vo808 {

void loadCircuit(circuit::LinkedCircuit& circuit, std::string_view models, std::string_view text,
                 std::optional<std::string_view> prefix, NodeTable& nodes,
                 const std::map<std::string, double>& overrides, const EngineSwitches& switches)
{
    std::string full;
    full.reserve(models.size() + 1 + text.size());
    full.append(models);
    full.push_back('\n');
    full.append(text);
    {
        const circuit::Netlist netlist = circuit::parseNetlist(full, overrides);
        circuit.load(netlist);
    }

    circuit.setName(nextCircuitName(prefix));
    bindCircuit(circuit, prefix, nodes);
    circuit.useSwitches(switches);
}

void bindCircuit(circuit::LinkedCircuit& circuit, std::optional<std::string_view> prefix, NodeTable& nodes)
{
    circuit.inputLinks.clear();
    circuit.outputLinks.clear();
    circuit.wakeNodes.clear();
    circuit.boardOutputs.clear();
    circuit.quietMask.clear();
    circuit.probeNodes.clear();
    circuit.wakeReference.clear();
    circuit.outputReference.clear();
    circuit.capacitorReference.clear();
    circuit.capacitorCheckpoint.clear();
    circuit.capacitorTrend.clear();

    const circuit::Netlist& netlist = circuit.circuitTopology().netlist;
    for (std::size_t i = 0; i < netlist.inputs.size(); ++i)
    {
        const std::string& name = netlist.inputs[i];
        const int slot = nodes.slotFor(globalNodeName(name, prefix));
        circuit.inputLinks.push_back({static_cast<std::int32_t>(i), slot});
        if (!name.empty() && name.front() == '@')
            circuit.wakeNodes.push_back(slot);
    }
    for (std::size_t j = 0; j < netlist.outputs.size(); ++j)
    {
        const std::string& name = netlist.outputs[j].name;
        circuit.outputLinks.push_back({static_cast<std::int32_t>(j), nodes.slotFor(globalNodeName(name, prefix))});
        circuit.boardOutputs.push_back(!name.empty() && name.front() == '@');
    }
    circuit.quietMask = circuit.boardOutputs;

    circuit.controlIndex.clear();
    for (std::size_t c = 0; c < netlist.controls.size(); ++c)
        circuit.controlIndex[netlist.controls[c]] = static_cast<std::int32_t>(c);

    // The quiet books of the tick take these sizes on first use; reserved here so
    // that rendering never allocates them.
    circuit.wakeReference.reserve(circuit.wakeNodes.size());
    circuit.outputReference.reserve(circuit.outputLinks.size());
    circuit.capacitorReference.reserve(static_cast<std::size_t>(circuit.circuitTopology().capacitorCount));
    circuit.capacitorCheckpoint.reserve(static_cast<std::size_t>(circuit.circuitTopology().capacitorCount));
    circuit.capacitorTrend.reserve(static_cast<std::size_t>(circuit.circuitTopology().capacitorCount));

    circuit.quietThreshold = circuit::quietOutputVolts;
    circuit.wake();
    circuit.tickCount = 0;
}

} // namespace vo808
