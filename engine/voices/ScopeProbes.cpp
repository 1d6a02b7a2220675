// The SERVICE scope's two probes as the machine sets them: a probe name resolved to
// a node of a circuit or a slot of the node table and to the stage that computes
// it, the circuits rebuilt with their probe outputs, and the probe capture aimed
// and read back.

#include "engine/voices/VoiceEngine.h"

#include "engine/circuit/ProbeTarget.h"
#include "engine/voices/NetlistRegistry.h"

#include <algorithm>
#include <iterator>

namespace vo808 {

namespace {

struct ResolvedProbe
{
    ScopeProbe::Stage stage = ScopeProbe::Off;
    const circuit::LinkedCircuit* circuit = nullptr;
    int node = -1;
    int slot = -1;
    int row = -1;
};

int rowOfRecord(int record)
{
    return voiceRouting.rowOfRecord[static_cast<std::size_t>(record)];
}

bool contains(const std::vector<int>& slots, int slot)
{
    return std::find(slots.begin(), slots.end(), slot) != slots.end();
}

// The tap of a probe name: a node of a circuit ("bd.w"; the part that computes the
// node wins over the parts that take a copy of it), else a slot of the node table
// ("jack.bd"), classed by the stage that writes it. False when the name names
// neither.
bool resolveProbe(const CircuitSet& board, const SharedLines& lines, const MixerStage& mixerStage,
                  const std::string& probeName, ResolvedProbe& probe)
{
    probe = ResolvedProbe();
    if (probeName.empty())
        return true;
    const std::size_t dot = probeName.find('.');
    if (dot != std::string::npos)
    {
        const std::string prefix = probeName.substr(0, dot);
        const std::string node = probeName.substr(dot + 1);
        if (node == "gnd" || node == "0")
            return true;
        std::vector<const circuit::LinkedCircuit*> searched;
        ScopeProbe::Stage stage = ScopeProbe::Off;
        int row = -1;
        for (int record = 0; record < CircuitSet::voiceCount; ++record)
            if (voiceRouting.hasCircuit[static_cast<std::size_t>(record)]
                && prefix == voiceRouting.codeOfRecord[static_cast<std::size_t>(record)])
            {
                for (const circuit::LinkedCircuit& part : board.voice(record).parts())
                    searched.push_back(&part);
                stage = ScopeProbe::Row;
                row = rowOfRecord(record);
            }
        if (prefix == "mix")
        {
            searched.push_back(&board.shared(CircuitSet::MixCircuit));
            stage = ScopeProbe::Mixer;
        }
        else if (prefix == "mtrig" || prefix == "noise" || prefix == "accent")
        {
            searched.push_back(&board.shared(prefix == "mtrig"   ? CircuitSet::MtrigCircuit
                                             : prefix == "noise" ? CircuitSet::NoiseCircuit
                                                                 : CircuitSet::AccentCircuit));
            stage = ScopeProbe::Shared;
        }
        else if (prefix == "metal")
        {
            searched.push_back(&board.shared(CircuitSet::MetalCircuit));
            stage = ScopeProbe::GroupRate;
        }
        // The part that computes a node wins over the parts that receive a copy.
        for (int pass = 0; pass < 2 && probe.circuit == nullptr; ++pass)
            for (const circuit::LinkedCircuit* candidate : searched)
            {
                const int index = candidate->circuitTopology().netlist.findNode(node);
                if (index <= 0 || (pass == 0 && candidate->circuitTopology().netlist.findInput("@" + node) >= 0))
                    continue;
                probe = {stage, candidate, index, -1, row};
                break;
            }
        if (probe.circuit != nullptr)
            return true;
    }

    const int slot = board.nodes().find(probeName);
    if (slot < 0)
        return false;
    probe.slot = slot;
    if (contains(lines.groupRateSlots(), slot))
        probe.stage = ScopeProbe::GroupRate;
    else if (contains(lines.internalRateSlots(), slot))
        probe.stage = ScopeProbe::Shared;
    else
    {
        const circuit::LinkedCircuit& mix = board.shared(CircuitSet::MixCircuit);
        bool mixer = std::any_of(mix.outputLinks().begin(), mix.outputLinks().end(),
                                 [slot](const circuit::OutputLink& link) { return link.node == slot; });
        mixer = mixer || mixerStage.isMixerInput(slot);
        probe.stage = mixer ? ScopeProbe::Mixer : ScopeProbe::Shared;
        if (!mixer)
            for (int record = 0; record < CircuitSet::voiceCount; ++record)
                if (board.nodes().owns(record, slot))
                {
                    probe.stage = ScopeProbe::Row;
                    probe.row = rowOfRecord(record);
                    break;
                }
    }
    return true;
}

} // namespace

bool VoiceEngine::setScopeProbe(int channel, const std::string& name)
{
    if (channel != 0 && channel != 1)
        return false;
    capture.nameChannel(channel, name);

    std::array<ResolvedProbe, 2> resolved;
    std::array<bool, 2> found{};
    for (int c = 0; c < 2; ++c)
        found[static_cast<std::size_t>(c)] =
            resolveProbe(*board, lines, mixer, capture.channelName(c), resolved[static_cast<std::size_t>(c)]);

    const ProbeTarget first{resolved[0].circuit, resolved[0].node};
    const ProbeTarget second{resolved[1].circuit, resolved[1].node};
    // A circuit that cannot be reloaded stays as it was, without the new probe;
    // the channel that asked for it is switched off below. The processor calls
    // this from its block processing, where nothing may throw.
    board->rebuildWithProbes(first, second);

    std::array<ScopeProbe, 2> taps;
    for (int c = 0; c < 2; ++c)
    {
        ResolvedProbe& probe = resolved[static_cast<std::size_t>(c)];
        if (probe.circuit != nullptr)
        {
            const std::vector<std::int32_t>& nodes = probe.circuit->probeNodes();
            if (std::find(nodes.begin(), nodes.end(), probe.node) == nodes.end())
            {
                probe = ResolvedProbe();
                found[static_cast<std::size_t>(c)] = false;
            }
        }
        ScopeProbe& tap = taps[static_cast<std::size_t>(c)];
        tap.stage = probe.circuit != nullptr || probe.slot >= 0 ? probe.stage : ScopeProbe::Off;
        tap.circuit = probe.circuit;
        tap.row = probe.row;
        tap.slot = probe.circuit != nullptr ? -1 : probe.slot;
        tap.index = -1;
        if (probe.circuit != nullptr)
        {
            const std::vector<std::int32_t>& nodes = probe.circuit->probeNodes();
            const auto position = std::find(nodes.begin(), nodes.end(), probe.node);
            tap.index = static_cast<int>(probe.circuit->outputLinks().size())
                        + static_cast<int>(std::distance(nodes.begin(), position));
        }
    }
    capture.arm(taps, std::max(oversampling * 8192, schedule.stretchCapacity()));
    return found[static_cast<std::size_t>(channel)];
}

const float* VoiceEngine::scopeSamples(int channel) const
{
    return capture.channel(channel);
}

const std::int16_t* VoiceEngine::triggerBits() const
{
    return capture.triggerBits();
}

int VoiceEngine::captureLength() const noexcept
{
    return capture.length();
}

} // namespace vo808
