// VoiceEngine's construction and build: rates and filters for a host rate, every
// circuit of the unit loaded from its netlist with the unit's values and wired into
// the board's node table, then the board brought to rest.

#include "engine/voices/VoiceEngine.h"

#include "engine/voices/LoadCircuit.h"
#include "engine/voices/NetlistRegistry.h"
#include "engine/voices/NetlistSource.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

namespace vo808 {

namespace {

std::string_view embeddedText(std::string_view fileName)
{
    if (fileName == "models")
        return modelsText();
    for (const NetlistEntry& entry : netlistRegistry())
        if (entry.fileName == fileName)
            return entry.text;
    return {};
}

// Every calibration part value whose name begins with prefix + ".", under the rest
// of its name.
VoiceEngine::Overrides partValuesOf(const Calibration& calibration, const std::string& prefix)
{
    VoiceEngine::Overrides values;
    const std::string lead = prefix + ".";
    for (const auto& [name, value] : calibration.partValues)
        if (name.size() > lead.size() && name.compare(0, lead.size(), lead) == 0)
            values[name.substr(lead.size())] = value;
    return values;
}

// The root of the energy of the noise circuit's impulse response at "wn", from
// rest, over 50 ms: the noise's RMS per unit of input density.
double impulseEnergyAtWn(const circuit::LinkedCircuit& noise, double internalRate)
{
    circuit::LinkedCircuit probe = noise;
    circuit::CircuitState rest;
    rest.capacitorVoltages.assign(static_cast<std::size_t>(probe.topology.capacitorCount), 0.0);
    rest.capacitorCurrents.assign(static_cast<std::size_t>(probe.topology.capacitorCount), 0.0);
    rest.portVoltages.assign(static_cast<std::size_t>(probe.topology.portCount), 0.0);
    // The declared inputs at 0 V; fixed sources (a supply) keep their values.
    rest.inputs = probe.state.inputs;
    for (std::size_t i = static_cast<std::size_t>(probe.topology.fixedSourceCount); i < rest.inputs.size(); ++i)
        rest.inputs[i] = 0.0;
    probe.restoreState(rest);
    const int input = probe.topology.netlist.findInput("nz");
    const int output = probe.topology.netlist.findOutput("wn");
    double sum = 0;
    if (input >= 0 && output >= 0)
    {
        const int samples = static_cast<int>(0.05 * internalRate);
        const std::size_t inputIndex = static_cast<std::size_t>(probe.topology.fixedSourceCount + input);
        for (int k = 0; k < samples; ++k)
        {
            probe.state.inputs[inputIndex] = k == 0 ? 1.0 : 0.0;
            probe.advance();
            const double value = probe.state.outputs[static_cast<std::size_t>(output)];
            sum += value * value;
        }
    }
    return std::sqrt(sum);
}

} // namespace

VoiceEngine::VoiceEngine() : circuits(std::make_unique<CircuitSet>()) {}

VoiceEngine::~VoiceEngine() = default;

void VoiceEngine::setCalibration(const Calibration& unit)
{
    calibration = unit;
    build(hostRate);
}

void VoiceEngine::setNetlistSource(NetlistSource* source)
{
    textSource = source;
}

void VoiceEngine::setMaximumBlockSize(int hostSamples)
{
    maximumHostBlock = std::max(0, hostSamples);
    if (built)
        circuits->resizeBlock(blockSizeFor());
}

int VoiceEngine::blockSizeFor() const
{
    const long wanted = static_cast<long>(maximumHostBlock) * factor;
    return static_cast<int>(std::clamp(wanted, static_cast<long>(smallestBlock), static_cast<long>(largestBlock)));
}

std::string_view VoiceEngine::textFor(std::string_view fileName, std::string_view embedded,
                                      const std::set<std::string>& builtInOnly)
{
    if (builtInOnly.count(std::string(fileName)) != 0)
        return embedded;
    return textSource != nullptr ? textSource->text(fileName, embedded) : netlistSource(fileName, embedded);
}

void VoiceEngine::build(double hostSampleRate)
{
    built = false;
    // Every rate, filter and time step follows from the host rate: one that is no
    // positive number would fill the board with infinities.
    if (!(hostSampleRate > 0) || !std::isfinite(hostSampleRate))
    {
        std::fprintf(stderr, "kestrum: %g Hz is no sample rate; the voice engine stays silent\n", hostSampleRate);
        return;
    }
    std::set<std::string> builtInOnly;
    // Each failure takes one replacement out of play; there are seventeen texts.
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        try
        {
            buildOnce(hostSampleRate, builtInOnly);
            built = true;
            return;
        }
        catch (const BuildFailure& failure)
        {
            // The circuit's own replacement is blamed first, then a replacement of
            // the models text in front of it; built-in texts alone cannot fail.
            std::string culprit;
            const std::string_view embedded = embeddedText(failure.file);
            if (!embedded.empty() && textFor(failure.file, embedded, builtInOnly) != embedded)
                culprit = failure.file;
            else if (textFor("models", modelsText(), builtInOnly) != modelsText())
                culprit = "models";
            if (culprit.empty())
            {
                std::fprintf(stderr, "kestrum: the voices could not be built (%s: %s); the engine stays silent\n",
                             failure.file.c_str(), failure.what.c_str());
                return;
            }
            std::fprintf(stderr, "kestrum: replacement netlist %s.cir failed (%s); using the built-in text\n",
                         culprit.c_str(), failure.what.c_str());
            builtInOnly.insert(culprit);
        }
        catch (const std::exception& error)
        {
            std::fprintf(stderr, "kestrum: the voices could not be built (%s); the engine stays silent\n",
                         error.what());
            return;
        }
    }
}

void VoiceEngine::buildOnce(double hostSampleRate, const std::set<std::string>& builtInOnly)
{
    CircuitSet& board = *circuits;
    const std::string_view models = textFor("models", modelsText(), builtInOnly);
    chooseRates(hostSampleRate);
    loadSharedCircuits(models, builtInOnly);
    wireMixer();
    loadVoices(models, builtInOnly);
    bindVoices();
    setSampleRates();
    wireEngineLines();
    tuneSources();
    planRendering();

    // Knobs and probes again on the new circuits, then rest.
    board.addedBits = 0;
    applyPanel(panel);
    const std::array<std::string, 2> names = board.probeNames;
    setScopeProbe(0, names[0]);
    setScopeProbe(1, names[1]);
    settleOrThrow();
}

void VoiceEngine::chooseRates(double hostSampleRate)
{
    CircuitSet& board = *circuits;
    // The oversampling factor: 2 below 80 kHz, else 1, or the switch's, as 1, 2,
    // 4 or 8 (one to three half-band stages).
    hostRate = hostSampleRate;
    factor = switches.factor ? oversamplingFactor(*switches.factor) : hostSampleRate < 80000 ? 2 : 1;
    const int stages = factor == 8 ? 3 : factor == 4 ? 2 : factor == 2 ? 1 : 0;
    internalRate = factor * hostSampleRate;

    // The group: the metallic voices and the mixer at twice the internal rate
    // while it stays below 150 kHz.
    board.group = internalRate < 150000 ? 2 : 1;
    if (switches.group)
        board.group = groupFactor(*switches.group);

    // The output decimators and buffers; the main decimator has at most three stages.
    mainDecimator.design(std::min(stages + (board.group == 2 ? 1 : 0), 3), 32);
    if (board.group == 2 && stages == 3)
        board.group = 1;
    mainBuffer.assign(static_cast<std::size_t>(factor * board.group), 0.0f);
    for (Decimator& decimator : voiceDecimators)
        decimator.design(stages, 32);
    voiceBuffer.assign(static_cast<std::size_t>(CircuitSet::busCount * factor), 0.0f);
}

void VoiceEngine::loadSharedCircuits(std::string_view models, const std::set<std::string>& builtInOnly)
{
    CircuitSet& board = *circuits;
    const auto loadShared = [&](CircuitSet::SharedCircuit which, std::string_view code, const Overrides& overrides) {
        const std::string fileName(netlistOf(circuitTable, code));
        circuit::LinkedCircuit& target = board.shared(which);
        try
        {
            loadCircuit(target, models, textFor(fileName, embeddedText(fileName), builtInOnly), std::nullopt, board,
                        overrides);
        }
        catch (const std::exception& error)
        {
            throw BuildFailure{fileName, error.what()};
        }
        target.sleepEnabled = true;
        target.maskQuietOutputs = false;
        sharedFiles[which] = fileName;
        board.sharedSilenced[which] = false;
    };
    loadShared(CircuitSet::AccentCircuit, "accent", {});
    loadShared(CircuitSet::MtrigCircuit, "mtrig", partValuesOf(calibration, "mtrig"));
    loadShared(CircuitSet::NoiseCircuit, "noise", partValuesOf(calibration, "noise"));
    loadShared(CircuitSet::MetalCircuit, "metal", {});
    loadShared(CircuitSet::MixCircuit, "mix", partValuesOf(calibration, "mix"));
}

void VoiceEngine::wireMixer()
{
    // Jack and mixer slots; the mixer reads its voices from "mixin." nodes and
    // writes its own "lo", apart from the metallic source's.
    CircuitSet& board = *circuits;
    for (int bus = 0; bus < CircuitSet::busCount; ++bus)
    {
        const std::string code(voiceCodes[static_cast<std::size_t>(bus)]);
        board.jackSlots[static_cast<std::size_t>(bus)] = board.slotFor("jack." + code);
        board.mixinSlots[static_cast<std::size_t>(bus)] = board.slotFor("mixin." + code);
    }
    for (circuit::InputLink& link : board.mix.inputLinks)
    {
        const std::string& name = board.mix.topology.netlist.inputs[static_cast<std::size_t>(link.input)];
        for (int bus = 0; bus < CircuitSet::busCount; ++bus)
            if (name == voiceCodes[static_cast<std::size_t>(bus)])
                link.node = board.mixinSlots[static_cast<std::size_t>(bus)];
    }
    for (circuit::OutputLink& link : board.mix.outputLinks)
        if (board.mix.topology.netlist.outputs[static_cast<std::size_t>(link.output)].name == "lo")
            link.node = board.slotFor("mix.lo");
}

VoiceEngine::Overrides VoiceEngine::overridesOf(int record) const
{
    // The service modifications of the snare and the hand clap (the portion the
    // unit's serial number says was changed), and the rim shot's trimmed resistor.
    Overrides overrides;
    if (record == Record::sd && calibration.sdPortionChanged)
    {
        overrides["c58"] = 5.6e-8;
        overrides["c61"] = 1.5e-8;
        overrides["r191"] = 10000;
        overrides["r200"] = 0.1;
    }
    if (record == Record::cp && calibration.cpPortionChanged)
        overrides["r200cp"] = 10000;
    if (record == Record::rs)
        overrides["r313"] = calibration.rimShotR313;
    return overrides;
}

void VoiceEngine::loadVoices(std::string_view models, const std::set<std::string>& builtInOnly)
{
    CircuitSet& board = *circuits;
    for (Voice& voice : board.voices)
    {
        voice.threshold = circuit::quietOutputVolts;
        voice.quietCount = 0;
        voice.silenced = false;
        voice.outputSnapshot.clear();
        voice.capacitorSnapshot.clear();
    }
    // In the table's order; a voice is loaded under its bus's code (the maracas as
    // "cp"). A record without a netlist holds a bus its row's voice drives: it stays
    // an empty voice.
    for (const CircuitRow& row : circuitTable)
    {
        if (row.record < 0)
            continue;
        const auto record = static_cast<std::size_t>(row.record);
        Voice& voice = board.voices[record];
        if (row.netlist.empty())
        {
            voice = Voice();
            voiceFiles[record].clear();
            continue;
        }
        const std::string fileName(row.netlist);
        try
        {
            loadVoice(voice, textFor(fileName, embeddedText(fileName), builtInOnly),
                      std::string(voiceCodes[static_cast<std::size_t>(row.bus)]), overridesOf(row.record), models);
        }
        catch (const std::exception& error)
        {
            throw BuildFailure{fileName, error.what()};
        }
        voiceFiles[record] = fileName;
        // The rim shot's op-amp poles are discretised with the trapezoidal rule.
        if (row.record == Record::rs && !switches.poleBackwardEuler)
            for (circuit::LinkedCircuit& part : voice.parts)
                part.setPoleTrapezoidal(true);
    }
}

void VoiceEngine::bindVoices()
{
    // Each voice drives the jacks of the buses it carries.
    CircuitSet& board = *circuits;
    for (int record = 0; record < CircuitSet::voiceCount; ++record)
    {
        if (!voiceRouting.hasCircuit[static_cast<std::size_t>(record)])
            continue;
        std::vector<std::string> jacks;
        for (int bus = 0; bus < CircuitSet::busCount; ++bus)
            if ((voiceRouting.busesOfRecord[static_cast<std::size_t>(record)] & (1u << bus)) != 0)
                jacks.emplace_back(voiceCodes[static_cast<std::size_t>(bus)]);
        bindVoice(board.voices[static_cast<std::size_t>(record)], board, jacks);
    }

    // Quiet thresholds of the voices whose jacks carry noise or a long tail: a
    // jack's volts and a sleepy part's volts. Their large capacitors keep the test of
    // every voice (quietCapacitorVolts): an envelope that still decays must not be
    // frozen by a looser one.
    struct QuietThresholds
    {
        int record;
        double voice;
        double sleepyPart;
    };
    static constexpr QuietThresholds thresholds[] = {
        {Record::sd, 0.001, 0.001}, {Record::cp, 0.001, 0.001},   {Record::ma, 0.001, 0.001},
        {Record::cb, 0.001, 0.001}, {Record::cy, 0.0001, 0.0003}, {Record::hats, 0.0001, 0.0003},
    };
    for (const QuietThresholds& entry : thresholds)
    {
        Voice& voice = board.voices[static_cast<std::size_t>(entry.record)];
        voice.threshold = entry.voice;
        for (circuit::LinkedCircuit& part : voice.parts)
            if (part.maskQuietOutputs)
                part.quietThreshold = entry.sleepyPart;
    }

    // The noise and the metallic source run all the time.
    board.noise.sleepEnabled = false;
    board.metal.sleepEnabled = false;
}

void VoiceEngine::setSampleRates()
{
    CircuitSet& board = *circuits;
    // The resamplers between the internal and the group rate.
    for (Decimator& decimator : board.groupDecimators)
        decimator.design(board.group == 2 ? 1 : 0, 8);
    for (SymmetricFir& upsampler : board.voiceUpsamplers)
        upsampler.design(8, 100.0);
    board.noiseUpsampler.design(8, 100.0);
    for (std::vector<double>& line : board.delayLines)
        line.assign(CircuitSet::delayLength, 0.0);

    const double groupRate = board.group * internalRate;
    board.accent.setSampleRate(internalRate);
    board.mtrig.setSampleRate(internalRate);
    board.noise.setSampleRate(internalRate);
    board.metal.setSampleRate(groupRate);
    board.mix.setSampleRate(groupRate);
    for (int record = 0; record < CircuitSet::voiceCount; ++record)
        for (circuit::LinkedCircuit& part : board.voices[static_cast<std::size_t>(record)].parts)
            part.setSampleRate(CircuitSet::groupRateRecord(record) ? groupRate : internalRate);
}

void VoiceEngine::wireEngineLines()
{
    // The lines the engine drives; the group-rate voices read the white noise
    // resampled to their rate.
    CircuitSet& board = *circuits;
    board.monoSlot = board.slotFor("mono");
    board.railSlot = board.slotFor("mute");
    board.accSlot = board.slotFor("acc");
    board.noiseSlot = board.slotFor("nz");
    board.wnSlot = board.slotFor("wn");
    board.wnUpSlot = board.slotFor("wn.up");
    const auto readResampledNoise = [&](circuit::LinkedCircuit& circuit) {
        for (circuit::InputLink& link : circuit.inputLinks)
            if (link.node == board.wnSlot)
                link.node = board.wnUpSlot;
    };
    for (int record = 0; record < CircuitSet::voiceCount; ++record)
        if (CircuitSet::groupRateRecord(record))
        {
            Voice& voice = board.voices[static_cast<std::size_t>(record)];
            for (circuit::LinkedCircuit& part : voice.parts)
                readResampledNoise(part);
            if (voice.wholeCircuit)
                readResampledNoise(*voice.wholeCircuit);
        }

    // The metallic source's oscillators and the instrument lines.
    for (int k = 0; k < 6; ++k)
        board.oscillatorSlots[static_cast<std::size_t>(k)] = board.slotFor("o" + std::to_string(k + 1));
    for (int bus = 0; bus < CircuitSet::busCount; ++bus)
        board.dataSlots[static_cast<std::size_t>(bus)] =
            board.slotFor("data." + std::string(voiceCodes[static_cast<std::size_t>(bus)]));
}

void VoiceEngine::tuneSources()
{
    CircuitSet& board = *circuits;
    const double groupRate = board.group * internalRate;
    for (int k = 0; k < 6; ++k)
    {
        MetalOscillator& oscillator = board.oscillators[static_cast<std::size_t>(k)];
        oscillator.increment = calibration.metalFrequency[static_cast<std::size_t>(k)] / groupRate;
        oscillator.duty = calibration.metalDuty;
    }
    board.noiseAmplitude =
        switches.noNoise ? 0.0 : calibration.noiseLevel / 9793.650432135631 * std::sqrt(0.5 * internalRate);
    board.noiseRms =
        1.021069729749316e-4 * std::sqrt(0.5 * internalRate) * impulseEnergyAtWn(board.noise, internalRate);
}

void VoiceEngine::planRendering()
{
    CircuitSet& board = *circuits;
    board.quietSamples = static_cast<int>(CircuitSet::quietSeconds * internalRate);
    board.edgeSteps = switches.edgeQuarters;

    // Independent rows when the analysis allows and the switch does not forbid;
    // the rows' private tables and the block buffers.
    board.interleaved = analyseInterleave() && !switches.interleaved;
    for (std::vector<double>& table : board.rowNodes)
        table.assign(board.nodes.size(), 0.0);
    board.resizeBlock(4096);
    board.resizeBlock(blockSizeFor());

    // What the shared lines did in the last milliseconds, for a struck voice
    // whose parts slept while the lines they read kept moving (see
    // CircuitSet::recentSeconds).
    const auto catchUpLength = [&](double seconds) {
        return std::clamp(static_cast<int>(std::ceil(seconds * internalRate)), 1,
                          CircuitSet::metalReplaySteps / board.group);
    };
    board.recentSamples = catchUpLength(CircuitSet::longCatchUpSeconds);
    for (int record = 0; record < CircuitSet::voiceCount; ++record)
        board.catchUpSamples[static_cast<std::size_t>(record)] =
            catchUpLength(CircuitSet::longCatchUp(record) ? CircuitSet::longCatchUpSeconds : CircuitSet::recentSeconds);
    board.recentShared.assign(static_cast<std::size_t>(board.recentSamples) * board.sharedSlots.size(), 0.0);
    board.recentSharedNext = 0;
    board.recentCount = board.recentSamples * board.group;
    board.recentGroup.assign(static_cast<std::size_t>(board.recentCount) * board.sharedGroupSlots.size(), 0.0);
    board.recentNext = 0;

    // The lines that keep moving while the board is quiet: the noise and what the
    // noise circuit makes of it, the oscillators and the metallic source's bands.
    // A part that reads one of them catches up when its voice is struck.
    std::vector<bool> moving(board.nodes.size(), false);
    const auto markMoving = [&](int slot) {
        if (slot >= 0 && static_cast<std::size_t>(slot) < moving.size())
            moving[static_cast<std::size_t>(slot)] = true;
    };
    markMoving(board.noiseSlot);
    markMoving(board.wnUpSlot);
    for (const int slot : board.oscillatorSlots)
        markMoving(slot);
    for (const circuit::LinkedCircuit* source : {&board.noise, &board.metal})
        for (const circuit::OutputLink& link : source->outputLinks)
            markMoving(link.node);
    // The noise lines an idle spell's snapshots make again, and the snapshots and
    // the states around a replay sized now, so that taking them never allocates.
    std::vector<bool> noiseLine(board.nodes.size(), false);
    noiseLine[static_cast<std::size_t>(board.noiseSlot)] = true;
    for (const circuit::OutputLink& link : board.noise.outputLinks)
        noiseLine[static_cast<std::size_t>(link.node)] = true;
    board.noiseShared.clear();
    for (std::size_t index = 0; index < board.sharedSlots.size(); ++index)
        if (noiseLine[static_cast<std::size_t>(board.sharedSlots[index])])
            board.noiseShared.push_back(static_cast<int>(index));
    const auto up = std::find(board.sharedGroupSlots.begin(), board.sharedGroupSlots.end(), board.wnUpSlot);
    board.noiseUpIndex =
        up == board.sharedGroupSlots.end() ? -1 : static_cast<int>(up - board.sharedGroupSlots.begin());
    board.noiseSnapshotSpacing = 4 * board.recentSamples;
    board.noiseLive = board.noise.saveState();
    for (CircuitSet::NoiseSnapshot& snapshot : board.noiseSnapshots)
    {
        snapshot.circuit = board.noiseLive;
        snapshot.upsampler = board.noiseUpsampler;
        snapshot.taken = false;
    }
    board.replayUpsampler = board.noiseUpsampler;
    board.idleFrom = CircuitSet::noQuietSpell;
    for (int record = 0; record < CircuitSet::voiceCount; ++record)
    {
        const Voice& voice = board.voices[static_cast<std::size_t>(record)];
        std::uint32_t readers = 0;
        for (std::size_t p = 0; p < std::min<std::size_t>(voice.parts.size(), 32); ++p)
            for (const circuit::InputLink& link : voice.parts[p].inputLinks)
                if (link.node >= 0 && static_cast<std::size_t>(link.node) < moving.size()
                    && moving[static_cast<std::size_t>(link.node)])
                    readers |= 1u << p;
        board.catchUpParts[static_cast<std::size_t>(record)] = readers;
    }
}

} // namespace vo808
