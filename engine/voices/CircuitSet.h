#pragma once

// The board: every circuit of one unit (the shared circuits and the voices), the
// node-voltage table through which they talk, the metallic source's oscillators
// and its state at rest, the noise source with its level and its upsampler to the
// group rate, the rates, and the maracas switch.
//
// The board is changed only through its operations: load, settle, wire, tick,
// wake, strike, set a control, catch up; everything else reads it through const
// accessors. The stages that render it (StretchSchedule on the block path, the
// voice engine sample by sample) and what they read (the trigger pulse, the line
// recorder, the mixer stage, the shared lines) belong to the voice engine and are
// handed to the operations that need them. An operation writes the node table and
// the circuits it is named for, and may write what it is handed; two of those
// parts write the board's own in turn, where an operation hands them over. The mixer stage
// writes the mixer's inputs into the node table (primeMixer, renderGroupRateStage)
// and, at the end of a stretch, the mix circuit's outputs and the mixer's inputs
// from its own copy (takeMixerValues). The line recorder keeps the noise circuit's
// state (idleNoiseSample) and, when an idle spell ends, replays the noise circuit
// from it in the node table and puts it back as it stood (catchUpIdleSpell).

#include "engine/circuit/LinkedCircuit.h"
#include "engine/circuit/ProbeTarget.h"
#include "engine/voices/LineRecorder.h"
#include "engine/voices/MetalOscillator.h"
#include "engine/voices/MixerStage.h"
#include "engine/voices/NodeTable.h"
#include "engine/voices/NoiseSource.h"
#include "engine/voices/SharedLines.h"
#include "engine/voices/SymmetricFir.h"
#include "engine/voices/TriggerPulse.h"
#include "engine/voices/Voice.h"
#include "engine/voices/VoiceTable.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace vo808 {

class CircuitSet
{
public:
    static constexpr int voiceCount = 12; // voice records; 10 is the closed hi-hat's bus, kept empty
    static constexpr int busCount = MixerStage::busCount;
    static constexpr int rowCount = 10;
    static_assert(LineRecorder::recordCount == voiceCount);
    static_assert(SharedLines::recordCount == voiceCount);
    static_assert(NodeTable::recordCount == voiceCount && NodeTable::busCount == busCount);

    // Shared circuits in the order of sharedSilenced.
    enum SharedCircuit : int
    {
        AccentCircuit,
        MtrigCircuit,
        NoiseCircuit,
        MetalCircuit,
        MixCircuit,
        SharedCircuitCount,
    };

    // --- The shared circuits ---
    const circuit::LinkedCircuit& shared(SharedCircuit which) const noexcept { return sharedOf(*this, which); }
    // Whether a shared circuit runs: awake and not silenced.
    bool sharedAwake(SharedCircuit which) const noexcept { return shared(which).isAwake() && !sharedSilenced[which]; }
    // Loads a shared circuit from the models text and its own text with the
    // overrides into the node table (loadCircuit): it may sleep (but for the noise
    // and the metallic source, which run all the time), its outputs are never held
    // back as quiet, and it is no longer silenced. Throws what loading throws, the
    // circuit then unchanged.
    void loadShared(SharedCircuit which, std::string_view models, std::string_view text,
                    const std::map<std::string, double>& overrides, const EngineSwitches& switches);
    // A shared circuit's operating point from the node table's values, its outputs
    // into the table; it wakes. Throws what the circuit's stamping throws.
    void settleShared(SharedCircuit which);
    // Sets a control of a shared circuit: true when it changed, which wakes it.
    bool setSharedControl(SharedCircuit which, const char* name, double value)
    {
        return sharedOf(*this, which).setControl(name, value);
    }
    // Wakes the mix circuit (an event, or a voice that is awake).
    void wakeMixer() noexcept { mix.wake(); }
    // Keeps the metallic source's state at rest (after its operating point).
    void keepMetalRest() { metalRest = metal.saveState(); }

    // --- The voices ---
    // The voice of a record (0..voiceCount-1).
    const Voice& voice(int record) const noexcept { return voices[static_cast<std::size_t>(record)]; }
    // The build: every voice's books new (Voice::resetBooks); a record's voice
    // loaded into the node table (Voice::load), or empty; bound to the jacks of
    // the buses named by their codes, in the node table (Voice::bind); given its
    // quiet thresholds.
    void resetVoiceBooks() noexcept
    {
        for (Voice& each : voices)
            each.resetBooks();
    }
    void loadVoice(int record, const std::vector<circuit::NetlistPart>& split, std::string_view models,
                   std::string_view text, const std::string& code, const std::map<std::string, double>& overrides,
                   const EngineSwitches& switches, bool poleTrapezoidal)
    {
        voices[static_cast<std::size_t>(record)].load(split, models, text, code, nodeTable, overrides, switches,
                                                      poleTrapezoidal);
    }
    void clearVoice(int record) { voices[static_cast<std::size_t>(record)] = Voice(); }
    void bindVoice(int record, const std::vector<std::string>& jackCodes, bool partSleepForbidden, bool timeTicks);
    void setVoiceQuietThresholds(int record, double jackVolts, double sleepyPartVolts) noexcept
    {
        voices[static_cast<std::size_t>(record)].setQuietThresholds(jackVolts, sleepyPartVolts);
    }
    // A voice's operating point from the node table (Voice::settleDc); its quiet
    // run starts again. Throws what the circuit's stamping throws.
    void settleVoice(int record)
    {
        Voice& each = voices[static_cast<std::size_t>(record)];
        each.settleDc(nodeTable.values());
        each.restartQuietRun();
    }
    // Sets a control on every part of a record's voice; when any part changed, the
    // voice wakes and this is true.
    bool setVoiceControl(int record, const char* name, double value)
    {
        Voice& each = voices[static_cast<std::size_t>(record)];
        if (!each.setControl(name, value))
            return false;
        each.wake();
        return true;
    }
    // One time step of a record's voice in table: the board's node table, or a
    // row's copy of it on the block path (Voice::tick).
    void tickVoice(int record, int quietLimit) noexcept { tickVoice(record, nodeTable.values(), quietLimit); }
    void tickVoice(int record, double* table, int quietLimit) noexcept
    {
        voices[static_cast<std::size_t>(record)].tick(table, quietLimit);
    }
    // A trigger edge of pulse for a voice record: the step controls scaled to its
    // rate.
    void strikeVoice(int record, const TriggerPulse& pulse) noexcept
    {
        pulse.strike(voices[static_cast<std::size_t>(record)], groupRateRecord(record) ? group : 1);
    }

    // --- Every circuit ---
    // Calls visit on every circuit of the board, to read: the shared circuits in
    // their order, then every part of every voice. Three operations change every
    // circuit: rebuildWithProbes and resetCircuits here, and applyRates (Rates).
    template <typename Visit>
    void forEachCircuit(Visit&& visit) const
    {
        for (int which = 0; which < SharedCircuitCount; ++which)
            visit(sharedOf(*this, static_cast<SharedCircuit>(which)));
        for (const Voice& each : voices)
            for (const circuit::LinkedCircuit& part : each.parts())
                visit(part);
    }
    // Every circuit rebuilt with the scope's two probe targets (rebuildWithProbes):
    // each carries the probes that fall on it and drops any other. A circuit that
    // cannot be rebuilt stays as it was, without the new probe. Never throws.
    void rebuildWithProbes(const ProbeTarget& first, const ProbeTarget& second) noexcept;
    // Every circuit from the start of its netlist, every voice awake.
    void resetCircuits() noexcept;

    // --- Rates ---
    // The rates of a build: the internal rate in Hz and the group (1, or 2 when the
    // metallic voices and the mixer run at twice the internal rate), and with them
    // the quiet time in internal samples.
    void setRates(double internalHz, int groupFactor) noexcept;
    // The loaded circuits at their rates and the noise upsampler.
    void applyRates();
    int groupFactor() const noexcept { return group; }
    int quietSampleCount() const noexcept { return quietSamples; }

    // --- The sources ---
    // Oscillator k of the metallic source at frequencyHz with the given duty.
    void tuneOscillator(int k, double frequencyHz, double duty) noexcept
    {
        MetalOscillator& oscillator = oscillators[static_cast<std::size_t>(k)];
        oscillator.increment = frequencyHz / (group * internalRate);
        oscillator.duty = duty;
    }
    // The oscillators at the start of their low half, their lines at 0 V.
    void restartOscillators() noexcept;
    // The oscillators moved on by steps group-rate steps without their lines.
    void skipOscillators(std::uint64_t steps) noexcept
    {
        for (MetalOscillator& oscillator : oscillators)
            oscillator.advance(steps);
    }
    // The white noise's level: its amplitude for the trimmer level (0: none).
    void setNoiseLevel(double level) noexcept
    {
        noiseScale = level / 9793.650432135631 * std::sqrt(0.5 * internalRate);
    }
    // The RMS of the white noise per unit of level, from the noise circuit's
    // impulse response at its rate.
    void measureNoiseRms();
    double noiseRms() const noexcept { return noiseRmsVolts; }
    // The noise upsampler primed with the present white noise.
    void primeNoiseUpsampler() noexcept;

    // --- Rendering in the node table ---
    // The lines of one internal sample with pulse's events in the node table, on
    // either path: the pulse on "mono", the rail, the accent and instrument lines,
    // the trigger circuits over an edge of the pulse, and one tick of the trigger
    // circuits and of the noise.
    void driveSharedLines(const TriggerPulse& pulse, TriggerPulse::SampleEvents events) noexcept;
    // The white noise of the present internal sample at the group rate: its group
    // values (through the noise upsampler at group 2) into values.
    void groupRateNoise(double (&values)[2]) noexcept
    {
        const double white = nodeTable[nodeTable.wnSlot()];
        values[0] = white;
        values[1] = 0.0;
        if (group == 2)
            noiseUpsampler.process(white, values);
    }
    // One group-rate tick of the metallic source: the upsampled white noise
    // whiteNoiseUp and the next values of the oscillators on their lines, then the
    // metal circuit.
    void tickMetal(double whiteNoiseUp) noexcept
    {
        double* table = nodeTable.values();
        table[nodeTable.wnUpSlot()] = whiteNoiseUp;
        tickMetal(table, oscillators);
    }
    // The group-rate stage of one internal sample on the sample-by-sample path and
    // while settling: the metallic source (its lines recorded), the group-rate
    // voices and, through mixer's buses, (with mix) the mixer.
    void renderGroupRateStage(MixerStage& mixer, LineRecorder& recorder, bool mix, float* destination) noexcept;
    // One tick of the mix circuit at group step k of an internal sample in table
    // (the node table's or the mixer stage's copy), on inputs the mixer stage has
    // fed; the output goes to destination[k] unless it is null.
    void tickMixer(double* table, int k, float* destination) noexcept;

    // --- Catching up (LineRecorder) ---
    // Plans recorder for the board's lines (lines) at internalHz: the parts that
    // catch up are those that read a line that keeps moving while the board is
    // quiet, and an idle spell's snapshots make the noise lines again.
    void planLineRecording(LineRecorder& recorder, const SharedLines& lines, double internalHz);
    // Before a trigger wakes record, when some part of it reads a line that keeps
    // moving: every such part that slept, or every part when the whole voice
    // slept, is stepped in table through the record's catch-up length of internal
    // samples before internal sample sample of the stretch (0 on the
    // sample-by-sample path), under the voice's shared lines of those samples
    // (lines' histories before the recorder's rings), so that it meets the hit in
    // the state the lines have left it in. The voice's other inputs keep the
    // values of the sample before meanwhile.
    void catchUpVoice(int record, double* table, int sample, const LineRecorder& recorder,
                      const SharedLines& lines) noexcept;
    // On the sample-by-sample path, before the lines of the present sample are
    // written: every voice that plays and is struck (struck bits) catches up in the
    // node table, as each row does on the block path.
    void catchUpStruck(std::uint16_t struck, const LineRecorder& recorder, const SharedLines& lines) noexcept;
    // One idle internal sample at position: the noise's snapshot when the recorder
    // says it is due, the noise circuit and the noise upsampler.
    void idleNoiseSample(std::uint64_t position, LineRecorder& recorder) noexcept
    {
        if (recorder.snapshotDue(position))
            recorder.takeNoiseSnapshot(gauss, noise, noiseUpsampler);
        double* table = nodeTable.values();
        tickNoise(table);
        if (group == 2)
            noiseUpsampler.push(table[nodeTable.wnSlot()]);
    }
    // When the board wakes after an idle spell that ended at internal sample end:
    // the metallic source brought up to date from its state at rest, and the
    // recorder's lines of the spell's end made again.
    void catchUpIdleSpell(LineRecorder& recorder, std::uint64_t end) noexcept;

    // --- Routing ---
    // The voice record that row r renders (the switched record of the row, the
    // maracas, while the maracas switch is on), the bus it drives, the instrument
    // bits that trigger it and whether it runs at the group rate.
    int rowRecord(int row) const;
    // The record that plays in the place of record: its row's record.
    int playedRecord(int record) const { return rowRecord(voiceRouting.rowOfRecord[static_cast<std::size_t>(record)]); }
    static int busOfRecord(int record) { return voiceRouting.busOfRecord[static_cast<std::size_t>(record)]; }
    static std::uint16_t bitsOfRecord(int record)
    {
        return voiceRouting.bitsOfRecord[static_cast<std::size_t>(record)];
    }
    static bool groupRateRecord(int record) { return voiceRouting.groupRateRecord[static_cast<std::size_t>(record)]; }
    // The maracas switch as the panel sets it (VoiceEngine::applyPanel): on, the
    // maracas play in the hand claps' row.
    void setMaracas(bool on) noexcept { maracas = on; }

    // How long a circuit stays quiet before it may sleep (a part marked to sleep:
    // a quarter of it).
    static constexpr double quietSeconds = 0.1;
    // Group-rate steps through which the metallic source is brought up to date.
    static constexpr int metalReplaySteps = 3072;
    static_assert(LineRecorder::longCatchUpSeconds < quietSeconds / 4,
                  "a struck part would fall asleep again while it catches up");

    // --- The node table ---
    // The slot of each name, the voltages, the engine's lines and the slots each
    // voice record writes, to read.
    const NodeTable& nodes() const noexcept { return nodeTable; }
    // Every line at rest (NodeTable::restLines).
    void restLines(bool railOn) noexcept { nodeTable.restLines(railOn); }
    // The lines the engine drives named in the table; the group-rate voices read
    // the white noise resampled to their rate.
    void wireEngineLines();
    // The slots a record's voice writes become the record's own; they are returned.
    const std::vector<int>& claimVoiceOutputs(int record)
    {
        return nodeTable.claimOutputs(record, voices[static_cast<std::size_t>(record)]);
    }
    // What a voice record's row wrote to its copy rowTable of the table (the
    // record's own slots) becomes the table's, at the end of a stretch.
    void takeRowValues(int record, const double* rowTable) noexcept { nodeTable.takeOwnedValues(record, rowTable); }

    // --- The mixer's buses (MixerStage) ---
    // The mixer's wiring: each bus's jack and the mixer input it feeds, in the node
    // table; the mix circuit reads its voices from those inputs and writes "lo" to
    // "mix.lo", apart from the metallic source's.
    void wireMixer(MixerStage& mixer);
    // What each voice record and the mixer read of the shared lines, from the
    // inputs of their circuits.
    void planLineReads(SharedLines& lines, MixerStage& mixer) const;
    // The mixer's resamplers and level meters primed with the node table's resting
    // values, which get the mixer's inputs.
    void primeMixer(MixerStage& mixer) noexcept { mixer.prime(nodeTable.values()); }
    // What the mixer stage wrote to its copy of the table in a stretch (the mix
    // circuit's outputs, the mixer's inputs) becomes the table's.
    void takeMixerValues(const MixerStage& mixer) noexcept { mixer.endStretch(nodeTable.values(), mix); }

private:
    friend class CircuitSetParts;

    // One tick of a shared circuit; a circuit that fails is silenced for good.
    void tickShared(SharedCircuit which, double* table, int quietLimit) noexcept;
    // One internal-rate tick of the noise circuit on the next draw of the source.
    void tickNoise(double* table) noexcept
    {
        table[nodeTable.noiseSlot()] = gauss.draw() * noiseScale;
        tickShared(NoiseCircuit, table, quietSamples);
    }
    // One group-rate tick of the metallic source in table: the next values of the
    // oscillators from (the board's own, or a replay of them) on their lines, then
    // the metal circuit.
    void tickMetal(double* table, std::array<MetalOscillator, 6>& from) noexcept
    {
        for (std::size_t o = 0; o < from.size(); ++o)
            table[nodeTable.oscillatorSlot(static_cast<int>(o))] = from[o].next();
        tickShared(MetalCircuit, table, group * quietSamples);
    }
    // The metallic source's present state from its state at rest, its last group
    // rows into the recorder.
    void catchUpMetal(LineRecorder& recorder) noexcept;
    // Read by tests through CircuitSetParts: metallic oscillator k and the white
    // noise's amplitude.
    const MetalOscillator& oscillator(int k) const noexcept { return oscillators[static_cast<std::size_t>(k)]; }
    double noiseAmplitude() const noexcept { return noiseScale; }

    template <typename Board>
    static std::conditional_t<std::is_const_v<Board>, const circuit::LinkedCircuit&, circuit::LinkedCircuit&>
    sharedOf(Board& board, SharedCircuit which) noexcept
    {
        switch (which)
        {
            case AccentCircuit: return board.accent;
            case MtrigCircuit: return board.mtrig;
            case NoiseCircuit: return board.noise;
            case MetalCircuit: return board.metal;
            default: return board.mix;
        }
    }

    circuit::LinkedCircuit accent;
    circuit::LinkedCircuit mtrig;
    circuit::LinkedCircuit noise;
    circuit::LinkedCircuit metal;
    circuit::LinkedCircuit mix;
    std::array<Voice, voiceCount> voices;
    std::array<MetalOscillator, 6> oscillators;
    NoiseSource gauss; // MT19937-64 seeded with 2056, Marsaglia's polar method
    double noiseScale = 0;
    double noiseRmsVolts = 0;
    SymmetricFir noiseUpsampler;
    // Shared circuits silenced after a failure while rendering (until the next build).
    std::array<bool, SharedCircuitCount> sharedSilenced{};
    // The internal rate in Hz, the group, and the quiet time in internal samples.
    double internalRate = 0;
    int group = 1;
    int quietSamples = 9600;
    bool maracas = false;

    NodeTable nodeTable;
    circuit::CircuitState metalRest;
};

} // namespace vo808
