// VoiceEngine's construction and build: rates and filters for a host rate, every
// circuit of the unit loaded from its netlist with the unit's values and wired into
// the board's node table, then the board brought to rest.

#include "engine/voices/VoiceEngine.h"

#include "engine/voices/LoadCircuit.h"
#include "engine/voices/NetlistRegistry.h"
#include "engine/voices/NetlistSource.h"
#include "engine/voices/ProgramName.h"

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

} // namespace

VoiceEngine::VoiceEngine()
    : board(std::make_unique<CircuitSet>()), schedule(*board, pulse, capture, recorder, mixer, lines, spell)
{
}

VoiceEngine::~VoiceEngine() = default;

void VoiceEngine::setCalibration(const Calibration& unit)
{
    unitValues = unit;
    build(hostHz);
}

void VoiceEngine::setNetlistSource(NetlistSource* source)
{
    textSource = source;
}

void VoiceEngine::setMaximumBlockSize(int hostSamples)
{
    maximumHostBlock = std::max(0, hostSamples);
    if (built)
        schedule.resizeBlock(blockSizeFor());
}

int VoiceEngine::blockSizeFor() const
{
    const long wanted = static_cast<long>(maximumHostBlock) * oversampling;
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
        std::fprintf(stderr, "%s: %g Hz is no sample rate; the voice engine stays silent\n", programName(),
                     hostSampleRate);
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
                std::fprintf(stderr, "%s: the voices could not be built (%s: %s); the engine stays silent\n",
                             programName(), failure.file.c_str(), failure.what.c_str());
                return;
            }
            std::fprintf(stderr, "%s: replacement netlist %s.cir failed (%s); using the built-in text\n", programName(),
                         culprit.c_str(), failure.what.c_str());
            builtInOnly.insert(culprit);
        }
        catch (const std::exception& error)
        {
            std::fprintf(stderr, "%s: the voices could not be built (%s); the engine stays silent\n", programName(),
                         error.what());
            return;
        }
    }
}

void VoiceEngine::buildOnce(double hostSampleRate, const std::set<std::string>& builtInOnly)
{
    const std::string_view models = textFor("models", modelsText(), builtInOnly);
    chooseRates(hostSampleRate);
    loadSharedCircuits(models, builtInOnly);
    board->wireMixer(mixer);
    loadVoices(models, builtInOnly);
    bindVoices();
    mixer.design(board->groupFactor());
    board->applyRates();
    // The lines the engine drives; the group-rate voices read the white noise
    // resampled to their rate.
    board->wireEngineLines();
    tuneSources();
    planRendering();

    // Knobs and probes again on the new circuits, then rest.
    applyPanel(panelState);
    const std::array<std::string, 2> names = {capture.channelName(0), capture.channelName(1)};
    setScopeProbe(0, names[0]);
    setScopeProbe(1, names[1]);
    settleOrThrow();
}

void VoiceEngine::chooseRates(double hostSampleRate)
{
    // The oversampling factor: 2 below 80 kHz, else 1, or the switch's, as 1, 2,
    // 4 or 8 (one to three half-band stages).
    hostHz = hostSampleRate;
    oversampling = buildSwitches.factor ? oversamplingFactor(*buildSwitches.factor) : hostSampleRate < 80000 ? 2 : 1;
    const int stages = oversampling == 8 ? 3 : oversampling == 4 ? 2 : oversampling == 2 ? 1 : 0;
    internalHz = oversampling * hostSampleRate;

    // The group: the metallic voices and the mixer at twice the internal rate
    // while it stays below 150 kHz.
    int group = internalHz < 150000 ? 2 : 1;
    if (buildSwitches.group)
        group = groupFactor(*buildSwitches.group);

    // The output decimators and buffers; the main decimator has at most three stages.
    mainDecimator.design(std::min(stages + (group == 2 ? 1 : 0), 3), 32);
    if (group == 2 && stages == 3)
        group = 1;
    board->setRates(internalHz, group);
    mainBuffer.assign(static_cast<std::size_t>(oversampling * group), 0.0f);
    for (Decimator& decimator : voiceDecimators)
        decimator.design(stages, 32);
    voiceBuffer.assign(static_cast<std::size_t>(CircuitSet::busCount * oversampling), 0.0f);
}

void VoiceEngine::loadSharedCircuits(std::string_view models, const std::set<std::string>& builtInOnly)
{
    const auto loadShared = [&](CircuitSet::SharedCircuit which, std::string_view code, const Overrides& overrides) {
        const std::string fileName(netlistOf(circuitTable, code));
        try
        {
            board->loadShared(which, models, textFor(fileName, embeddedText(fileName), builtInOnly), overrides,
                              buildSwitches);
        }
        catch (const std::exception& error)
        {
            throw BuildFailure{fileName, error.what()};
        }
        sharedFiles[which] = fileName;
    };
    loadShared(CircuitSet::AccentCircuit, "accent", {});
    loadShared(CircuitSet::MtrigCircuit, "mtrig", partValuesOf(unitValues, "mtrig"));
    loadShared(CircuitSet::NoiseCircuit, "noise", partValuesOf(unitValues, "noise"));
    loadShared(CircuitSet::MetalCircuit, "metal", {});
    loadShared(CircuitSet::MixCircuit, "mix", partValuesOf(unitValues, "mix"));
}

VoiceEngine::Overrides VoiceEngine::overridesOf(int record) const
{
    // The service modifications of the snare and the hand clap (the portion the
    // unit's serial number says was changed), and the rim shot's trimmed resistor.
    Overrides overrides;
    if (record == Record::sd && unitValues.sdPortionChanged)
    {
        overrides["c58"] = 5.6e-8;
        overrides["c61"] = 1.5e-8;
        overrides["r191"] = 10000;
        overrides["r200"] = 0.1;
    }
    if (record == Record::cp && unitValues.cpPortionChanged)
        overrides["r200cp"] = 10000;
    if (record == Record::rs)
        overrides["r313"] = unitValues.rimShotR313;
    return overrides;
}

void VoiceEngine::loadVoices(std::string_view models, const std::set<std::string>& builtInOnly)
{
    board->resetVoiceBooks();
    // In the table's order; a voice is loaded under its bus's code (the maracas as
    // "cp"). A record without a netlist holds a bus its row's voice drives: it stays
    // an empty voice.
    for (const CircuitRow& row : circuitTable)
    {
        if (row.record < 0)
            continue;
        const auto record = static_cast<std::size_t>(row.record);
        if (row.netlist.empty())
        {
            board->clearVoice(row.record);
            voiceFiles[record].clear();
            continue;
        }
        const std::string fileName(row.netlist);
        try
        {
            loadVoice(row.record, textFor(fileName, embeddedText(fileName), builtInOnly),
                      std::string(voiceCodes[static_cast<std::size_t>(row.bus)]), overridesOf(row.record), models);
        }
        catch (const std::exception& error)
        {
            throw BuildFailure{fileName, error.what()};
        }
        voiceFiles[record] = fileName;
    }
}

void VoiceEngine::bindVoices()
{
    // Each voice drives the jacks of the buses it carries.
    for (int record = 0; record < CircuitSet::voiceCount; ++record)
    {
        if (!voiceRouting.hasCircuit[static_cast<std::size_t>(record)])
            continue;
        std::vector<std::string> jacks;
        for (int bus = 0; bus < CircuitSet::busCount; ++bus)
            if ((voiceRouting.busesOfRecord[static_cast<std::size_t>(record)] & (1u << bus)) != 0)
                jacks.emplace_back(voiceCodes[static_cast<std::size_t>(bus)]);
        board->bindVoice(record, jacks, buildSwitches.noPartSleep, buildSwitches.profile);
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
        board->setVoiceQuietThresholds(entry.record, entry.voice, entry.sleepyPart);
    }
}

void VoiceEngine::tuneSources()
{
    for (int k = 0; k < 6; ++k)
        board->tuneOscillator(k, unitValues.metalFrequency[static_cast<std::size_t>(k)], unitValues.metalDuty);
    board->setNoiseLevel(buildSwitches.noNoise ? 0.0 : unitValues.noiseLevel);
    board->measureNoiseRms();
}

void VoiceEngine::planRendering()
{
    pulse.setEdgeQuarters(buildSwitches.edgeQuarters);

    // Independent rows when the analysis allows and the switch does not forbid;
    // the rows' private tables and the block buffers.
    schedule.renderByRows(rowsAreIndependent() && !buildSwitches.interleaved);
    schedule.resizeBlock(4096);
    schedule.resizeBlock(blockSizeFor());

    // What the shared lines did in the last milliseconds, for a struck voice
    // whose parts slept while the lines they read kept moving (LineRecorder).
    board->planLineRecording(recorder, lines, internalHz);
}

} // namespace vo808
