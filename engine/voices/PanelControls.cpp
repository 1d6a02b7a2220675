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
#include <limits>

namespace vo808 {

namespace {

// Sets a control on every part of a voice; true when any part changed.
bool setOnVoice(Voice& voice, const char* control, double value)
{
    bool changed = false;
    for (circuit::LinkedCircuit& part : voice.parts)
        changed = part.setControl(control, value) || changed;
    return changed;
}

struct ResolvedProbe
{
    int kind = 0;
    circuit::LinkedCircuit* circuit = nullptr;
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
bool resolveProbe(CircuitSet& board, const std::string& probeName, ResolvedProbe& probe)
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
        std::vector<circuit::LinkedCircuit*> searched;
        int kind = 0;
        int row = -1;
        for (int record = 0; record < CircuitSet::voiceCount; ++record)
            if (voiceRouting.hasCircuit[static_cast<std::size_t>(record)]
                && prefix == voiceRouting.codeOfRecord[static_cast<std::size_t>(record)])
            {
                for (circuit::LinkedCircuit& part : board.voices[static_cast<std::size_t>(record)].parts)
                    searched.push_back(&part);
                kind = 3;
                row = rowOfRecord(record);
            }
        if (prefix == "mix")
        {
            searched.push_back(&board.mix);
            kind = 4;
        }
        else if (prefix == "mtrig" || prefix == "noise" || prefix == "accent")
        {
            searched.push_back(prefix == "mtrig" ? &board.mtrig : prefix == "noise" ? &board.noise : &board.accent);
            kind = 1;
        }
        else if (prefix == "metal")
        {
            searched.push_back(&board.metal);
            kind = 2;
        }
        // The part that computes a node wins over the parts that receive a copy.
        for (int pass = 0; pass < 2 && probe.circuit == nullptr; ++pass)
            for (circuit::LinkedCircuit* candidate : searched)
            {
                const int index = candidate->topology.netlist.findNode(node);
                if (index <= 0 || (pass == 0 && candidate->topology.netlist.findInput("@" + node) >= 0))
                    continue;
                probe = {kind, candidate, index, -1, row};
                break;
            }
        if (probe.circuit != nullptr)
            return true;
    }

    const auto found = board.nodeMap.find(probeName);
    if (found == board.nodeMap.end())
        return false;
    const int slot = found->second;
    probe.slot = slot;
    if (contains(board.sharedGroupSlots, slot))
        probe.kind = 2;
    else if (contains(board.sharedSlots, slot))
        probe.kind = 1;
    else
    {
        bool mixer = std::any_of(board.mix.outputLinks.begin(), board.mix.outputLinks.end(),
                                 [slot](const circuit::OutputLink& link) { return link.node == slot; });
        mixer = mixer || std::find(board.mixinSlots.begin(), board.mixinSlots.end(), slot) != board.mixinSlots.end();
        probe.kind = mixer ? 4 : 1;
        if (!mixer)
            for (int record = 0; record < CircuitSet::voiceCount; ++record)
                if (std::binary_search(board.ownedSlots[static_cast<std::size_t>(record)].begin(),
                                       board.ownedSlots[static_cast<std::size_t>(record)].end(), slot))
                {
                    probe.kind = 3;
                    probe.row = rowOfRecord(record);
                    break;
                }
    }
    return true;
}

} // namespace

void VoiceEngine::applyPanel(const PanelSettings& settings)
{
    panel = settings;
    CircuitSet& board = *circuits;
    board.maracas = settings.ma;
    const auto taper = [&](const char* knob, double position) { return calibration.taper(knob, position); };
    const auto flag = [](bool on) { return on ? 1.0 : 0.0; };

    board.accent.setControl("accent", taper("accent", settings.accent));

    struct KnobControl
    {
        const char* control;
        double value;
    };
    const auto applyTo = [&](int record, std::initializer_list<KnobControl> controls) {
        Voice& voice = board.voices[static_cast<std::size_t>(record)];
        if (voice.parts.empty())
            return;
        bool changed = false;
        for (const KnobControl& entry : controls)
            changed = setOnVoice(voice, entry.control, entry.value) || changed;
        if (changed)
            voice.wake();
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
    applyTo(Record::cp, {{"level", taper("cpLevel", settings.cpLevel)}, {"offset", calibration.cpOffset}});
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
    board.mix.setControl("volume", std::min(volume, 1.0));
}

void VoiceEngine::setPlug(int bus, bool plugged)
{
    if (bus < 0 || bus >= CircuitSet::busCount)
        return;
    CircuitSet& board = *circuits;
    plugs[static_cast<std::size_t>(bus)] = plugged;
    const double value = plugged ? 1.0 : 0.0;
    const std::string name(plugNames[static_cast<std::size_t>(bus)]);
    board.mix.setControl(name.c_str(), value);
    const auto plugVoice = [&](int record, const char* control) {
        Voice& voice = board.voices[static_cast<std::size_t>(record)];
        if (setOnVoice(voice, control, value))
            voice.wake();
    };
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
    CircuitSet& board = *circuits;
    calibration.metalFrequency[0] = firstFrequencyHz;
    calibration.metalFrequency[1] = secondFrequencyHz;
    calibration.noiseLevel = level;
    calibration.cpOffset = offset;
    const double groupRate = board.group * internalRate;
    board.oscillators[0].increment = firstFrequencyHz / groupRate;
    board.oscillators[1].increment = secondFrequencyHz / groupRate;
    board.oscillators[0].duty = calibration.metalDuty;
    board.oscillators[1].duty = calibration.metalDuty;
    board.noiseAmplitude = switches.noNoise ? 0.0 : level / 9793.650432135631 * std::sqrt(0.5 * internalRate);
    Voice& clap = board.voices[Record::cp];
    if (setOnVoice(clap, "offset", offset))
        clap.wake();
}

bool VoiceEngine::setScopeProbe(int channel, const std::string& name)
{
    if (channel != 0 && channel != 1)
        return false;
    CircuitSet& board = *circuits;
    board.probeNames[static_cast<std::size_t>(channel)] = name;

    std::array<ResolvedProbe, 2> resolved;
    std::array<bool, 2> found{};
    for (int c = 0; c < 2; ++c)
        found[static_cast<std::size_t>(c)] =
            resolveProbe(board, board.probeNames[static_cast<std::size_t>(c)], resolved[static_cast<std::size_t>(c)]);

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
    for (int which = 0; which < CircuitSet::SharedCircuitCount; ++which)
        rebuild(board.shared(static_cast<CircuitSet::SharedCircuit>(which)));
    for (Voice& voice : board.voices)
        for (circuit::LinkedCircuit& part : voice.parts)
            rebuild(part);

    board.capture = false;
    board.probeRows.fill(false);
    for (int c = 0; c < 2; ++c)
    {
        ResolvedProbe& probe = resolved[static_cast<std::size_t>(c)];
        if (probe.circuit != nullptr)
        {
            const std::vector<std::int32_t>& nodes = probe.circuit->probeNodes;
            if (std::find(nodes.begin(), nodes.end(), probe.node) == nodes.end())
            {
                probe = ResolvedProbe();
                found[static_cast<std::size_t>(c)] = false;
            }
        }
        ScopeProbe& tap = board.probes[static_cast<std::size_t>(c)];
        tap.kind = probe.circuit != nullptr || probe.slot >= 0 ? probe.kind : 0;
        tap.circuit = probe.circuit;
        tap.row = probe.row;
        tap.slot = probe.circuit != nullptr ? -1 : probe.slot;
        tap.index = -1;
        if (probe.circuit != nullptr)
        {
            const std::vector<std::int32_t>& nodes = probe.circuit->probeNodes;
            const auto position = std::find(nodes.begin(), nodes.end(), probe.node);
            tap.index = static_cast<int>(probe.circuit->outputLinks.size())
                        + static_cast<int>(std::distance(nodes.begin(), position));
        }
        if (tap.kind == 3 && tap.row >= 0)
            board.probeRows[static_cast<std::size_t>(tap.row)] = true;
        board.capture = board.capture || tap.kind != 0;
    }
    if (board.capture)
        board.resizeScope(std::max(factor * 8192, board.blockCapacity));
    return found[static_cast<std::size_t>(channel)];
}

void VoiceEngine::setWorkerPool(WorkerPool* workers)
{
    circuits->pool = workers;
}

double VoiceEngine::voiceLevel(int bus) const
{
    const unsigned index = static_cast<unsigned char>(bus);
    return index < CircuitSet::busCount ? circuits->levels[index] : 0.0;
}

double VoiceEngine::noiseRms() const
{
    return circuits->noiseRms;
}

const float* VoiceEngine::scopeSamples(int channel) const
{
    if (channel != 0 && channel != 1)
        return nullptr;
    const CircuitSet& board = *circuits;
    return board.probes[static_cast<std::size_t>(channel)].kind != 0
               ? board.scope[static_cast<std::size_t>(channel)].data()
               : nullptr;
}

const std::int16_t* VoiceEngine::triggerBits() const
{
    return circuits->capture ? circuits->bitsCapture.data() : nullptr;
}

int VoiceEngine::captureLength() const noexcept
{
    const CircuitSet& board = *circuits;
    const std::size_t held = std::min({board.bitsCapture.size(), board.scope[0].size(), board.scope[1].size()});
    return static_cast<int>(std::min<std::size_t>(held, std::numeric_limits<int>::max()));
}

} // namespace vo808
