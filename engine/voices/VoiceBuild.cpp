// VoiceEngine's construction and build: rates and filters for a host rate, every
// circuit of the unit loaded from its netlist with the unit's values and wired into
// the board's node table, then the board brought to rest.

#include "engine/voices/VoiceEngine.h"

#include "engine/voices/EngineSwitches.h"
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

bool switchSet(const char* name)
{
    return std::getenv(name) != nullptr;
}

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

} // namespace

VoiceEngine::VoiceEngine()
    : circuits(std::make_unique<CircuitSet>())
{
}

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
    return static_cast<int>(std::clamp(wanted, 4096L, 1L << 22));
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

    const auto blame = [](const std::string& fileName, const std::exception& error) {
        return BuildFailure{fileName, error.what()};
    };
    const auto textOf = [&](const std::string& fileName) { return textFor(fileName, embeddedText(fileName), builtInOnly); };

    // 1. Rates.
    hostRate = hostSampleRate;
    long wantedFactor = hostSampleRate < 80000 ? 2 : 1;
    if (const std::optional<long> value = integerSwitch("VO808_FACTOR"))
        wantedFactor = *value < 2 ? 1 : *value;
    const int stages = wantedFactor > 7 ? 3 : wantedFactor >= 4 ? 2 : wantedFactor >= 2 ? 1 : 0;
    factor = 1 << stages;
    internalRate = factor * hostSampleRate;

    // 2. Group.
    board.group = internalRate < 150000 ? 2 : 1;
    if (const std::optional<long> value = integerSwitch("VO808_GROUP"))
        board.group = *value < 2 ? 1 : 2;

    // 3. Decimators and output buffers.
    mainDecimator.design(std::min(stages + (board.group == 2 ? 1 : 0), 3), 32);
    if (board.group == 2 && stages == 3)
        board.group = 1;
    mainBuffer.assign(static_cast<std::size_t>(factor * board.group), 0.0f);
    for (Decimator& decimator : voiceDecimators)
        decimator.design(stages, 32);
    voiceBuffer.assign(static_cast<std::size_t>(CircuitSet::busCount * factor), 0.0f);

    // 4. Override maps of this build.
    Overrides snare;
    if (calibration.sdPortionChanged)
    {
        snare["c58"] = 5.6e-8;
        snare["c61"] = 1.5e-8;
        snare["r191"] = 10000;
        snare["r200"] = 0.1;
    }
    Overrides clap;
    if (calibration.cpPortionChanged)
        clap["r200cp"] = 10000;
    Overrides rimShot;
    rimShot["r313"] = calibration.rimShotR313;

    // 5. Shared circuits.
    const auto loadShared = [&](CircuitSet::SharedCircuit which, const char* fileName, const Overrides& overrides) {
        circuit::LinkedCircuit& target = board.shared(which);
        try
        {
            loadCircuit(target, models, textOf(fileName), std::nullopt, board, overrides);
        }
        catch (const std::exception& error)
        {
            throw blame(fileName, error);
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

    // 6. Jack and mixer slots; the mixer reads its voices from "mixin." nodes and
    //    writes its own "lo", apart from the metallic source's.
    for (int bus = 0; bus < CircuitSet::busCount; ++bus)
    {
        const std::string code(voiceCodes[static_cast<std::size_t>(bus)]);
        board.jackSlots[static_cast<std::size_t>(bus)] = board.slotFor("jack." + code);
        board.mixinSlots[static_cast<std::size_t>(bus)] = board.slotFor("mixin." + code);
    }
    for (circuit::InputLink& link : board.mix.inputLinks)
    {
        const std::string& name = board.mix.netlist.inputs[static_cast<std::size_t>(link.input)];
        for (int bus = 0; bus < CircuitSet::busCount; ++bus)
            if (name == voiceCodes[static_cast<std::size_t>(bus)])
                link.node = board.mixinSlots[static_cast<std::size_t>(bus)];
    }
    for (circuit::OutputLink& link : board.mix.outputLinks)
        if (board.mix.netlist.outputs[static_cast<std::size_t>(link.output)].name == "lo")
            link.node = board.slotFor("mix.lo");

    // 7. Voices.
    fullNetlists = switchSet("VO808_FULL");
    for (Voice& voice : board.voices)
    {
        voice.threshold = 1e-5;
        voice.capacitorThreshold = 0.005;
        voice.quietCount = 0;
        voice.silenced = false;
        voice.outputSnapshot.clear();
        voice.capacitorSnapshot.clear();
    }
    const auto loadRecord = [&](int record, const char* fileName, const char* code, const Overrides& overrides) {
        try
        {
            loadVoice(board.voices[static_cast<std::size_t>(record)], textOf(fileName), code, overrides, models);
        }
        catch (const std::exception& error)
        {
            throw blame(fileName, error);
        }
        voiceFiles[static_cast<std::size_t>(record)] = fileName;
    };
    loadRecord(0, "bd", "bd", {});
    loadRecord(1, "sd", "sd", snare);
    loadRecord(2, "lt", "lt", {});
    loadRecord(3, "mt", "mt", {});
    loadRecord(4, "ht", "ht", {});
    loadRecord(5, "rs", "rs", rimShot);
    if (!switchSet("VO808_POLE_BE"))
        for (circuit::LinkedCircuit& part : board.voices[5].parts)
            part.setPoleTrapezoidal(true);
    loadRecord(6, "cp", "cp", clap);
    loadRecord(11, "ma", "cp", {});
    loadRecord(7, "cb", "cb", {});
    loadRecord(8, "cy", "cy", {});
    loadRecord(9, "hats", "oh", {});

    // 8. Record 10 stands for the closed hi-hat's bus, which the hats drive.
    board.voices[10] = Voice();
    voiceFiles[10].clear();

    // 9. Binding.
    for (int record = 0; record < 10; ++record)
    {
        std::vector<std::string> jacks;
        if (record == 9)
            jacks = {"oh", "ch"};
        else if (record != 10)
            jacks = {std::string(voiceCodes[static_cast<std::size_t>(record)])};
        bindVoice(board.voices[static_cast<std::size_t>(record)], board, jacks);
    }
    bindVoice(board.voices[11], board, {"cp"});

    // 10. Quiet thresholds.
    const auto setThresholds = [&](int record, double voiceThreshold, double sleepyThreshold, double capacitor) {
        Voice& voice = board.voices[static_cast<std::size_t>(record)];
        voice.threshold = voiceThreshold;
        voice.capacitorThreshold = capacitor;
        for (circuit::LinkedCircuit& part : voice.parts)
            if (part.maskQuietOutputs)
                part.quietThreshold = sleepyThreshold;
    };
    for (const int record : {1, 6, 11})
        setThresholds(record, 0.001, 0.001, 0.005);
    setThresholds(7, 0.001, 0.001, 0.025);
    for (const int record : {8, 9})
        setThresholds(record, 0.0001, 0.0003, 0.005);

    // 11. The noise and the metallic source run all the time.
    board.noise.sleepEnabled = false;
    board.metal.sleepEnabled = false;

    // 12. Resamplers.
    for (Decimator& decimator : board.groupDecimators)
        decimator.design(board.group == 2 ? 1 : 0, 8);
    for (SymmetricFir& upsampler : board.voiceUpsamplers)
        upsampler.design(8, 100.0);
    board.noiseUpsampler.design(8, 100.0);
    for (std::vector<double>& line : board.delayLines)
        line.assign(CircuitSet::delayLength, 0.0);

    // 13. Sample rates.
    const double groupRate = board.group * internalRate;
    board.accent.setSampleRate(internalRate);
    board.mtrig.setSampleRate(internalRate);
    board.noise.setSampleRate(internalRate);
    board.metal.setSampleRate(groupRate);
    board.mix.setSampleRate(groupRate);
    for (int record = 0; record < CircuitSet::voiceCount; ++record)
        for (circuit::LinkedCircuit& part : board.voices[static_cast<std::size_t>(record)].parts)
            part.setSampleRate(CircuitSet::groupRateRecord(record) ? groupRate : internalRate);

    // 14. Engine slots; the group-rate voices read the white noise resampled to their rate.
    board.monoSlot = board.slotFor("mono");
    board.railSlot = board.slotFor("mute");
    board.accSlot = board.slotFor("acc");
    board.noiseSlot = board.slotFor("nz");
    board.wnSlot = board.slotFor("wn");
    board.wnUpSlot = board.slotFor("wn.up");
    for (const int record : {1, 6, 11})
        for (circuit::LinkedCircuit& part : board.voices[static_cast<std::size_t>(record)].parts)
            for (circuit::InputLink& link : part.inputLinks)
                if (link.node == board.wnSlot)
                    link.node = board.wnUpSlot;

    // 15. Oscillator and data-line slots.
    for (int k = 0; k < 6; ++k)
        board.oscillatorSlots[static_cast<std::size_t>(k)] = board.slotFor("o" + std::to_string(k + 1));
    for (int bus = 0; bus < CircuitSet::busCount; ++bus)
        board.dataSlots[static_cast<std::size_t>(bus)] =
            board.slotFor("data." + std::string(voiceCodes[static_cast<std::size_t>(bus)]));

    // 16. Oscillators.
    for (int k = 0; k < 6; ++k)
    {
        MetalOscillator& oscillator = board.oscillators[static_cast<std::size_t>(k)];
        oscillator.increment = calibration.metalFrequency[static_cast<std::size_t>(k)] / groupRate;
        oscillator.duty = calibration.metalDuty;
    }

    // 17. Noise amplitude.
    noNoise = switchSet("VO808_NONOISE");
    board.noiseAmplitude =
        noNoise ? 0.0 : calibration.noiseLevel / 9793.650432135631 * std::sqrt(0.5 * internalRate);

    // 18. Noise RMS: the energy of the noise circuit's impulse response at "wn".
    {
        circuit::LinkedCircuit probe = board.noise;
        circuit::CircuitState rest;
        rest.capacitorVoltages.assign(static_cast<std::size_t>(probe.capacitorCount), 0.0);
        rest.capacitorCurrents.assign(static_cast<std::size_t>(probe.capacitorCount), 0.0);
        rest.portVoltages.assign(static_cast<std::size_t>(probe.portCount), 0.0);
        // The declared inputs at 0 V; fixed sources (a supply) keep their values.
        rest.inputs = probe.inputs;
        for (std::size_t i = static_cast<std::size_t>(probe.fixedSourceCount); i < rest.inputs.size(); ++i)
            rest.inputs[i] = 0.0;
        probe.restoreState(rest);
        const int input = probe.netlist.findInput("nz");
        const int output = probe.netlist.findOutput("wn");
        double sum = 0;
        if (input >= 0 && output >= 0)
        {
            const int samples = static_cast<int>(0.05 * internalRate);
            const std::size_t inputIndex = static_cast<std::size_t>(probe.fixedSourceCount + input);
            for (int k = 0; k < samples; ++k)
            {
                probe.inputs[inputIndex] = k == 0 ? 1.0 : 0.0;
                probe.advance();
                const double value = probe.outputs[static_cast<std::size_t>(output)];
                sum += value * value;
            }
        }
        board.noiseRms = 1.021069729749316e-4 * std::sqrt(0.5 * internalRate) * std::sqrt(sum);
    }

    // 19. Quiet samples before a circuit may sleep: 0.1 s.
    board.quietSamples = static_cast<int>(0.1 * internalRate);
    board.edgeSteps = engineSwitches.edgeQuarters;

    // 20. Independent rows when the analysis allows and the switch does not forbid.
    board.interleaved = analyseInterleave() && !switchSet("VO808_INTERLEAVED");

    // 21. and 22. Private tables of the rows and the block buffers.
    for (std::vector<double>& table : board.rowNodes)
        table.assign(board.nodes.size(), 0.0);
    board.resizeBlock(4096);
    board.resizeBlock(blockSizeFor());

    // 23. Knobs and probes again on the new circuits, then rest.
    board.engine = this;
    board.addedBits = 0;
    applyPanel(panel);
    const std::array<std::string, 2> names = board.probeNames;
    setScopeProbe(0, names[0]);
    setScopeProbe(1, names[1]);
    settleOrThrow();
}

} // namespace vo808
