#pragma once

// The board: every circuit of one unit, the shared node-voltage table through which
// they talk, the metallic source's oscillators, the noise source, the resamplers
// between the internal and the group rate, and the buffers block rendering works in.
//
// Rendering a stretch runs the shared circuits sample by sample and records every
// shared line in the histories (SharedLines); the ten voice rows replay those
// lines on private copies of the node table, and the mixer stage gathers their
// outputs on a private table of its own. On the worker pool the three stages
// overlap as a pipeline: each publishes how many samples it has finished, a row
// waits only for the shared lines of the sample it is about to render and the
// mixer only for the rows' outputs of its sample, so that the stretch takes about
// as long as its slowest stage instead of the sum of the shared stage, the
// slowest row and the mixer (StretchPipeline). Every buffer is sized by the
// build, so rendering allocates nothing.

#include "engine/circuit/LinkedCircuit.h"
#include "engine/voices/LineRecorder.h"
#include "engine/voices/MetalOscillator.h"
#include "engine/voices/MixerStage.h"
#include "engine/voices/NodeTable.h"
#include "engine/voices/NoiseSource.h"
#include "engine/voices/ProbeCapture.h"
#include "engine/voices/QuietSpell.h"
#include "engine/voices/SharedLines.h"
#include "engine/voices/StretchPipeline.h"
#include "engine/voices/SymmetricFir.h"
#include "engine/voices/TriggerPulse.h"
#include "engine/voices/Voice.h"
#include "engine/voices/VoiceTable.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vo808 {

class WorkerPool;

class CircuitSet
{
public:
    static constexpr int voiceCount = 12; // voice records; 10 is the closed hi-hat's bus, kept empty
    static constexpr int busCount = MixerStage::busCount;
    static constexpr int rowCount = StretchPipeline::rowCount;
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

    // Sizes the block buffers for L internal samples. Buffers that already hold
    // enough stay as they are (they never shrink); otherwise all are resized and
    // cleared.
    void resizeBlock(int internalSamples);
    // Internal samples the block buffers hold (resizeBlock).
    int stretchCapacity() const noexcept { return blockCapacity; }

    // The block path's stretch of length internal samples begins: the rows and the
    // mixer stage start from copies of the node table as it stands.
    void beginStretch(int length) noexcept;
    // The stretch ends: its last lines go to the record of the recent past, and
    // what the rows that ran and the mixer stage wrote to their copies of the node
    // table goes back to the table.
    void endStretch() noexcept;
    // Internal samples of the last stretch on the block path (0 before the first).
    int stretchLength() const noexcept { return blockLength; }

    // Readies voice row 0..9 for the stretch on its private copy of the table; a
    // row whose voice sleeps and is not triggered is filled with its held outputs
    // and finished at once (false).
    bool beginRow(int row) noexcept;

    // Renders internal samples [from, to) of a row that beginRow readied, each
    // once the shared stage has finished it; a failing voice silences itself.
    void renderRowSamples(int row, int from, int to) noexcept;

    // The mixer stage of internal sample sample of the stretch, on the mixer
    // stage's table, once the rows have finished the buses of that sample: the
    // shared lines the mixer reads, G mixer samples into destination, and the
    // buses' levels of the sample.
    void gatherOutputs(int sample, float* destination) noexcept;

    // The group-rate stage of one internal sample on the serial path and while
    // settling: the metallic source, the group-rate voices and (with mix) the mixer.
    void renderGroupRateStage(double* table, bool mix, float* destination) noexcept;

    // The lines of one internal sample with events in table, on either path: the
    // pulse on "mono", the rail, the accent and instrument lines, the trigger
    // circuits over an edge of the pulse, and one tick of the trigger circuits and
    // of the noise.
    void driveSharedLines(double* table, TriggerPulse::SampleEvents events) noexcept;

    const circuit::LinkedCircuit& shared(SharedCircuit which) const noexcept { return sharedOf(*this, which); }
    // Whether a shared circuit runs: awake and not silenced.
    bool sharedAwake(SharedCircuit which) const noexcept { return shared(which).isAwake() && !sharedSilenced[which]; }
    // Loads a shared circuit from the models text and its own text with the
    // overrides into the node table (loadCircuit): it may sleep, its outputs are
    // never held back as quiet, and it is no longer silenced. Throws what loading
    // throws, the circuit then unchanged.
    void loadShared(SharedCircuit which, std::string_view models, std::string_view text,
                    const std::map<std::string, double>& overrides, const EngineSwitches& switches);
    // A shared circuit's operating point from the node table's values, its outputs
    // into the table; it wakes. Throws what the circuit's stamping throws.
    void settleShared(SharedCircuit which);
    // Wakes a shared circuit; sets one of its controls (true when it changed, which
    // wakes it); lets it sleep, or keeps it running.
    void wakeShared(SharedCircuit which) noexcept { sharedOf(*this, which).wake(); }
    bool setSharedControl(SharedCircuit which, const char* name, double value)
    {
        return sharedOf(*this, which).setControl(name, value);
    }
    void allowSharedSleep(SharedCircuit which, bool on) noexcept { sharedOf(*this, which).allowSleep(on); }

    // The voice of a record (0..voiceCount-1).
    const Voice& voice(int record) const noexcept { return voices[static_cast<std::size_t>(record)]; }
    // The build: every voice's books new (Voice::resetBooks); a record's voice
    // loaded into the node table (Voice::load), or empty; bound to the jacks of
    // jackSlots (Voice::bind); given its quiet thresholds.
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
    void bindVoice(int record, std::vector<int> jackSlots, bool partSleepForbidden, bool timeTicks)
    {
        voices[static_cast<std::size_t>(record)].bind(std::move(jackSlots), partSleepForbidden, timeTicks);
    }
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
    // One time step of a record's voice in table (Voice::tick).
    void tickVoice(int record, double* table, int quietLimit) noexcept
    {
        voices[static_cast<std::size_t>(record)].tick(table, quietLimit);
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

    // Calls visit on every circuit of the board: the shared circuits in their
    // order, then every part of every voice.
    template <typename Visit>
    void forEachCircuit(Visit&& visit)
    {
        for (int which = 0; which < SharedCircuitCount; ++which)
            visit(sharedOf(*this, static_cast<SharedCircuit>(which)));
        for (Voice& each : voices)
            for (std::size_t p = 0; p < each.parts().size(); ++p)
                visit(each.part(p));
    }
    // Every circuit from the start of its netlist, every voice awake.
    void resetCircuits() noexcept;

    // The rates of a build: the internal rate in Hz and the group (1, or 2 when the
    // metallic voices and the mixer run at twice the internal rate), and with them
    // the quiet time in internal samples.
    void setRates(double internalHz, int groupFactor) noexcept;
    // The loaded circuits at their rates and the resamplers between the rates.
    void applyRates();
    int groupFactor() const noexcept { return group; }
    int quietSampleCount() const noexcept { return quietSamples; }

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

    // One group-rate tick of the metallic source in table: the next values of the
    // board's oscillators on their lines, then the metal circuit (whose white-noise
    // line the caller has set).
    void tickMetal(double* table) noexcept { tickMetal(table, oscillators); }

    // The white noise of the present internal sample in table at the group rate:
    // its group values (through the noise upsampler at group 2) into values.
    void groupRateNoise(const double* table, double (&values)[2]) noexcept
    {
        values[0] = table[nodeTable.wnSlot()];
        values[1] = 0.0;
        if (group == 2)
            noiseUpsampler.process(table[nodeTable.wnSlot()], values);
    }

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

    // How long a circuit stays quiet before it may sleep (a part marked to sleep:
    // a quarter of it).
    static constexpr double quietSeconds = 0.1;

    // Group-rate steps through which the metallic source is brought up to date.
    static constexpr int metalReplaySteps = 3072;
    static_assert(LineRecorder::longCatchUpSeconds < quietSeconds / 4,
                  "a struck part would fall asleep again while it catches up");

    // The pool the rows and the mixer stage of the block path run on (none: all on
    // the calling thread).
    void setWorkerPool(WorkerPool* workers) noexcept { pool = workers; }
    WorkerPool* workerPool() const noexcept { return pool; }
    // Whether stretches of a few samples or more go through the voice rows (the
    // block path); otherwise every stretch is rendered sample by sample.
    void renderByRows(bool on) noexcept { byRows = on; }
    bool rendersByRows() const noexcept { return byRows; }
    // The maracas switch as the panel sets it (VoiceEngine::applyPanel): on, the
    // maracas play in the hand claps' row.
    void setMaracas(bool on) noexcept { maracas = on; }

    // The count of internal samples since the board was last brought to rest, and
    // the quiet spell it is in.
    const QuietSpell& quietSpell() const noexcept { return spell; }
    // length internal samples were rendered: the next stretch begins after them.
    // Outside a quiet spell, when quietNow() finds the board quiet, one begins after
    // the last sample at which any stage was active.
    template <typename QuietNow>
    void moveOn(int length, const QuietNow& quietNow) noexcept
    {
        spell.moveOn(length);
        if (!spell.quiet() && quietNow())
            spell.begin(stagePipeline.lastActive());
    }
    // Stage was active at internal sample sample of the present stretch.
    void markActive(int stage, int sample) noexcept
    {
        stagePipeline.markActive(stage, spell.position() + static_cast<std::uint64_t>(sample) + 1);
    }
    // The board brought to rest at the present sample: no stage active since, no
    // quiet spell, no idle spell.
    void restActivity() noexcept
    {
        forgetQuietSpell();
        stagePipeline.restActivity(spell.position());
    }
    // The same, with the count of samples started again at 0.
    void restartCount() noexcept
    {
        spell.restart();
        restActivity();
    }

    // Sizes the record of the shared lines' recent past for internalHz and finds
    // the parts that catch up with it: those that read a line that keeps moving
    // while the board is quiet.
    void planLineRecording(double internalHz);
    // Appends the present values of the shared lines in table to their record (on
    // the sample-by-sample path, after the sample's lines are written).
    void recordRecentShared(const double* table) noexcept
    {
        lines.recordShared(table, stretchLines.internalRateSlots());
    }
    // On the sample-by-sample path, before the lines of the present sample are
    // written: every voice that plays and is struck (struck bits) catches up
    // (catchUpRecord), as each row does on the block path.
    void catchUpStruck(std::uint16_t struck, double* table) noexcept;

    // An idle spell begins at the present sample (unless one has).
    void beginIdleSpell() noexcept { lines.beginIdleSpell(spell.position()); }
    // One idle internal sample at position: the noise's snapshot when it is due,
    // the noise circuit and the noise upsampler.
    void idleNoiseSample(std::uint64_t position, double* table) noexcept
    {
        if (lines.snapshotDue(position))
            lines.takeNoiseSnapshot(gauss, noise, noiseUpsampler);
        tickNoise(table);
        if (group == 2)
            noiseUpsampler.push(table[nodeTable.wnSlot()]);
    }
    // The board woke in a quiet spell: no quiet spell, no idle spell, and after an
    // idle spell the lines brought up to date (catchUpIdleSpell).
    void endQuietSpell() noexcept;
    // Keeps the metallic source's state at rest (after its operating point).
    void keepMetalRest() { metalRest = metal.saveState(); }

    // The node table: the slot of each name, the voltages, the engine's lines and
    // the slots each voice record writes.
    const NodeTable& nodes() const noexcept { return nodeTable; }
    // The node table's voltages (entry 0 first), which the sample-by-sample path
    // and the shared stage render in.
    double* nodeValues() noexcept { return nodeTable.values(); }
    // The slot of a node name, a new one for a name seen for the first time (the
    // build).
    int slotFor(const std::string& name) { return nodeTable.slotFor(name); }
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

    // The schedule of the block path's stretches: the stages' progress, activity,
    // task order and times.
    const StretchPipeline& pipeline() const noexcept { return stagePipeline; }
    // The pipeline's stretch begins, its tasks ordered for threads threads (the
    // caller and the pool's workers) with the rows struck in it counting as more.
    void orderStretchTasks(int threads) noexcept
    {
        stagePipeline.beginStretch();
        stagePipeline.orderTasks(struckRows(), threads);
    }
    // Stage has finished the stretch's internal samples before samples.
    void finishStage(int stage, int samples) noexcept { stagePipeline.finishStage(stage, samples); }
    // The time stage took in the stretch, or a part of it to add.
    void setStageSeconds(int stage, double seconds) noexcept { stagePipeline.setStageSeconds(stage, seconds); }
    void addStageSeconds(int stage, double seconds) noexcept { stagePipeline.addStageSeconds(stage, seconds); }
    // The mixer stage's place in the stretch (StretchPipeline::upstreamReached,
    // setMixerNext).
    bool mixerUpstreamReached(int needed, int waitFor, bool wait) noexcept
    {
        return stagePipeline.upstreamReached(needed, waitFor, wait);
    }
    void setMixerNext(int hostSample) noexcept { stagePipeline.setMixerNext(hostSample); }

    // The buses and the mixer's input stage: the jacks and the mixer's inputs, the
    // resamplers between the rates, the levels, the stretch's bus buffers.
    const MixerStage& mixer() const noexcept { return mixerStage; }
    // The mixer's wiring: each bus's jack and the mixer input it feeds, in the node
    // table; the mix circuit reads its voices from those inputs and writes "lo" to
    // "mix.lo", apart from the metallic source's.
    void wireMixer();
    // The mixer stage's resamplers and level meters primed with the node table's
    // resting values.
    void primeMixer() noexcept { mixerStage.prime(nodeTable.values()); }

    // The trigger pulse with the instrument bits and the power-up timer, and the
    // events they mark in each internal sample of the stretch.
    const TriggerPulse& pulse() const noexcept { return triggerPulse; }
    // The pulse as the machine sets it (TriggerPulse::set); the power coming on with
    // the rail after railDelay seconds; every timer at rest; the edges' steps.
    void setPulse(bool high, std::uint16_t instrumentBits, double pulseSeconds) noexcept
    {
        triggerPulse.set(high, instrumentBits, pulseSeconds);
    }
    void powerOn(double railDelay) noexcept { triggerPulse.powerOn(railDelay); }
    void restPulse() noexcept { triggerPulse.rest(); }
    void setEdgeQuarters(int quarters) noexcept { triggerPulse.setEdgeQuarters(quarters); }
    // Sample by sample: the stretch begins, and the timers advance by one internal
    // sample of step seconds (first: the stretch's first), giving its events.
    void beginPulseStretch() noexcept { triggerPulse.beginStretch(); }
    TriggerPulse::SampleEvents advancePulse(double step, bool first) noexcept
    {
        return triggerPulse.advance(step, first);
    }
    // The block path: the pulse's events of every internal sample of a stretch of
    // length samples of step seconds, marked before any circuit runs.
    void markPulseStretch(int length, double step) noexcept { triggerPulse.markStretch(length, step); }

    // A trigger edge for a voice record: the step controls scaled to its rate.
    void wakeRecord(int record) noexcept;
    // The scope probes and the trigger capture.
    const ProbeCapture& capture() const noexcept { return probeCapture; }
    // The name a scope channel was set to; the probes armed with room for entries
    // internal samples (ProbeCapture::arm).
    void nameScopeChannel(int channel, const std::string& name) { probeCapture.nameChannel(channel, name); }
    void armCapture(const std::array<ScopeProbe, ProbeCapture::channelCount>& channels, int entries)
    {
        probeCapture.arm(channels, entries);
    }
    // The capture's place: at the start of the call, or internalSamples further on.
    void rewindCapture() noexcept { probeCapture.rewind(); }
    void moveCaptureOn(int internalSamples) noexcept { probeCapture.moveOn(internalSamples); }
    // While the capture is armed, at internal sample sample of the stretch: the
    // instrument bits (none unless running) and the probes of every stage in table
    // (sample by sample); the bits and the shared stage's probes, or the group-rate
    // stage's, in the shared stage's table (the block path).
    void captureSample(int sample, bool running, const double* table) noexcept
    {
        if (!probeCapture.armed())
            return;
        probeCapture.keepBits(sample, running, triggerPulse.bits());
        probeCapture.keepAll(sample, table);
    }
    void captureShared(int sample, bool running, const double* table) noexcept
    {
        if (!probeCapture.armed())
            return;
        probeCapture.keepBits(sample, running, triggerPulse.bits());
        probeCapture.keepStage(ScopeProbe::Shared, -1, sample, table);
    }
    void captureGroupRate(int sample, const double* table) noexcept
    {
        if (probeCapture.armed())
            probeCapture.keepStage(ScopeProbe::GroupRate, -1, sample, table);
    }

    // The shared lines, their histories in the stretch and what each voice reads.
    const SharedLines& sharedLines() const noexcept { return stretchLines; }
    // The shared lines at either rate in slot order; what each voice record and the
    // mixer read of them follows from the inputs of their circuits.
    void setSharedLines(std::vector<int> internalRate, std::vector<int> groupRate);
    // The internal-rate shared lines of internal sample sample of the stretch, and
    // the group-rate ones of group step position, from table.
    void recordSharedSample(int sample, const double* table) noexcept { stretchLines.recordSample(sample, table); }
    void recordSharedGroupStep(int position, const double* table) noexcept
    {
        stretchLines.recordGroupStep(position, table);
    }

    // Whether the voice of some row was awake at internal sample sample of the
    // stretch (once the rows have finished it).
    bool anyRowAwake(int sample) const noexcept
    {
        for (const std::vector<std::uint8_t>& awake : rowAwake)
            if (awake[static_cast<std::size_t>(sample)] != 0)
                return true;
        return false;
    }

private:
    friend class CircuitSetParts;

    // The rows whose voices are struck in the present stretch (and not silenced).
    std::array<bool, rowCount> struckRows() const noexcept;
    // One tick of a shared circuit; a circuit that fails is silenced for good.
    void tickShared(SharedCircuit which, double* table, int quietLimit) noexcept;
    // One internal-rate tick of the noise circuit on the next draw of the source.
    void tickNoise(double* table) noexcept
    {
        table[nodeTable.noiseSlot()] = gauss.draw() * noiseScale;
        tickShared(NoiseCircuit, table, quietSamples);
    }
    // Read by tests through CircuitSetParts: metallic oscillator k and the white
    // noise's amplitude.
    const MetalOscillator& oscillator(int k) const noexcept { return oscillators[static_cast<std::size_t>(k)]; }
    double noiseAmplitude() const noexcept { return noiseScale; }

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

    // One group-rate tick of the metallic source in table: the next values of the
    // oscillators from (the board's own, or a replay of them) on their lines, then
    // the metal circuit.
    void tickMetal(double* table, std::array<MetalOscillator, 6>& from) noexcept
    {
        for (std::size_t o = 0; o < from.size(); ++o)
            table[nodeTable.oscillatorSlot(static_cast<int>(o))] = from[o].next();
        tickShared(MetalCircuit, table, group * quietSamples);
    }

    NodeTable nodeTable;
    StretchPipeline stagePipeline;
    SharedLines stretchLines;
    TriggerPulse triggerPulse;
    ProbeCapture probeCapture;
    MixerStage mixerStage;
    LineRecorder lines;
    circuit::CircuitState metalRest;
    QuietSpell spell;
    WorkerPool* pool = nullptr;
    bool byRows = false;
    bool maracas = false;

    // Before a trigger wakes record, when some part of it reads a line that keeps
    // moving: every such part that slept, or every part when the whole voice
    // slept, is stepped through the record's catch-up length of internal samples
    // before internal sample sample of the stretch (0 on the sample-by-sample
    // path), under the voice's shared lines of those samples, so that it meets the
    // hit in the state the lines have left it in. The voice's other inputs keep the
    // values of the sample before meanwhile.
    void catchUpRecord(int record, double* table, int sample) noexcept;
    // The metallic source's present state from its state at rest, its last group
    // rows into the record.
    void catchUpMetal() noexcept;
    // When the board wakes after an idle spell: the metallic source brought up to
    // date from its state at rest, and the record's lines of the spell's end made
    // again.
    void catchUpIdleSpell() noexcept;
    // No quiet spell, no idle spell.
    void forgetQuietSpell() noexcept
    {
        spell.end();
        lines.endIdleSpell();
    }

    // One tick of the mix circuit at group step k of an internal sample, on inputs
    // the mixer stage has fed; the output goes to destination[k] unless it is null.
    void tickMixer(double* table, int k, float* destination) noexcept;

    void fillSkippedRow(int row, int record) noexcept;

    // The rows of the block path: each row's private copy of the node table,
    // whether it ran in the stretch and, per internal sample, whether its voice
    // was awake; the node table as the stretch found it, the stretch's length, and
    // the internal samples the block buffers hold.
    std::array<std::vector<double>, rowCount> rowNodes;
    std::array<bool, rowCount> rowRan{};
    std::array<std::vector<std::uint8_t>, rowCount> rowAwake;
    std::vector<double> blockStartNodes;
    int blockLength = 0;
    int blockCapacity = 0;
};

} // namespace vo808
