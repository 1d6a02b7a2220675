#include "engine/voices/CircuitSet.h"

#include "engine/voices/VoiceEngine.h"

#include <algorithm>
#include <cmath>

namespace vo808 {

int CircuitSet::slotFor(const std::string& name)
{
    const auto [entry, added] = nodeMap.try_emplace(name, static_cast<int>(nodes.size()));
    if (added)
        nodes.push_back(0.0);
    return entry->second;
}

circuit::LinkedCircuit& CircuitSet::shared(SharedCircuit which)
{
    switch (which)
    {
        case AccentCircuit: return accent;
        case MtrigCircuit: return mtrig;
        case NoiseCircuit: return noise;
        case MetalCircuit: return metal;
        default: return mix;
    }
}

int CircuitSet::rowRecord(int row) const
{
    const int switched = voiceRouting.switchedRowRecord[static_cast<std::size_t>(row)];
    if (switched >= 0 && engine != nullptr && engine->panel.ma)
        return switched;
    return voiceRouting.rowRecord[static_cast<std::size_t>(row)];
}

void CircuitSet::tickShared(SharedCircuit which, double* table, int quietLimit) noexcept
{
    if (sharedSilenced[which])
        return;
    circuit::LinkedCircuit& circuit = shared(which);
    circuit.tick(table, quietLimit);
    bool finite = true;
    for (const circuit::OutputLink& link : circuit.outputLinks)
        finite = finite && std::isfinite(circuit.state.outputs[static_cast<std::size_t>(link.output)]);
    if (circuit.state.stepFault || !finite)
    {
        reportSilencedCircuit(circuit.topology.name.c_str(), circuit.state.stepFault
                                                                 ? "a sample could not be solved"
                                                                 : "its output is no finite number");
        circuit.state.stepFault = false;
        sharedSilenced[which] = true;
        circuit.awake = false;
        std::fill(circuit.state.outputs.begin(), circuit.state.outputs.end(), 0.0);
        for (const circuit::OutputLink& link : circuit.outputLinks)
            table[link.node] = 0.0;
    }
}

void CircuitSet::resizeScope(int entries)
{
    const std::size_t size = static_cast<std::size_t>(std::max(entries, 0));
    if (bitsCapture.size() >= size)
        return;
    bitsCapture.resize(size, 0);
    scope[0].resize(size, 0.0f);
    scope[1].resize(size, 0.0f);
}

} // namespace vo808
