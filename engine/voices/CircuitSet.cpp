#include "engine/voices/CircuitSet.h"

#include "engine/voices/VoiceEngine.h"

#include <algorithm>
#include <cmath>

namespace vo808 {

namespace {

// Voice records of rows 0 to 9: cy, hats, cp, bd, cb, rs, sd, lt, mt, ht. The
// costly metallic voices come first so that the pool starts them early.
constexpr int rowRecords[CircuitSet::rowCount] = {8, 9, 6, 0, 7, 5, 1, 2, 3, 4};

} // namespace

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
    case AccentCircuit:
        return accent;
    case MtrigCircuit:
        return mtrig;
    case NoiseCircuit:
        return noise;
    case MetalCircuit:
        return metal;
    default:
        return mix;
    }
}

int CircuitSet::rowRecord(int row) const
{
    if (row == 2 && engine != nullptr && engine->panel.ma)
        return 11;
    return rowRecords[row];
}

int CircuitSet::busOfRecord(int record)
{
    return record == 11 ? 6 : record;
}

std::uint16_t CircuitSet::bitsOfRecord(int record)
{
    switch (record)
    {
    case 9:
        return (1u << 9) | (1u << 10);
    case 10:
        return 0;
    case 11:
        return 1u << 6;
    default:
        return static_cast<std::uint16_t>(1u << record);
    }
}

bool CircuitSet::groupRateRecord(int record)
{
    return record == 1 || record >= 6;
}

void CircuitSet::tickShared(SharedCircuit which, double* table, int quietLimit) noexcept
{
    if (sharedSilenced[which])
        return;
    circuit::LinkedCircuit& circuit = shared(which);
    circuit.tick(table, quietLimit);
    bool finite = true;
    for (const circuit::OutputLink& link : circuit.outputLinks)
        finite = finite && std::isfinite(circuit.outputs[static_cast<std::size_t>(link.output)]);
    if (circuit.stepFault || !finite)
    {
        reportSilencedCircuit(circuit.name.c_str(),
                              circuit.stepFault ? "a sample could not be solved" : "its output is no finite number");
        circuit.stepFault = false;
        sharedSilenced[which] = true;
        circuit.awake = false;
        std::fill(circuit.outputs.begin(), circuit.outputs.end(), 0.0);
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
