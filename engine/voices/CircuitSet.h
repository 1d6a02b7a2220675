#pragma once

// The board: every circuit of one unit, the shared node-voltage table through which
// they talk, the metallic source's oscillators, the noise source, the resamplers
// between the internal and the group rate, and the buffers block rendering works in.
//
// Rendering a stretch runs the shared circuits sample by sample and records every
// shared line in the histories; the ten voice rows replay those lines on private
// copies of the node table, and the mixer stage gathers their outputs on a private
// table of its own. On the worker pool the three stages overlap as a pipeline:
// each publishes how many samples it has finished, a row waits only for the
// shared lines of the sample it is about to render and the mixer only for the
// rows' outputs of its sample, so that the stretch takes about as long as its
// slowest stage instead of the sum of the shared stage, the slowest row and the
// mixer. With many threads the rows go out in groups that step their rows in
// turns, one of them mixing as it goes (VoiceEngine::orderTasks). Every buffer is
// sized by the build, so rendering allocates nothing.

#include "engine/circuit/LinkedCircuit.h"
#include "engine/voices/Decimator.h"
#include "engine/voices/MetalOscillator.h"
#include "engine/voices/NoiseSource.h"
#include "engine/voices/SymmetricFir.h"
#include "engine/voices/Voice.h"
#include "engine/voices/VoiceTable.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vo808 {

class WorkerPool;

// A shared slot that a voice or the mixer reads: its position in sharedSlots (or
// sharedGroupSlots) and the slot itself.
struct SharedRead
{
    int index = 0;
    int slot = 0;
};

// One scope channel's tap: kind 0 off, 1 a shared stage, 2 a group-rate shared
// stage, 3 a voice row, 4 the mixer. With a circuit, the value is that circuit's
// output at index; otherwise the node table's value at slot.
struct ScopeProbe
{
    int kind = 0;
    circuit::LinkedCircuit* circuit = nullptr;
    int index = -1;
    int slot = -1;
    int row = -1;
};

class CircuitSet
{
public:
    static constexpr int voiceCount = 12; // voice records; 10 is the closed hi-hat's bus, kept empty
    static constexpr int busCount = 11;
    static constexpr int rowCount = 10;
    static constexpr int delayLength = 15; // group-rate samples of the voice upsamplers' delay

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

    // The slot of a node name; a name seen for the first time gets the next slot,
    // whose value starts at 0 V. Registering a name twice yields one slot.
    int slotFor(const std::string& name);

    // Sizes the block buffers for L internal samples. Buffers that already hold
    // enough stay as they are (they never shrink); otherwise all are resized and
    // cleared.
    void resizeBlock(int internalSamples);

    // Grows the scope capture buffers to at least entries values each.
    void resizeScope(int entries);

    // Readies voice row 0..9 for the stretch on its private copy of the table; a
    // row whose voice sleeps and is not triggered is filled with its held outputs
    // and finished at once (false).
    bool beginRow(int row) noexcept;

    // Renders internal samples [from, to) of a row that beginRow readied, each
    // once the shared stage has finished it; a failing voice silences itself.
    void renderRowSamples(int row, int from, int to) noexcept;

    // The mixer's input stage and one tick of the mixer at group sample k of an
    // internal sample: the internal-rate buses from their upsampled values, the
    // group-rate buses from busValues through the delay lines that match the
    // upsamplers' delay. The output goes to destination[k] unless it is null.
    void mixGroupSample(double* table, const double (&upsampled)[busCount][2], const double* busValues, int k,
                        float* destination) noexcept;

    // The mixer's inputs and the level of a bus at internal sample i, from the
    // bus's output in the stretch (voiceOut): the row that drives the bus works
    // them out as it goes (busMixIn, busLevels), so that the mixer stage only mixes.
    void finishBusSample(int bus, int sample) noexcept;
    // finishBusSample for every bus the record drives.
    void finishRecordBuses(int record, int sample) noexcept;

    // The mixer stage of internal sample i: G mixer samples into destination.
    void gatherOutputs(int sample, double* table, float* destination) noexcept;

    // The group-rate stage of one internal sample on the serial path and while
    // settling: the metallic source, the group-rate voices and (with mix) the mixer.
    void processSample(double* table, bool mix, float* destination) noexcept;

    // What happens in one internal sample, from the pulse and power timers alone:
    // edge holds pulseEdge and addedBitsWake, lines pulseRunning, railComesOn and
    // powerRunning (BoardLines.h); event is true when the mixer must wake.
    struct SampleEvents
    {
        std::uint8_t edge = 0;
        std::uint8_t lines = 0;
        bool event = false;
    };
    // Advances the timers by one internal sample of step seconds. With wakeAdded,
    // the voices of the added instrument bits wake in this sample.
    SampleEvents advanceTimers(double step, bool wakeAdded) noexcept;

    // The lines of one internal sample in table, on either path: the pulse on
    // "mono", the rail, the accent and instrument lines, the trigger circuits over
    // an edge of the pulse, and one tick of the trigger circuits and of the noise.
    void driveSharedLines(double* table, std::uint8_t lines, std::uint8_t edge) noexcept;

    // One tick of a shared circuit; a circuit that fails is silenced for good.
    void tickShared(SharedCircuit which, double* table, int quietLimit) noexcept;

    circuit::LinkedCircuit& shared(SharedCircuit which);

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

    std::map<std::string, int> nodeMap; // node name to slot
    std::vector<double> nodes;          // the shared node-voltage table, volts, one value per slot

    circuit::LinkedCircuit accent;
    circuit::LinkedCircuit mtrig;
    circuit::LinkedCircuit noise;
    circuit::LinkedCircuit metal;
    circuit::LinkedCircuit mix;
    std::array<Voice, voiceCount> voices;
    std::array<MetalOscillator, 6> oscillators;
    NoiseSource gauss; // MT19937-64 seeded with 2056, Marsaglia's polar method
    double noiseAmplitude = 0;

    bool pulse = false;
    double pulseTimer = 0; // seconds of the trigger pulse left
    double powerTimer = 0; // seconds until the -15 V rail comes on
    int railSlot = -1;
    std::uint16_t bits = 0;
    bool pulseWasRunning = false;
    // Instrument bits that a trigger call added while the pulse was running; their
    // voices are woken at the first sample of the next stretch, so that a note that
    // arrives inside another's pulse still starts its voice.
    std::uint16_t addedBits = 0;
    // How long a circuit stays quiet before it may sleep (a part marked to sleep:
    // a quarter of it), and that time in internal samples.
    static constexpr double quietSeconds = 0.1;
    int quietSamples = 9600;
    int monoSlot = -1;
    int accSlot = -1;
    int noiseSlot = -1;
    std::array<int, 6> oscillatorSlots{};
    std::array<int, busCount> dataSlots{};
    std::array<int, busCount> jackSlots{};
    int group = 1;
    std::array<Decimator, voiceRouting.groupRateBusCount> groupDecimators; // the group-rate buses, in bus order
    SymmetricFir noiseUpsampler;
    int wnSlot = -1;
    int wnUpSlot = -1;
    std::array<SymmetricFir, busCount> voiceUpsamplers;
    std::array<std::vector<double>, busCount> delayLines;
    int delayPos = 0;
    std::array<double, busCount> levels{};
    std::array<int, busCount> mixinSlots{};
    WorkerPool* pool = nullptr;
    bool interleaved = false;
    std::vector<int> sharedSlots;
    std::vector<int> sharedGroupSlots;
    std::array<std::vector<SharedRead>, voiceCount> voiceSharedReads;
    std::array<std::vector<SharedRead>, voiceCount> voiceSharedGroupReads;
    std::vector<SharedRead> mixSharedReads;
    std::vector<SharedRead> mixSharedGroupReads;
    std::vector<double> sharedHistory;
    std::vector<double> sharedGroupHistory;
    // Per internal sample: bit 0 a pulse edge, bit 1 the voices of addedBits wake.
    std::vector<std::uint8_t> edgeFlags;
    std::vector<std::uint8_t> eventFlags;
    std::vector<std::uint8_t> lineFlags; // per internal sample: the pulse runs (1), the rail comes on (2)
    std::array<std::vector<double>, rowCount> rowNodes;
    std::array<bool, rowCount> rowRan{};
    std::array<std::vector<std::uint8_t>, rowCount> rowAwake;
    std::array<std::vector<double>, busCount> voiceOut;
    // Per bus, in the stretch: the mixer's input at the group rate (the internal-rate
    // buses upsampled) and the level at each internal sample (finishBusSample).
    std::array<std::vector<double>, busCount> busMixIn;
    std::array<std::vector<double>, busCount> busLevels;
    // The group decimator of each bus (into groupDecimators), -1 for none.
    std::array<int, busCount> groupDecimatorOfBus = [] {
        std::array<int, busCount> of{};
        of.fill(-1);
        for (int d = 0; d < voiceRouting.groupRateBusCount; ++d)
            of[static_cast<std::size_t>(voiceRouting.groupRateBuses[static_cast<std::size_t>(d)])] = d;
        return of;
    }();
    std::array<std::vector<int>, voiceCount> ownedSlots;
    int blockLength = 0;
    bool edgeInBlock = false;
    std::uint16_t wakeBitsInBlock = 0; // addedBits woken in the present stretch
    // The maracas switch as the panel last set it (VoiceEngine::applyPanel): on, the
    // maracas play in the hand claps' row.
    bool maracas = false;
    std::array<ScopeProbe, 2> probes;
    std::array<std::string, 2> probeNames;
    std::array<std::vector<float>, 2> scope;
    std::vector<std::int16_t> bitsCapture;
    bool capture = false;
    std::array<bool, rowCount> probeRows{};
    double noiseRms = 0;

    // Internal samples the block buffers hold (resizeBlock).
    int blockCapacity = 0;
    // Where the present stretch's captures start in the scope buffers: a call longer
    // than the block buffers is rendered in several stretches.
    int captureOffset = 0;
    // Shared circuits silenced after a failure while rendering (until the next build).
    std::array<bool, SharedCircuitCount> sharedSilenced{};
    // Edge quarter steps raised at a trigger (VO808_EDGEBE, read when the module loads).
    int edgeSteps = 8;

    // The pipeline of a stretch, per stage (the rows by row, then the shared and the
    // mixer stage), each on a cache line of its own that only the stage writes:
    // done counts the internal samples it has finished in the stretch (the stages
    // downstream wait for it), activeUntil is the sample after the last one at
    // which something of the stage was awake (a voice, a trigger circuit, the
    // mixer, a running timer), counted from the board's rest (see sampleBase).
    static constexpr int sharedStageIndex = rowCount;
    static constexpr int mixerStageIndex = rowCount + 1;
    struct alignas(64) StageProgress
    {
        std::atomic<int> done{0};
        std::uint64_t activeUntil = 0;
    };
    std::array<StageProgress, rowCount + 2> stageDone;
    std::vector<double> blockStartNodes; // the node table as the stretch found it
    std::vector<double> mixNodes;        // the mixer stage's private table
    // Rows in the order the pool takes them: the slowest of the last stretch first.
    std::array<int, rowCount> rowOrder{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The tasks of a stretch in the order the pool hands them out (see
    // VoiceEngine::orderTasks): the shared stage, the mixer stage, or a group of
    // rows (firstGroupTask + its index), which renders its rows in turns.
    static constexpr int firstGroupTask = rowCount + 2;
    std::array<int, rowCount + 2> taskOrder{};
    int taskCount = 0;
    std::array<std::array<int, rowCount>, rowCount> groupRows{};
    std::array<int, rowCount> groupSizes{};
    int mixerGroup = -1; // the group that also mixes; -1: the mixer is a task of its own
    // The mixer stage's place: the next host sample to render, and how far each
    // stage upstream was last seen.
    int outputNext = 0;
    std::array<int, rowCount + 1> outputReady{};
    double outputWaitSeconds = 0; // of the stretch's mixer stage, waiting for rows
    // How long each stage of the last stretch took, in seconds (which includes its
    // waits when the stages ran at once).
    std::array<double, rowCount + 2> stageSeconds{};
    // Times the stages by the CPU time of the thread that runs them instead of the
    // monotonic clock, so that a measurement on a busy machine leaves out the time
    // the thread waited for a processor (a system call per stage; for tools).
    bool stageCpuClock = false;

    // Rendering while the board is quiet. sampleBase counts the internal samples
    // rendered since the board was last brought to rest (the first of the next
    // stretch); quietSince is the first sample of the present quiet spell, when no
    // stage has been active since (see StageProgress), else noQuietSpell.
    // idleDelay samples into a spell the noise circuit alone keeps running
    // (VoiceEngine::renderIdle); the first stretch after a spell of that length
    // brings the metallic source up to date from metalRest, its state at rest, over
    // metalReplaySteps group-rate steps.
    static constexpr std::uint64_t noQuietSpell = ~std::uint64_t{0};
    static constexpr int idleDelay = 64;
    static constexpr int metalReplaySteps = 3072;
    std::uint64_t sampleBase = 0;
    std::uint64_t quietSince = noQuietSpell;
    circuit::CircuitState metalRest;

    // The shared lines of the last recentSamples internal samples before the present
    // stretch (on the sample-by-sample path: before the present sample), a ring of
    // rows of sharedSlots whose oldest row is recentSharedNext, and the group-rate
    // lines of the same time, recentCount (recentSamples x group) rows of
    // sharedGroupSlots whose oldest is recentNext.
    // A part that reads a line that keeps moving while the part sleeps (the noise,
    // the oscillators, the metallic bands: see catchUpParts) is stepped through
    // the last catchUpSamples of them when its voice is struck (catchUpRecord).
    // Sized by the build.
    // Half a millisecond (recentSeconds) is as good as five for most voices: the
    // networks that forget the lines' past within it (the hats', the cymbal's) need
    // no more, and those that keep it for about 0.1 s (the toms' noise parts) no
    // catch-up within the quiet time brings up to date. The hand clap's noise
    // band-pass (about 1.25 kHz, Q about 1.9) forgets its state by one neper in
    // about 0.47 ms: half a millisecond leaves a third of its stale state, so it
    // steps through longCatchUpSeconds (e^-6.4). Each sample of a catch-up is
    // stepped in the struck block. It must stay well within a sleepy part's quiet
    // time: the parts' outputs barely move under those lines (that is why they
    // slept), so on a longer way they would fall asleep again, stop following the
    // lines and meet the hit as stale as before. The group ring never holds more
    // than metalReplaySteps rows: after an idle spell only those are the lines of
    // the present, the rows before them those of before the spell.
    static constexpr double recentSeconds = 0.0005;
    static constexpr double longCatchUpSeconds = 0.003;
    static_assert(longCatchUpSeconds < quietSeconds / 4, "a struck part would fall asleep again while it catches up");
    static bool longCatchUp(int record) { return record == Record::cp; }
    std::vector<double> recentShared;
    int recentSamples = 0; // the longest catch-up
    int recentSharedNext = 0;
    std::vector<double> recentGroup;
    int recentCount = 0;
    int recentNext = 0;
    std::array<int, voiceCount> catchUpSamples{};
    // Per record, the parts (bit k for part k, the first 32) that read a line that
    // keeps moving while the board is quiet; set by the build.
    std::array<std::uint32_t, voiceCount> catchUpParts{};
    bool catchesUpOnTrigger(int record) const { return catchUpParts[static_cast<std::size_t>(record)] != 0; }

    // While the board idles the noise lines are not recorded: the noise is
    // deterministic, so the noise source, the noise circuit and the noise
    // upsampler are kept as they stood every noiseSnapshotSpacing samples of the
    // spell (the latest two, from its first sample on), and when the spell ends
    // the lines of its last recentSamples samples are made again from the latest
    // of them that lies far enough back (replayIdleNoise). The other lines have
    // kept their values for longer than the ring reaches back (the board is
    // quiet only once the trigger circuits have slept).
    struct NoiseSnapshot
    {
        std::uint64_t position = 0; // the internal sample it was taken before
        bool taken = false;
        NoiseSource source;
        circuit::CircuitState circuit;
        std::int32_t quietSamples = 0;
        bool awake = true;
        SymmetricFir upsampler;
    };
    std::array<NoiseSnapshot, 2> noiseSnapshots;
    int newestNoiseSnapshot = 0;
    int noiseSnapshotSpacing = 0;
    std::uint64_t idleFrom = noQuietSpell;          // the spell's first idle sample, if it idled
    std::uint64_t nextNoiseSnapshot = noQuietSpell; // where the next snapshot is due
    circuit::CircuitState noiseLive;                // the noise circuit's state around a replay
    SymmetricFir replayUpsampler;
    // The indices in sharedSlots of the noise and the noise circuit's outputs, and
    // of the upsampled noise in sharedGroupSlots (-1: none).
    std::vector<int> noiseShared;
    int noiseUpIndex = -1;
    void takeNoiseSnapshot() noexcept;
    // At the end of an idle spell at internal sample end: the moving noise lines of
    // the last recentSamples samples into both rings (after catchUpMetal, whose
    // rows it completes).
    void replayIdleNoise(std::uint64_t end) noexcept;

    // Appends the present values of the shared lines, or of the group-rate ones, in
    // table.
    void recordRecentShared(const double* table) noexcept;
    void recordRecentGroup(const double* table) noexcept;
    // Appends the last rows of the stretch's histories (after a stretch).
    void recordStretchLines() noexcept;
    // Before a trigger wakes record, when some part of it reads a line that keeps
    // moving: every such part that slept, or every part when the whole voice
    // slept, is stepped through the catchUpSamples internal samples before internal
    // sample sample of the stretch (0 on the sample-by-sample path), under the
    // voice's shared lines of those samples, so that it meets the hit in the state
    // the lines have left it in. The voice's other inputs keep the values of the
    // sample before meanwhile.
    void catchUpRecord(int record, double* table, int sample) noexcept;

    // Waits (spinning) until stage, a row or rowCount for the shared stage, has
    // finished internal sample i.
    void awaitStage(int stage, int sample) noexcept;
    void finishStage(int stage, int samples) noexcept;

private:
    void captureProbes(int kind, int row, int sample, const double* table) noexcept;
    void fillSkippedRow(int row, int record, int bus) noexcept;
    // A trigger edge for a voice record: the step controls scaled to its rate.
    void wakeRecord(int record) noexcept;
    friend class VoiceEngine;
};

} // namespace vo808
