#include "engine/voices/CircuitSet.h"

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
    if (switched >= 0 && maracas)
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

void CircuitSet::resizeBlock(int internalSamples)
{
    const std::size_t length = static_cast<std::size_t>(std::max(internalSamples, 0));
    const std::size_t g = static_cast<std::size_t>(group);
    const std::size_t sharedSize = length * sharedSlots.size();
    const std::size_t groupSize = length * g * sharedGroupSlots.size();
    const std::size_t outSize = length * g;

    // The pipeline's copies of the node table follow the table's size, which only a
    // build changes.
    if (blockStartNodes.size() != nodes.size())
        blockStartNodes.assign(nodes.size(), 0.0);
    if (mixNodes.size() != nodes.size())
        mixNodes.assign(nodes.size(), 0.0);

    bool enough = sharedHistory.size() >= sharedSize && sharedGroupHistory.size() >= groupSize
                  && edgeFlags.size() >= length && eventFlags.size() >= length && lineFlags.size() >= length;
    for (const std::vector<std::uint8_t>& flags : rowAwake)
        enough = enough && flags.size() >= length;
    for (const std::vector<double>& out : voiceOut)
        enough = enough && out.size() >= outSize;
    for (const std::vector<double>& mixIn : busMixIn)
        enough = enough && mixIn.size() >= outSize;
    for (const std::vector<double>& busLevel : busLevels)
        enough = enough && busLevel.size() >= length;
    if (!enough)
    {
        sharedHistory.assign(sharedSize, 0.0);
        sharedGroupHistory.assign(groupSize, 0.0);
        edgeFlags.assign(length, 0);
        eventFlags.assign(length, 0);
        lineFlags.assign(length, 0);
        for (std::vector<std::uint8_t>& flags : rowAwake)
            flags.assign(length, 0);
        for (std::vector<double>& out : voiceOut)
            out.assign(outSize, 0.0);
        for (std::vector<double>& mixIn : busMixIn)
            mixIn.assign(outSize, 0.0);
        for (std::vector<double>& busLevel : busLevels)
            busLevel.assign(length, 0.0);
    }

    // The longest stretch the buffers hold as they are now: a rebuild may have
    // changed the group or the number of shared lines since they were sized.
    std::size_t capacity = std::min({edgeFlags.size(), eventFlags.size(), lineFlags.size()});
    for (const std::vector<std::uint8_t>& flags : rowAwake)
        capacity = std::min(capacity, flags.size());
    for (const std::vector<double>& out : voiceOut)
        capacity = std::min(capacity, out.size() / g);
    for (const std::vector<double>& mixIn : busMixIn)
        capacity = std::min(capacity, mixIn.size() / g);
    for (const std::vector<double>& busLevel : busLevels)
        capacity = std::min(capacity, busLevel.size());
    if (!sharedSlots.empty())
        capacity = std::min(capacity, sharedHistory.size() / sharedSlots.size());
    if (!sharedGroupSlots.empty())
        capacity = std::min(capacity, sharedGroupHistory.size() / (g * sharedGroupSlots.size()));
    blockCapacity = static_cast<int>(capacity);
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
