// The operations through which the machine acts on the built board and reads it
// back: knobs and switches, the MULTI OUT jacks, the service trims, the two scope
// probes, the worker pool and the accessors.

#include "engine/voices/VoiceEngine.h"

#include "engine/voices/NetlistRegistry.h"
#include "engine/circuit/ProbeTarget.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>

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
bool resolveProbe(const CircuitSet& board, const std::string& probeName, ResolvedProbe& probe)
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
    if (contains(board.sharedLines().groupRateSlots(), slot))
        probe.stage = ScopeProbe::GroupRate;
    else if (contains(board.sharedLines().internalRateSlots(), slot))
        probe.stage = ScopeProbe::Shared;
    else
    {
        const circuit::LinkedCircuit& mix = board.shared(CircuitSet::MixCircuit);
        bool mixer = std::any_of(mix.outputLinks().begin(), mix.outputLinks().end(),
                                 [slot](const circuit::OutputLink& link) { return link.node == slot; });
        mixer = mixer || board.mixer().isMixerInput(slot);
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

void VoiceEngine::applyPanel(const PanelSettings& settings)
{
    panelState = settings;
    board->setMaracas(settings.ma);
    const auto taper = [&](const char* knob, double position) { return unitValues.taper(knob, position); };
    const auto flag = [](bool on) { return on ? 1.0 : 0.0; };

    board->setSharedControl(CircuitSet::AccentCircuit, "accent", taper("accent", settings.accent));

    struct KnobControl
    {
        const char* control;
        double value;
    };
    const auto applyTo = [&](int record, std::initializer_list<KnobControl> controls) {
        if (board->voice(record).parts().empty())
            return;
        for (const KnobControl& entry : controls)
            board->setVoiceControl(record, entry.control, entry.value);
    };
    applyTo(Record::bd, {{"level", taper("bdLevel", settings.bdLevel)},
                         {"tone", taper("bdTone", settings.bdTone)},
                         {"decay", taper("bdDecay", settings.bdDecay)}});
    applyTo(Record::sd, {{"level", taper("sdLevel", settings.sdLevel)},
                         {"tone", taper("sdTone", settings.sdTone)},
                         {"snappy", taper("sdSnappy", settings.sdSnappy)}});
    applyTo(Record::lt, {{"level", taper("ltLevel", settings.ltLevel)},
                         {"tuning", taper("ltTuning", settings.ltTuning)},
                         {"conga", flag(settings.lc)}});
    applyTo(Record::mt, {{"level", taper("mtLevel", settings.mtLevel)},
                         {"tuning", taper("mtTuning", settings.mtTuning)},
                         {"conga", flag(settings.mc)}});
    applyTo(Record::ht, {{"level", taper("htLevel", settings.htLevel)},
                         {"tuning", taper("htTuning", settings.htTuning)},
                         {"conga", flag(settings.hc)}});
    applyTo(Record::rs, {{"level", taper("rsLevel", settings.rsLevel)}, {"claves", flag(settings.cl)}});
    applyTo(Record::cp, {{"level", taper("cpLevel", settings.cpLevel)}, {"offset", unitValues.cpOffset}});
    applyTo(Record::ma, {{"level", taper("cpLevel", settings.cpLevel)}});
    applyTo(Record::cb, {{"level", taper("cbLevel", settings.cbLevel)}});
    applyTo(Record::cy, {{"level", taper("cyLevel", settings.cyLevel)},
                         {"tone", taper("cyTone", settings.cyTone)},
                         {"decay", taper("cyDecay", settings.cyDecay)}});
    applyTo(Record::hats, {{"levelo", taper("ohLevel", settings.ohLevel)},
                           {"levelc", taper("chLevel", settings.chLevel)},
                           {"decay", taper("ohDecay", settings.ohDecay)}});

    // The volume is taken raw, but like every knob it stays within 0 to 1: a
    // position that is no number would otherwise make the whole output no number.
    double volume = settings.volume;
    if (!(volume >= 0))
        volume = 0;
    board->setSharedControl(CircuitSet::MixCircuit, "volume", std::min(volume, 1.0));
}

void VoiceEngine::setPlug(int bus, bool plugged)
{
    if (bus < 0 || bus >= CircuitSet::busCount)
        return;
    jackPlugs[static_cast<std::size_t>(bus)] = plugged;
    const double value = plugged ? 1.0 : 0.0;
    const std::string name(plugNames[static_cast<std::size_t>(bus)]);
    board->setSharedControl(CircuitSet::MixCircuit, name.c_str(), value);
    const auto plugVoice = [&](int record, const char* control) { board->setVoiceControl(record, control, value); };
    // A voice that drives one bus has one "plug" control; the hats, which drive
    // two, have a control per bus under the bus's plug name.
    for (int record = 0; record < CircuitSet::voiceCount; ++record)
    {
        const std::uint16_t buses = voiceRouting.busesOfRecord[static_cast<std::size_t>(record)];
        if ((buses & (1u << bus)) != 0)
            plugVoice(record, (buses & (buses - 1)) != 0 ? name.c_str() : "plug");
    }
}

void VoiceEngine::setServiceTrims(double firstFrequencyHz, double secondFrequencyHz, double level, double offset)
{
    unitValues.metalFrequency[0] = firstFrequencyHz;
    unitValues.metalFrequency[1] = secondFrequencyHz;
    unitValues.noiseLevel = level;
    unitValues.cpOffset = offset;
    board->tuneOscillator(0, firstFrequencyHz, unitValues.metalDuty);
    board->tuneOscillator(1, secondFrequencyHz, unitValues.metalDuty);
    board->setNoiseLevel(buildSwitches.noNoise ? 0.0 : level);
    board->setVoiceControl(Record::cp, "offset", offset);
}

bool VoiceEngine::setScopeProbe(int channel, const std::string& name)
{
    if (channel != 0 && channel != 1)
        return false;
    board->nameScopeChannel(channel, name);
    const ProbeCapture& capture = board->capture();

    std::array<ResolvedProbe, 2> resolved;
    std::array<bool, 2> found{};
    for (int c = 0; c < 2; ++c)
        found[static_cast<std::size_t>(c)] =
            resolveProbe(*board, capture.channelName(c), resolved[static_cast<std::size_t>(c)]);

    const ProbeTarget first{resolved[0].circuit, resolved[0].node};
    const ProbeTarget second{resolved[1].circuit, resolved[1].node};
    // A circuit that cannot be reloaded stays as it was, without the new probe;
    // the channel that asked for it is switched off below. The processor calls
    // this from its block processing, where nothing may throw.
    const auto rebuild = [&](circuit::LinkedCircuit& target) {
        try
        {
            target.rebuildWithProbes(first, second);
        }
        catch (const std::exception&)
        {
        }
    };
    board->forEachCircuit(rebuild);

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
    board->armCapture(taps, std::max(oversampling * 8192, board->stretchCapacity()));
    return found[static_cast<std::size_t>(channel)];
}

void VoiceEngine::setWorkerPool(WorkerPool* workers)
{
    board->setWorkerPool(workers);
}

double VoiceEngine::voiceLevel(int bus) const
{
    const unsigned index = static_cast<unsigned char>(bus);
    return index < CircuitSet::busCount ? board->mixer().level(static_cast<int>(index)) : 0.0;
}

double VoiceEngine::noiseRms() const
{
    return board->noiseRms();
}

const float* VoiceEngine::scopeSamples(int channel) const
{
    return board->capture().channel(channel);
}

const std::int16_t* VoiceEngine::triggerBits() const
{
    return board->capture().triggerBits();
}

int VoiceEngine::captureLength() const noexcept
{
    return board->capture().length();
}

} // namespace vo808
