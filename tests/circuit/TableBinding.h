#pragma once

// Binds loaded circuits to a shared node-voltage table the way the voice engine
// does: every input and output name gets one slot of the set, so an output "@t" of
// one part and the input "@t" of another meet there; the "@" inputs are the wake
// nodes and the "@" outputs the board outputs.

#include "engine/circuit/LinkedCircuit.h"
#include "engine/circuit/Netlist.h"
#include "engine/voices/CircuitSet.h"

#include <string>

namespace circuit_test {

inline void bindToTable(vo808::circuit::LinkedCircuit& circuit, vo808::CircuitSet& set)
{
    const vo808::circuit::Netlist& netlist = circuit.netlist;
    circuit.inputLinks.clear();
    circuit.outputLinks.clear();
    circuit.wakeNodes.clear();
    circuit.boardOutputs.clear();
    circuit.quietMask.clear();
    circuit.controlIndex.clear();
    for (std::size_t i = 0; i < netlist.inputs.size(); ++i)
    {
        const int slot = set.slotFor(netlist.inputs[i]);
        circuit.inputLinks.push_back({static_cast<std::int32_t>(i), slot});
        if (netlist.inputs[i].front() == '@')
            circuit.wakeNodes.push_back(slot);
    }
    for (std::size_t k = 0; k < netlist.outputs.size(); ++k)
    {
        const std::string& name = netlist.outputs[k].name;
        circuit.outputLinks.push_back({static_cast<std::int32_t>(k), set.slotFor(name)});
        circuit.boardOutputs.push_back(name.front() == '@');
        circuit.quietMask.push_back(name.front() == '@');
    }
    for (std::size_t c = 0; c < netlist.controls.size(); ++c)
        circuit.controlIndex[netlist.controls[c]] = static_cast<std::int32_t>(c);
    circuit.quietThreshold = 1e-5;
    circuit.awake = true;
    circuit.quietSamples = 0;
    circuit.tickCount = 0;
    circuit.probeNodes.clear();
}

inline vo808::circuit::LinkedCircuit loadBound(const std::string& text, vo808::CircuitSet& set)
{
    vo808::circuit::LinkedCircuit circuit;
    circuit.load(vo808::circuit::parseNetlist(text, {}));
    bindToTable(circuit, set);
    return circuit;
}

} // namespace circuit_test
