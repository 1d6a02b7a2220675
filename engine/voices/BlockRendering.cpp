// Rendering: the lines the sequencer and the supply drive, the shared circuits, the
// ten voice rows, the mixer and the decimators down to the host rate; the power-up
// and rest states, the trigger pulse and the quiet test.

#include "engine/voices/VoiceEngine.h"

#include "engine/voices/BlockTrace.h"
#include "engine/voices/StepEdge.h"
#include "engine/voices/WorkerPool.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <span>
#include <cstdio>
#include <ctime>
#include <exception>
#include <thread>

namespace vo808 {

namespace {

constexpr double monoHighVolts = 15.0;
constexpr double railVolts = -15.0;
constexpr double lineHighVolts = 5.0;
constexpr std::uint16_t instrumentBits = voiceRouting.instrumentBits;
// The buses at each rate; group decimator d serves groupRateBuses[d].
constexpr std::span<const int> internalRateBuses(voiceRouting.internalRateBuses.data(),
                                                 voiceRouting.internalRateBusCount);
constexpr std::span<const int> groupRateBuses(voiceRouting.groupRateBuses.data(), voiceRouting.groupRateBusCount);
constexpr int groupDecimatorCount = voiceRouting.groupRateBusCount;
// The unswitched records with a circuit at each rate, for the sample-by-sample path.
constexpr std::span<const int> internalRateRecords(voiceRouting.internalRateRecords.data(),
                                                   voiceRouting.internalRateRecordCount);
constexpr std::span<const int> groupRateRecords(voiceRouting.groupRateRecords.data(),
                                                voiceRouting.groupRateRecordCount);
// edgeFlags per internal sample: a pulse edge, the voices of addedBits wake.
constexpr std::uint8_t pulseEdge = 1;
constexpr std::uint8_t addedBitsWake = 2;
// lineFlags per internal sample, for the shared stage: the pulse runs, the rail
// comes on, the power-up timer runs.
constexpr std::uint8_t pulseRunning = 1;
constexpr std::uint8_t railComesOn = 2;
constexpr std::uint8_t powerRunning = 4;
constexpr int minimumBlockSamples = 16;
// Pause hints (some tens of nanoseconds each) a stage spins before it yields.
constexpr int spinsBeforeYield = 4000;
// From this many threads (the caller and the workers) on, the rows of a stretch
// are rendered in groups (VoiceEngine::orderTasks). Measured on a busy machine,
// groups gave 6 % with 8 threads and lost 8 % with 5 and 14 % with 3, where a
// thread that comes free takes the next row and the pool balances itself.
constexpr int groupedThreads = 6;
// Added to a struck row's estimate, so that it goes first even after a stretch in
// which every row slept (seconds).
constexpr double struckFloorSeconds = 1e-6;
// Internal samples a row of a group renders before the group's next row takes its
// turn (VoiceEngine::runRowGroup).
constexpr int rowTurn = 16;
// Internal samples a stage upstream must be ahead of the mixer stage before the
// mixer, having caught up with it, goes on: the mixer then reads lines of the
// rows' buffers that their writers have left, instead of taking each cache line
// back and forth with a row sample by sample.
constexpr int mixerLead = 16;

// The voices stepped through the recent metallic bands when struck after a sleep:
// the hats and the cymbal, whose input networks hear the bands all the time and
// keep their imprint for about a millisecond.
bool catchesUpOnTrigger(int record)
{
    return record == Record::hats || record == Record::cy;
}

bool internalRateBus(int bus)
{
    return !voiceRouting.groupRateBus[static_cast<std::size_t>(bus)];
}

// The voice record that instrument bit k triggers.
int recordOfBit(int bit, bool maracas)
{
    const int switched = voiceRouting.switchedRecordOfBit[static_cast<std::size_t>(bit)];
    return maracas && switched >= 0 ? switched : voiceRouting.recordOfBit[static_cast<std::size_t>(bit)];
}

void raiseEdge(circuit::LinkedCircuit& circuit, int edgeSteps) noexcept
{
    circuit.awake = true;
    circuit.quietSamples = 0;
    raiseStepEdge(circuit, 1, edgeSteps);
}

void wakeCircuit(circuit::LinkedCircuit& circuit) noexcept
{
    circuit.awake = true;
    circuit.quietSamples = 0;
}

void copyInputs(circuit::LinkedCircuit& circuit, const double* table)
{
    for (const circuit::InputLink& link : circuit.inputLinks)
        circuit.state.inputs[static_cast<std::size_t>(circuit.topology.fixedSourceCount + link.input)] =
            table[link.node];
}

void copyOutputs(const circuit::LinkedCircuit& circuit, double* table)
{
    for (const circuit::OutputLink& link : circuit.outputLinks)
        table[link.node] = circuit.state.outputs[static_cast<std::size_t>(link.output)];
}

double probeValue(const ScopeProbe& probe, const double* table)
{
    if (probe.circuit != nullptr)
    {
        const std::vector<double>& outputs = probe.circuit->state.outputs;
        return probe.index >= 0 && static_cast<std::size_t>(probe.index) < outputs.size()
                   ? outputs[static_cast<std::size_t>(probe.index)]
                   : 0.0;
    }
    return probe.slot >= 0 ? table[probe.slot] : 0.0;
}

double stageClock(bool threadCpu) noexcept
{
    if (threadCpu)
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

// What the pipeline's tasks (CircuitSet::taskOrder) render.
struct StretchJob
{
    VoiceEngine* engine;
    float* main;
    int hostSamples;
    float* const* voiceOutputs;
};

// ---------------------------------------------------------------------------
// The board's stages

void CircuitSet::captureProbes(int kind, int row, int sample, const double* table) noexcept
{
    const std::size_t position = static_cast<std::size_t>(captureOffset + sample);
    for (int channel = 0; channel < 2; ++channel)
    {
        const ScopeProbe& probe = probes[static_cast<std::size_t>(channel)];
        if (probe.kind != kind || (kind == 3 && probe.row != row))
            continue;
        std::vector<float>& buffer = scope[static_cast<std::size_t>(channel)];
        if (position < buffer.size())
            buffer[position] = static_cast<float>(probeValue(probe, table));
    }
}

void CircuitSet::wakeRecord(int record) noexcept
{
    const int c = groupRateRecord(record) ? group : 1;
    voices[static_cast<std::size_t>(record)].trigger(c, edgeSteps);
}

void CircuitSet::recordRecentGroup(const double* table) noexcept
{
    if (recentCount == 0)
        return;
    double* row = recentGroup.data() + static_cast<std::size_t>(recentNext) * sharedGroupSlots.size();
    for (std::size_t s = 0; s < sharedGroupSlots.size(); ++s)
        row[s] = table[sharedGroupSlots[s]];
    recentNext = recentNext + 1 == recentCount ? 0 : recentNext + 1;
}

void CircuitSet::recordStretchGroup() noexcept
{
    if (recentCount == 0)
        return;
    const std::size_t width = sharedGroupSlots.size();
    const int positions = blockLength * group;
    for (int p = std::max(0, positions - recentCount); p < positions; ++p)
    {
        std::copy_n(sharedGroupHistory.data() + static_cast<std::size_t>(p) * width, width,
                    recentGroup.data() + static_cast<std::size_t>(recentNext) * width);
        recentNext = recentNext + 1 == recentCount ? 0 : recentNext + 1;
    }
}

void CircuitSet::catchUpRecord(int record, double* table, int position) noexcept
{
    Voice& voice = voices[static_cast<std::size_t>(record)];
    const std::vector<SharedRead>& reads = voiceSharedGroupReads[static_cast<std::size_t>(record)];
    if (voice.silenced || recentCount == 0 || reads.empty())
        return;

    // The parts that slept and hear a group-rate line; at most 32 parts are looked at.
    std::uint32_t stale = 0;
    const std::size_t partCount = std::min<std::size_t>(voice.parts.size(), 32);
    for (std::size_t p = 0; p < partCount; ++p)
    {
        circuit::LinkedCircuit& part = voice.parts[p];
        if (voice.awake && part.awake)
            continue;
        bool hears = false;
        for (const circuit::InputLink& link : part.inputLinks)
            for (const SharedRead& read : reads)
                hears = hears || link.node == read.slot;
        if (!hears)
            continue;
        stale |= 1u << p;
        part.awake = true;
        part.quietSamples = 0;
    }
    if (stale == 0)
        return;

    const std::size_t width = sharedGroupSlots.size();
    const int limit = group * quietSamples;
    for (int p = position - recentCount; p < position; ++p)
    {
        const double* row =
            p >= 0
                ? sharedGroupHistory.data() + static_cast<std::size_t>(p) * width
                : recentGroup.data() + static_cast<std::size_t>((recentNext + p + recentCount) % recentCount) * width;
        for (const SharedRead& read : reads)
            table[read.slot] = row[read.index];
        for (std::size_t k = 0; k < partCount; ++k)
        {
            if ((stale & (1u << k)) == 0)
                continue;
            circuit::LinkedCircuit& part = voice.parts[k];
            part.tick(table, part.maskQuietOutputs ? limit / 4 : limit);
            // A part that cannot be solved is left to the voice's next step, which
            // silences it.
            if (part.state.stepFault)
                return;
        }
    }
}

void CircuitSet::awaitStage(int stage, int sample) noexcept
{
    // A stage upstream is normally a few samples ahead or behind, so the wait is
    // a short spin. Should the thread that runs it have lost its processor, the
    // wait gives its own away rather than spin through the time slice.
    const std::atomic<int>& done = stageDone[static_cast<std::size_t>(stage)].done;
    for (int spins = 0; done.load(std::memory_order_acquire) <= sample; ++spins)
    {
        if (spins < spinsBeforeYield)
            spinPause();
        else
        {
            if (spins == spinsBeforeYield)
                KESTRUM_TRACE(blocktrace::Yield, stage, sample);
            std::this_thread::yield();
        }
    }
}

void CircuitSet::finishStage(int stage, int samples) noexcept
{
    stageDone[static_cast<std::size_t>(stage)].done.store(samples, std::memory_order_release);
}

void CircuitSet::fillSkippedRow(int row, int record, int bus) noexcept
{
    const std::size_t length = static_cast<std::size_t>(blockLength);
    const std::size_t outLength = groupRateRecord(record) ? length * static_cast<std::size_t>(group) : length;
    std::fill_n(rowAwake[static_cast<std::size_t>(row)].begin(), length, std::uint8_t{0});
    std::fill_n(voiceOut[static_cast<std::size_t>(bus)].begin(), outLength,
                nodes[static_cast<std::size_t>(jackSlots[static_cast<std::size_t>(bus)])]);
    if (record == Record::hats)
        std::fill_n(voiceOut[Bus::ch].begin(), outLength, nodes[static_cast<std::size_t>(jackSlots[Bus::ch])]);
    for (int i = 0; i < blockLength; ++i)
        finishRecordBuses(record, i);
    rowRan[static_cast<std::size_t>(row)] = false;
    finishStage(row, blockLength);
    if (capture)
        for (int channel = 0; channel < 2; ++channel)
        {
            const ScopeProbe& probe = probes[static_cast<std::size_t>(channel)];
            if (probe.kind != 3 || probe.row != row)
                continue;
            const float value = static_cast<float>(probeValue(probe, nodes.data()));
            std::vector<float>& buffer = scope[static_cast<std::size_t>(channel)];
            for (std::size_t i = 0; i < length; ++i)
                if (static_cast<std::size_t>(captureOffset) + i < buffer.size())
                    buffer[static_cast<std::size_t>(captureOffset) + i] = value;
        }
}

bool CircuitSet::beginRow(int row) noexcept
{
    const int record = rowRecord(row);
    const Voice& voice = voices[static_cast<std::size_t>(record)];
    const std::uint16_t mask = bitsOfRecord(record);
    const bool triggered = (bits & mask) != 0;
    const bool wokenByAddedBits = (wakeBitsInBlock & mask) != 0;

    if (voice.silenced || !(voice.awake || (triggered && edgeInBlock) || wokenByAddedBits))
    {
        fillSkippedRow(row, record, busOfRecord(record));
        return false;
    }
    rowRan[static_cast<std::size_t>(row)] = true;
    std::vector<double>& copy = rowNodes[static_cast<std::size_t>(row)];
    std::copy(blockStartNodes.begin(), blockStartNodes.end(), copy.begin());
    return true;
}

void CircuitSet::renderRowSamples(int row, int from, int to) noexcept
{
    const int record = rowRecord(row);
    Voice& voice = voices[static_cast<std::size_t>(record)];
    const int bus = busOfRecord(record);
    const std::uint16_t mask = bitsOfRecord(record);
    const bool triggered = (bits & mask) != 0;
    const bool wokenByAddedBits = (wakeBitsInBlock & mask) != 0;
    double* table = rowNodes[static_cast<std::size_t>(row)].data();
    const bool probed = capture && probeRows[static_cast<std::size_t>(row)];

    const bool groupVoice = groupRateRecord(record);
    const int g = group;
    const int q = quietSamples;
    const std::size_t sharedCount = sharedSlots.size();
    const std::size_t groupCount = sharedGroupSlots.size();
    const std::vector<SharedRead>& reads = voiceSharedReads[static_cast<std::size_t>(record)];
    const std::vector<SharedRead>& groupReads = voiceSharedGroupReads[static_cast<std::size_t>(record)];
    const int jack = jackSlots[static_cast<std::size_t>(bus)];
    const int closedJack = jackSlots[Bus::ch];
    std::vector<double>& out = voiceOut[static_cast<std::size_t>(bus)];
    std::vector<std::uint8_t>& awakeFlags = rowAwake[static_cast<std::size_t>(row)];

    int sharedReady = 0;
    for (int i = from; i < to; ++i)
    {
        if (sharedReady <= i)
        {
            awaitStage(rowCount, i);
            sharedReady = stageDone[rowCount].done.load(std::memory_order_acquire);
        }
        // A struck voice first catches up with the lines of the samples before.
        const std::uint8_t flags = edgeFlags[static_cast<std::size_t>(i)];
        const bool struck =
            ((flags & pulseEdge) != 0 && triggered) || ((flags & addedBitsWake) != 0 && wokenByAddedBits);
        if (struck && catchesUpOnTrigger(record))
            catchUpRecord(record, table, i * g);

        const double* history = sharedHistory.data() + static_cast<std::size_t>(i) * sharedCount;
        for (const SharedRead& read : reads)
            table[read.slot] = history[read.index];

        if (struck)
            wakeRecord(record);

        if (!groupVoice)
        {
            voice.processTimed(table, q);
            awakeFlags[static_cast<std::size_t>(i)] = voice.awake ? 1 : 0;
            out[static_cast<std::size_t>(i)] = table[jack];
        }
        else
        {
            awakeFlags[static_cast<std::size_t>(i)] = voice.awake ? 1 : 0;
            for (int k = 0; k < g; ++k)
            {
                const std::size_t position = static_cast<std::size_t>(i * g + k);
                const double* groupHistory = sharedGroupHistory.data() + position * groupCount;
                for (const SharedRead& read : groupReads)
                    table[read.slot] = groupHistory[read.index];
                voice.processTimed(table, g * q);
                out[position] = table[jack];
                if (record == Record::hats)
                    voiceOut[Bus::ch][position] = table[closedJack];
            }
        }
        finishRecordBuses(record, i);
        if (probed)
            captureProbes(3, row, i, table);
        if (voice.awake)
            stageDone[static_cast<std::size_t>(row)].activeUntil = sampleBase + static_cast<std::uint64_t>(i) + 1;
        finishStage(row, i + 1);
    }
}

void CircuitSet::mixGroupSample(double* table, const double (&upsampled)[busCount][2], const double* busValues, int k,
                                float* destination) noexcept
{
    const int g = group;
    for (int bus = 0; bus < busCount; ++bus)
    {
        double& input = table[mixinSlots[static_cast<std::size_t>(bus)]];
        if (internalRateBus(bus))
        {
            input = upsampled[bus][k];
            continue;
        }
        if (g == 1)
        {
            input = busValues[bus];
            continue;
        }
        double& delayed = delayLines[static_cast<std::size_t>(bus)][static_cast<std::size_t>(delayPos)];
        input = delayed;
        delayed = busValues[bus];
    }
    if (g == 2)
        delayPos = delayPos + 1 == delayLength ? 0 : delayPos + 1;
    tickShared(MixCircuit, table, g * quietSamples);
    if (destination != nullptr)
        destination[k] = static_cast<float>(mix.state.outputs.empty() ? 0.0 : mix.state.outputs[0] / 10.0);
}

void CircuitSet::gatherOutputs(int sample, double* table, float* destination) noexcept
{
    const int g = group;
    const std::size_t i = static_cast<std::size_t>(sample);

    // The rows have upsampled their internal-rate buses and worked out every bus's
    // level (finishBusSample).
    double upsampled[busCount][2] = {};
    for (const int bus : internalRateBuses)
    {
        const double* values = busMixIn[static_cast<std::size_t>(bus)].data() + i * static_cast<std::size_t>(g);
        for (int k = 0; k < g; ++k)
            upsampled[bus][k] = values[k];
    }

    const std::size_t groupCount = sharedGroupSlots.size();
    for (int k = 0; k < g; ++k)
    {
        const std::size_t position = i * static_cast<std::size_t>(g) + static_cast<std::size_t>(k);
        const double* groupHistory = sharedGroupHistory.data() + position * groupCount;
        for (const SharedRead& read : mixSharedGroupReads)
            table[read.slot] = groupHistory[read.index];
        double busValues[busCount] = {};
        for (int bus = 0; bus < busCount; ++bus)
            if (!internalRateBus(bus))
                busValues[bus] = voiceOut[static_cast<std::size_t>(bus)][position];
        mixGroupSample(table, upsampled, busValues, k, destination);
    }
    if (capture)
        captureProbes(4, -1, sample, table);

    for (int bus = 0; bus < busCount; ++bus)
        levels[static_cast<std::size_t>(bus)] = busLevels[static_cast<std::size_t>(bus)][i];
}

void CircuitSet::finishRecordBuses(int record, int sample) noexcept
{
    const std::uint16_t buses = voiceRouting.busesOfRecord[static_cast<std::size_t>(record)];
    for (int bus = 0; bus < busCount; ++bus)
        if ((buses & (1u << bus)) != 0)
            finishBusSample(bus, sample);
}

void CircuitSet::finishBusSample(int bus, int sample) noexcept
{
    const int g = group;
    const std::size_t i = static_cast<std::size_t>(sample);
    const std::size_t b = static_cast<std::size_t>(bus);
    const std::vector<double>& out = voiceOut[b];
    if (internalRateBus(bus))
    {
        const double value = out[i];
        double* mixIn = busMixIn[b].data() + i * static_cast<std::size_t>(g);
        if (g == 2)
            voiceUpsamplers[b].process(value, mixIn);
        else
            mixIn[0] = value;
        busLevels[b][i] = value;
        return;
    }
    const int d = groupDecimatorOfBus[b];
    if (g == 2 && d >= 0)
    {
        const float pair[2] = {static_cast<float>(out[i * 2]), static_cast<float>(out[i * 2 + 1])};
        busLevels[b][i] = groupDecimators[static_cast<std::size_t>(d)].process(pair);
    }
    else
    {
        busLevels[b][i] = out[i * static_cast<std::size_t>(g) + static_cast<std::size_t>(g - 1)];
    }
}

void CircuitSet::processSample(double* table, bool mixing, float* destination) noexcept
{
    const int g = group;
    double noiseValues[2] = {table[wnSlot], 0.0};
    if (g == 2)
        noiseUpsampler.process(table[wnSlot], noiseValues);

    double upsampled[busCount][2] = {};
    if (mixing)
        for (const int bus : internalRateBuses)
        {
            const double value = table[jackSlots[static_cast<std::size_t>(bus)]];
            if (g == 2)
                voiceUpsamplers[static_cast<std::size_t>(bus)].process(value, upsampled[bus]);
            else
                upsampled[bus][0] = value;
        }

    float pairs[groupDecimatorCount][2] = {};
    for (int k = 0; k < g; ++k)
    {
        for (int o = 0; o < 6; ++o)
            table[oscillatorSlots[static_cast<std::size_t>(o)]] = oscillators[static_cast<std::size_t>(o)].next();
        table[wnUpSlot] = noiseValues[k];
        tickShared(MetalCircuit, table, g * quietSamples);
        recordRecentGroup(table);
        for (const int record : groupRateRecords)
            voices[static_cast<std::size_t>(playedRecord(record))].processTimed(table, g * quietSamples);
        if (g == 2)
            for (int d = 0; d < groupDecimatorCount; ++d)
                pairs[d][k] = static_cast<float>(
                    table[jackSlots[static_cast<std::size_t>(groupRateBuses[static_cast<std::size_t>(d)])]]);
        if (!mixing)
            continue;
        double busValues[busCount] = {};
        for (int bus = 0; bus < busCount; ++bus)
            if (!internalRateBus(bus))
                busValues[bus] = table[jackSlots[static_cast<std::size_t>(bus)]];
        mixGroupSample(table, upsampled, busValues, k, destination);
    }

    for (int bus = 0; bus < busCount; ++bus)
        levels[static_cast<std::size_t>(bus)] = table[jackSlots[static_cast<std::size_t>(bus)]];
    if (g == 2)
        for (int d = 0; d < groupDecimatorCount; ++d)
            levels[static_cast<std::size_t>(groupRateBuses[static_cast<std::size_t>(d)])] =
                groupDecimators[static_cast<std::size_t>(d)].process(pairs[d]);
}

// ---------------------------------------------------------------------------
// The engine's render calls

void VoiceEngine::silenceOutputs(float* main, int n, float* const* voiceOutputs) noexcept
{
    std::fill_n(main, n, 0.0f);
    if (voiceOutputs != nullptr)
        for (int bus = 0; bus < CircuitSet::busCount; ++bus)
            if (voiceOutputs[bus] != nullptr)
                std::fill_n(voiceOutputs[bus], n, 0.0f);
}

void VoiceEngine::processBlock(float* main, int n, float* const* voiceOutputs) noexcept
{
    if (n <= 0)
        return;
    if (!built)
    {
        silenceOutputs(main, n, voiceOutputs);
        return;
    }
    CircuitSet& board = *circuits;
    // A call longer than the buffers hold is rendered in stretches that fit.
    const int stretch = std::max(1, board.blockCapacity / factor);
    board.captureOffset = 0;
    for (int done = 0; done < n;)
    {
        const int length = std::min(stretch, n - done);
        float* outputs[CircuitSet::busCount] = {};
        if (voiceOutputs != nullptr)
            for (int bus = 0; bus < CircuitSet::busCount; ++bus)
                outputs[bus] = voiceOutputs[bus] != nullptr ? voiceOutputs[bus] + done : nullptr;
        renderStretch(main + done, length, voiceOutputs != nullptr ? outputs : nullptr, false);
        board.captureOffset += length * factor;
        done += length;
    }
    board.captureOffset = 0;
}

void VoiceEngine::processSerial(float* main, int n, float* const* voiceOutputs) noexcept
{
    if (n <= 0)
        return;
    if (!built)
    {
        silenceOutputs(main, n, voiceOutputs);
        return;
    }
    circuits->captureOffset = 0;
    renderStretch(main, n, voiceOutputs, true);
}

void VoiceEngine::renderStretch(float* main, int n, float* const* voiceOutputs, bool serial) noexcept
{
    CircuitSet& board = *circuits;
    const int length = n * factor;

    // A quiet spell: once it has lasted idleDelay samples, only the noise circuit
    // runs (every filter downstream of a sleeping voice then holds one value, and
    // whatever else moves is either asleep or brought up to date when the board
    // wakes). The first stretch that finds the board woken (between calls: a
    // trigger, a control, the power) after such a spell brings the metallic source
    // up to date. Both depend only on the samples at which the spell began and
    // ended, so the render does not depend on how it was cut into calls.
    if (board.quietSince != CircuitSet::noQuietSpell && idleRendering)
    {
        const bool long_ = board.sampleBase >= board.quietSince + CircuitSet::idleDelay;
        if (!isQuiet())
        {
            if (long_)
            {
                KESTRUM_TRACE(blocktrace::CatchUpBegin);
                catchUpMetal();
                KESTRUM_TRACE(blocktrace::CatchUpEnd);
            }
            board.quietSince = CircuitSet::noQuietSpell;
        }
        else if (long_ && !board.capture)
        {
            renderIdle(main, n, voiceOutputs);
            board.sampleBase += static_cast<std::uint64_t>(length);
            return;
        }
    }

    if (!serial && length >= minimumBlockSamples && board.interleaved)
        renderBlock(main, n, voiceOutputs);
    else
    {
        KESTRUM_TRACE(blocktrace::SerialBegin, length);
        renderSerial(main, n, voiceOutputs);
        KESTRUM_TRACE(blocktrace::SerialEnd);
    }

    board.sampleBase += static_cast<std::uint64_t>(length);
    if (board.quietSince == CircuitSet::noQuietSpell && isQuiet())
    {
        board.quietSince = 0;
        for (const CircuitSet::StageProgress& stage : board.stageDone)
            board.quietSince = std::max(board.quietSince, stage.activeUntil);
    }
}

void VoiceEngine::renderIdle(float* main, int n, float* const* voiceOutputs) noexcept
{
    CircuitSet& board = *circuits;
    double* nodes = board.nodes.data();
    const int g = board.group;
    bool decimatorsHold = decimatorsHolding(voiceOutputs);
    for (int j = 0; j < n; ++j)
    {
        for (int m = 0; m < factor; ++m)
        {
            nodes[board.noiseSlot] = board.gauss.draw() * board.noiseAmplitude;
            board.tickShared(CircuitSet::NoiseCircuit, nodes, board.quietSamples);
            if (g == 2)
                board.noiseUpsampler.push(nodes[board.wnSlot]);
        }
        // The mixer sleeps and every level holds: the buffers keep the values of the
        // last sample rendered in full, and once every decimator holds its output
        // for them, the outputs are those held values.
        if (!decimatorsHold)
        {
            emitHostSample(main, j, voiceOutputs);
            decimatorsHold = decimatorsHolding(voiceOutputs);
            continue;
        }
        main[j] = mainDecimator.stageCount() > 0 ? mainDecimator.heldOutput() : mainBuffer[0];
        if (voiceOutputs != nullptr)
            for (int bus = 0; bus < CircuitSet::busCount; ++bus)
                if (voiceOutputs[bus] != nullptr)
                    voiceOutputs[bus][j] = factor == 1 ? voiceBuffer[static_cast<std::size_t>(bus * factor)]
                                                       : voiceDecimators[static_cast<std::size_t>(bus)].heldOutput();
    }
    for (MetalOscillator& oscillator : board.oscillators)
        oscillator.advance(static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(factor)
                           * static_cast<std::uint64_t>(g));
}

bool VoiceEngine::decimatorsHolding(float* const* voiceOutputs) const noexcept
{
    if (mainDecimator.stageCount() > 0 && !mainDecimator.holds(mainBuffer.data()))
        return false;
    if (voiceOutputs != nullptr && factor > 1)
        for (int bus = 0; bus < CircuitSet::busCount; ++bus)
            if (voiceOutputs[bus] != nullptr
                && !voiceDecimators[static_cast<std::size_t>(bus)].holds(voiceBuffer.data() + bus * factor))
                return false;
    return true;
}

void VoiceEngine::catchUpMetal() noexcept
{
    // The metallic source forgets its past within a few milliseconds (its slowest
    // band-pass decays by 1e-12 over metalReplaySteps group-rate steps): from its
    // state at rest it is stepped through the oscillators' last steps, which gives
    // its present state to that precision.
    CircuitSet& board = *circuits;
    if (board.sharedSilenced[CircuitSet::MetalCircuit])
        return;
    double* nodes = board.nodes.data();
    const int g = board.group;
    board.metal.restoreState(board.metalRest);
    std::array<MetalOscillator, 6> replay = board.oscillators;
    for (MetalOscillator& oscillator : replay)
    {
        const double back = oscillator.phase - CircuitSet::metalReplaySteps * oscillator.increment;
        oscillator.restart(back - std::floor(back));
    }
    for (int step = 0; step < CircuitSet::metalReplaySteps; ++step)
    {
        for (int o = 0; o < 6; ++o)
            nodes[board.oscillatorSlots[static_cast<std::size_t>(o)]] = replay[static_cast<std::size_t>(o)].next();
        board.tickShared(CircuitSet::MetalCircuit, nodes, g * board.quietSamples);
        if (step >= CircuitSet::metalReplaySteps - board.recentCount)
            board.recordRecentGroup(nodes);
    }
}

void VoiceEngine::markEvents(int length) noexcept
{
    CircuitSet& board = *circuits;
    const double step = 1.0 / internalRate;
    board.edgeInBlock = false;
    for (int i = 0; i < length; ++i)
    {
        // 1., 2., 4. and 5. of the shared stage: the pulse, the rail and the edges
        // of the pulse depend on the timers alone, so the whole stretch is marked
        // before any circuit runs, and the rows know at once whether it has an edge.
        const bool running = board.pulseTimer > 0;
        if (running)
            board.pulseTimer -= step;
        bool railEvent = false;
        const bool powering = board.powerTimer > 0;
        if (powering)
        {
            board.powerTimer -= step;
            railEvent = board.powerTimer <= 0;
        }
        const bool edge = running != board.pulseWasRunning;
        if (edge)
        {
            board.pulseWasRunning = running;
            board.edgeInBlock = true;
        }
        std::uint8_t flags = edge ? pulseEdge : 0;
        if (i == 0 && board.wakeBitsInBlock != 0)
            flags |= addedBitsWake;
        board.edgeFlags[static_cast<std::size_t>(i)] = flags;
        board.eventFlags[static_cast<std::size_t>(i)] = flags != 0 || railEvent ? 1 : 0;
        board.lineFlags[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(
            (running ? pulseRunning : 0) | (railEvent ? railComesOn : 0) | (powering ? powerRunning : 0));
    }
}

void VoiceEngine::sharedStage(int i) noexcept
{
    CircuitSet& board = *circuits;
    double* nodes = board.nodes.data();
    const int g = board.group;
    const int q = board.quietSamples;
    const std::uint8_t lines = board.lineFlags[static_cast<std::size_t>(i)];
    const bool running = (lines & pulseRunning) != 0;

    // 1. to 3. The pulse on "mono", the rail, the accent and instrument lines.
    nodes[board.monoSlot] = running ? 0.0 : monoHighVolts;
    if ((lines & railComesOn) != 0)
        nodes[board.railSlot] = railVolts;
    nodes[board.accSlot] = (board.bits & accentBit) != 0 ? lineHighVolts : 0.0;
    for (int bus = 0; bus < CircuitSet::busCount; ++bus)
        nodes[board.dataSlots[static_cast<std::size_t>(bus)]] =
            (board.bits & voiceRouting.busBit[static_cast<std::size_t>(bus)]) != 0 ? lineHighVolts : 0.0;

    // 4. The trigger circuits settle the edges of the pulse.
    if ((board.edgeFlags[static_cast<std::size_t>(i)] & pulseEdge) != 0)
    {
        raiseEdge(board.accent, board.edgeSteps);
        raiseEdge(board.mtrig, board.edgeSteps);
    }

    // 6. and 7. The trigger circuits and the noise.
    board.tickShared(CircuitSet::AccentCircuit, nodes, q);
    board.tickShared(CircuitSet::MtrigCircuit, nodes, q);
    nodes[board.noiseSlot] = board.gauss.draw() * board.noiseAmplitude;
    board.tickShared(CircuitSet::NoiseCircuit, nodes, q);
    if (board.accent.awake || board.mtrig.awake || (lines & (pulseRunning | powerRunning)) != 0)
        board.stageDone[CircuitSet::sharedStageIndex].activeUntil =
            board.sampleBase + static_cast<std::uint64_t>(i) + 1;

    // 8. The internal-rate shared lines of this sample.
    double* history = board.sharedHistory.data() + static_cast<std::size_t>(i) * board.sharedSlots.size();
    for (std::size_t s = 0; s < board.sharedSlots.size(); ++s)
        history[s] = nodes[board.sharedSlots[s]];

    // 9. and 10. The white noise at the group rate and the metallic source.
    double noiseValues[2] = {nodes[board.wnSlot], 0.0};
    if (g == 2)
        board.noiseUpsampler.process(nodes[board.wnSlot], noiseValues);
    for (int k = 0; k < g; ++k)
    {
        for (int o = 0; o < 6; ++o)
            nodes[board.oscillatorSlots[static_cast<std::size_t>(o)]] =
                board.oscillators[static_cast<std::size_t>(o)].next();
        nodes[board.wnUpSlot] = noiseValues[k];
        board.tickShared(CircuitSet::MetalCircuit, nodes, g * q);
        const std::size_t position = static_cast<std::size_t>(i * g + k);
        double* groupHistory = board.sharedGroupHistory.data() + position * board.sharedGroupSlots.size();
        for (std::size_t s = 0; s < board.sharedGroupSlots.size(); ++s)
            groupHistory[s] = nodes[board.sharedGroupSlots[s]];
        if (k == g - 1 && board.capture)
            board.captureProbes(2, -1, i, nodes);
    }

    // 11. Captures.
    if (board.capture)
    {
        const std::size_t position = static_cast<std::size_t>(board.captureOffset + i);
        if (position < board.bitsCapture.size())
            board.bitsCapture[position] = static_cast<std::int16_t>(running ? (board.bits & 0xFFF) : 0);
        board.captureProbes(1, -1, i, nodes);
    }
    board.finishStage(CircuitSet::rowCount, i + 1);
}

#if defined(KESTRUM_BLOCK_TRACE) && KESTRUM_BLOCK_TRACE
// The rows of a group as bits, for the trace.
static int groupRowMask(const CircuitSet& board, int group)
{
    int mask = 0;
    for (int k = 0; k < board.groupSizes[static_cast<std::size_t>(group)]; ++k)
        mask |= 1 << board.groupRows[static_cast<std::size_t>(group)][static_cast<std::size_t>(k)];
    return mask;
}
#endif

void VoiceEngine::runStretchTask(void* context, unsigned index) noexcept
{
    const StretchJob& job = *static_cast<const StretchJob*>(context);
    VoiceEngine& engine = *job.engine;
    CircuitSet& board = *engine.circuits;
    const int task = board.taskOrder[index];
    if (task >= CircuitSet::firstGroupTask)
    {
        KESTRUM_TRACE(blocktrace::TaskBegin, task, groupRowMask(board, task - CircuitSet::firstGroupTask));
        engine.runRowGroup(task - CircuitSet::firstGroupTask, job);
        KESTRUM_TRACE(blocktrace::TaskEnd, task);
        return;
    }
    KESTRUM_TRACE(blocktrace::TaskBegin, task);
    const double start = stageClock(board.stageCpuClock);
    const int stage = task;
    if (stage == CircuitSet::sharedStageIndex)
    {
        for (int i = 0; i < board.blockLength; ++i)
            engine.sharedStage(i);
    }
    else
    {
        engine.outputStage(job.main, job.hostSamples, job.voiceOutputs, true);
    }
    board.stageSeconds[static_cast<std::size_t>(stage)] = stageClock(board.stageCpuClock) - start;
    KESTRUM_TRACE(blocktrace::TaskEnd, task);
}

void VoiceEngine::runRowGroup(int group, const StretchJob& job) noexcept
{
    CircuitSet& board = *circuits;
    const bool threadCpu = board.stageCpuClock;
    const bool mixes = group == board.mixerGroup;
    const int count = board.groupSizes[static_cast<std::size_t>(group)];
    const std::array<int, CircuitSet::rowCount>& rows = board.groupRows[static_cast<std::size_t>(group)];
    std::array<bool, CircuitSet::rowCount> running{};
    for (int k = 0; k < count; ++k)
    {
        const int row = rows[static_cast<std::size_t>(k)];
        const double start = stageClock(threadCpu);
        running[static_cast<std::size_t>(k)] = board.beginRow(row);
        board.stageSeconds[static_cast<std::size_t>(row)] = stageClock(threadCpu) - start;
    }
    double& mixerSeconds = board.stageSeconds[CircuitSet::mixerStageIndex];
    if (mixes)
        mixerSeconds = 0;
    for (int from = 0; from < board.blockLength; from += rowTurn)
    {
        const int to = std::min(from + rowTurn, board.blockLength);
        for (int k = 0; k < count; ++k)
        {
            if (!running[static_cast<std::size_t>(k)])
                continue;
            const int row = rows[static_cast<std::size_t>(k)];
            const double start = stageClock(threadCpu);
            board.renderRowSamples(row, from, to);
            board.stageSeconds[static_cast<std::size_t>(row)] += stageClock(threadCpu) - start;
        }
        if (mixes)
        {
            const double start = stageClock(threadCpu);
            outputStage(job.main, job.hostSamples, job.voiceOutputs, false);
            mixerSeconds += stageClock(threadCpu) - start;
        }
    }
    if (mixes)
    {
        const double start = stageClock(threadCpu);
        outputStage(job.main, job.hostSamples, job.voiceOutputs, true);
        // The mixer's own work, for the next stretch's balance: without its waits.
        mixerSeconds += stageClock(threadCpu) - start - board.outputWaitSeconds;
    }
}

void VoiceEngine::orderTasks() noexcept
{
    CircuitSet& board = *circuits;
    // A row whose voice is struck in this stretch costs far more than it did in the
    // last one, where it may have slept: its trigger edge is stepped in substeps and
    // its attack takes more Newton iterations. It is counted as the slowest row of
    // the last stretch on top of its own time, so that it goes out first and the
    // other rows fill in around it instead of starting it last.
    std::array<double, CircuitSet::rowCount + 2> estimate = board.stageSeconds;
    double slowest = 0;
    for (int row = 0; row < CircuitSet::rowCount; ++row)
        slowest = std::max(slowest, estimate[static_cast<std::size_t>(row)]);
    for (int row = 0; row < CircuitSet::rowCount; ++row)
    {
        const int record = board.rowRecord(row);
        const std::uint16_t mask = CircuitSet::bitsOfRecord(record);
        const bool struck = ((board.bits & mask) != 0 && board.edgeInBlock) || (board.wakeBitsInBlock & mask) != 0;
        if (struck && !board.voices[static_cast<std::size_t>(record)].silenced)
            estimate[static_cast<std::size_t>(row)] += slowest + struckFloorSeconds;
    }
    const auto seconds = [&](int stage) { return estimate[static_cast<std::size_t>(stage)]; };

    // The slowest rows of the last stretch are handed out first (an insertion sort:
    // the library's stable sort may allocate).
    for (int k = 1; k < CircuitSet::rowCount; ++k)
    {
        const int row = board.rowOrder[static_cast<std::size_t>(k)];
        int at = k;
        for (; at > 0 && seconds(board.rowOrder[static_cast<std::size_t>(at - 1)]) < seconds(row); --at)
            board.rowOrder[static_cast<std::size_t>(at)] = board.rowOrder[static_cast<std::size_t>(at - 1)];
        board.rowOrder[static_cast<std::size_t>(at)] = row;
    }

    // The shared stage comes first: the caller takes it at once, and every row
    // follows it. Then the rows one by one, slowest first, and the mixer last,
    // which a few threads share as they come free.
    //
    // With many threads, though, the mixer would start late, when the first rows have
    // ended, and the last rows later still; needing every row's sample, it would run
    // most of its work after them. So the rows are gathered into one group per thread,
    // each group taking its rows in turns so that all rows move through the stretch
    // together from the start. One group also carries the mixer: between its rows'
    // turns it mixes as far as every row has come, and once its rows are done it
    // follows the last of them. The groups are balanced by the last stretch's times,
    // each row (slowest first) into the group with the least work so far, the mixing
    // group starting with the mixer's and the shared stage's work; it is handed out
    // last, so that the caller, after the shared stage, takes it when the workers have
    // woken in time.
    //
    // No task can wait for another in a circle: a row waits only for the shared
    // stage, which waits for nothing, and the mixer waits for rows that are all
    // handed out before it.
    const int threads = board.pool != nullptr ? board.pool->threadCount() + 1 : 1;
    const bool grouped = threads >= groupedThreads;
    const int groups = grouped ? std::min(threads, CircuitSet::rowCount) : CircuitSet::rowCount;
    board.mixerGroup = grouped ? 0 : -1;
    std::array<double, CircuitSet::rowCount> groupWork{};
    if (board.mixerGroup >= 0)
        groupWork[0] = seconds(CircuitSet::mixerStageIndex) + seconds(CircuitSet::sharedStageIndex);
    board.groupSizes.fill(0);
    for (const int row : board.rowOrder)
    {
        int lightest = 0;
        for (int group = 1; group < groups; ++group)
            if (groupWork[static_cast<std::size_t>(group)] < groupWork[static_cast<std::size_t>(lightest)])
                lightest = group;
        int& size = board.groupSizes[static_cast<std::size_t>(lightest)];
        board.groupRows[static_cast<std::size_t>(lightest)][static_cast<std::size_t>(size++)] = row;
        // At least a little per row, so that rows of no measured time still spread.
        groupWork[static_cast<std::size_t>(lightest)] += std::max(seconds(row), 1e-9);
    }

    // The groups besides the mixing one, heaviest first (an insertion sort).
    std::array<int, CircuitSet::rowCount> byWork{};
    int sorted = 0;
    for (int group = board.mixerGroup + 1; group < groups; ++group)
    {
        int at = sorted++;
        for (; at > 0
               && groupWork[static_cast<std::size_t>(byWork[static_cast<std::size_t>(at - 1)])]
                      < groupWork[static_cast<std::size_t>(group)];
             --at)
            byWork[static_cast<std::size_t>(at)] = byWork[static_cast<std::size_t>(at - 1)];
        byWork[static_cast<std::size_t>(at)] = group;
    }

    int task = 0;
    board.taskOrder[static_cast<std::size_t>(task++)] = CircuitSet::sharedStageIndex;
    for (int k = 0; k < sorted; ++k)
        board.taskOrder[static_cast<std::size_t>(task++)] =
            CircuitSet::firstGroupTask + byWork[static_cast<std::size_t>(k)];
    board.taskOrder[static_cast<std::size_t>(task++)] =
        board.mixerGroup >= 0 ? CircuitSet::firstGroupTask + board.mixerGroup : CircuitSet::mixerStageIndex;
    board.taskCount = task;
}

void VoiceEngine::renderBlock(float* main, int n, float* const* voiceOutputs) noexcept
{
    CircuitSet& board = *circuits;
    const int length = n * factor;
    board.resizeBlock(length); // a no-op: processBlock keeps each stretch within the buffers

    board.wakeBitsInBlock = static_cast<std::uint16_t>(board.addedBits & board.bits);
    board.addedBits = 0;
    board.blockLength = length;
    board.engine = this;
    KESTRUM_TRACE(blocktrace::StretchBegin, length);
    markEvents(length);

    // The rows and the mixer work on copies of the table as the stretch found it.
    std::copy(board.nodes.begin(), board.nodes.end(), board.blockStartNodes.begin());
    std::copy(board.nodes.begin(), board.nodes.end(), board.mixNodes.begin());
    for (CircuitSet::StageProgress& stage : board.stageDone)
        stage.done.store(0, std::memory_order_relaxed);
    board.outputNext = 0;
    board.outputReady.fill(0);
    board.outputWaitSeconds = 0;

    orderTasks();

    StretchJob job{this, main, n, voiceOutputs};
    const int tasks = board.taskCount;
    if (board.pool != nullptr)
        board.pool->parallelFor(tasks, runStretchTask, &job);
    else
        for (int task = 0; task < tasks; ++task)
            runStretchTask(&job, static_cast<unsigned>(task));
    board.recordStretchGroup();

    for (int row = 0; row < CircuitSet::rowCount; ++row)
    {
        if (!board.rowRan[static_cast<std::size_t>(row)])
            continue;
        const std::vector<double>& copy = board.rowNodes[static_cast<std::size_t>(row)];
        for (const int slot : board.ownedSlots[static_cast<std::size_t>(board.rowRecord(row))])
            board.nodes[static_cast<std::size_t>(slot)] = copy[static_cast<std::size_t>(slot)];
    }
    for (const circuit::OutputLink& link : board.mix.outputLinks)
        board.nodes[static_cast<std::size_t>(link.node)] = board.mixNodes[static_cast<std::size_t>(link.node)];
    for (const int slot : board.mixinSlots)
        board.nodes[static_cast<std::size_t>(slot)] = board.mixNodes[static_cast<std::size_t>(slot)];
    KESTRUM_TRACE(blocktrace::StretchEnd);
}

void VoiceEngine::outputStage(float* main, int n, float* const* voiceOutputs, bool wait) noexcept
{
    CircuitSet& board = *circuits;
    const int g = board.group;
    double* nodes = board.mixNodes.data();
    const std::size_t sharedCount = board.sharedSlots.size();
    // How far each stage upstream is known to be (board.outputReady) is reloaded
    // only when this stage catches up with it.
    for (int j = board.outputNext; j < n; ++j)
    {
        const int first = j * factor;
        const int needed = first + factor;
        for (int stage = 0; stage <= CircuitSet::rowCount; ++stage)
        {
            int& ready = board.outputReady[static_cast<std::size_t>(stage)];
            if (ready >= needed)
                continue;
            if (wait)
            {
                const double start = stageClock(board.stageCpuClock);
                board.awaitStage(stage, std::max(needed, std::min(first + mixerLead, board.blockLength)) - 1);
                board.outputWaitSeconds += stageClock(board.stageCpuClock) - start;
            }
            ready = board.stageDone[static_cast<std::size_t>(stage)].done.load(std::memory_order_acquire);
            if (ready < needed)
            {
                board.outputNext = j;
                return;
            }
        }
        for (int m = 0; m < factor; ++m)
        {
            const int i = first + m;
            const double* history = board.sharedHistory.data() + static_cast<std::size_t>(i) * sharedCount;
            for (const SharedRead& read : board.mixSharedReads)
                nodes[read.slot] = history[read.index];
            bool wake = board.eventFlags[static_cast<std::size_t>(i)] != 0;
            for (int row = 0; row < CircuitSet::rowCount && !wake; ++row)
                wake = board.rowAwake[static_cast<std::size_t>(row)][static_cast<std::size_t>(i)] != 0;
            if (wake)
                wakeCircuit(board.mix);
            board.gatherOutputs(i, nodes, mainBuffer.data() + m * g);
            if (board.mix.awake)
                board.stageDone[CircuitSet::mixerStageIndex].activeUntil =
                    board.sampleBase + static_cast<std::uint64_t>(i) + 1;
            if (voiceOutputs != nullptr)
                for (int bus = 0; bus < CircuitSet::busCount; ++bus)
                    voiceBuffer[static_cast<std::size_t>(bus * factor + m)] =
                        static_cast<float>(board.levels[static_cast<std::size_t>(bus)] / 10.0);
        }
        emitHostSample(main, j, voiceOutputs);
    }
    board.outputNext = n;
}

void VoiceEngine::emitHostSample(float* main, int j, float* const* voiceOutputs) noexcept
{
    main[j] = mainDecimator.stageCount() > 0 ? mainDecimator.process(mainBuffer.data()) : mainBuffer[0];
    if (voiceOutputs == nullptr)
        return;
    for (int bus = 0; bus < CircuitSet::busCount; ++bus)
    {
        if (voiceOutputs[bus] == nullptr)
            continue;
        const float* values = voiceBuffer.data() + bus * factor;
        voiceOutputs[bus][j] = factor == 1 ? values[0] : voiceDecimators[static_cast<std::size_t>(bus)].process(values);
    }
}

void VoiceEngine::renderSerial(float* main, int n, float* const* voiceOutputs) noexcept
{
    CircuitSet& board = *circuits;
    double* nodes = board.nodes.data();
    const double step = 1.0 / internalRate;
    const int g = board.group;
    const int q = board.quietSamples;
    const std::uint16_t wakeBits = static_cast<std::uint16_t>(board.addedBits & board.bits);
    board.addedBits = 0;
    board.engine = this;

    for (int j = 0; j < n; ++j)
    {
        for (int m = 0; m < factor; ++m)
        {
            const int i = j * factor + m;

            // A struck voice first catches up with the lines of the samples before,
            // as on the block path, before this sample's lines are written.
            const bool running = board.pulseTimer > 0;
            std::uint16_t struck = running != board.pulseWasRunning ? board.bits & instrumentBits : 0;
            if (i == 0)
                struck |= wakeBits;
            if (struck != 0)
                for (int record = 0; record < CircuitSet::voiceCount; ++record)
                    if ((struck & CircuitSet::bitsOfRecord(record)) != 0 && catchesUpOnTrigger(record))
                        board.catchUpRecord(record, nodes, 0);

            // The lines, as on the block path; here every event wakes the mixer too.
            if (running)
                board.pulseTimer -= step;
            nodes[board.monoSlot] = running ? 0.0 : monoHighVolts;
            if (board.powerTimer > 0)
            {
                board.powerTimer -= step;
                if (board.powerTimer <= 0)
                {
                    nodes[board.railSlot] = railVolts;
                    wakeCircuit(board.mix);
                }
            }
            nodes[board.accSlot] = (board.bits & accentBit) != 0 ? lineHighVolts : 0.0;
            for (int bus = 0; bus < CircuitSet::busCount; ++bus)
                nodes[board.dataSlots[static_cast<std::size_t>(bus)]] =
                    (board.bits & voiceRouting.busBit[static_cast<std::size_t>(bus)]) != 0 ? lineHighVolts : 0.0;

            std::uint16_t woken = 0;
            if (running != board.pulseWasRunning)
            {
                raiseEdge(board.accent, board.edgeSteps);
                raiseEdge(board.mtrig, board.edgeSteps);
                board.pulseWasRunning = running;
                wakeCircuit(board.mix);
                woken = board.bits & instrumentBits;
            }
            if (i == 0 && wakeBits != 0)
            {
                wakeCircuit(board.mix);
                woken |= wakeBits;
            }
            for (int bit = 0; bit < VoiceRouting::capacity; ++bit)
                if ((woken & (1u << bit)) != 0)
                    board.wakeRecord(recordOfBit(bit, panel.ma));

            board.tickShared(CircuitSet::AccentCircuit, nodes, q);
            board.tickShared(CircuitSet::MtrigCircuit, nodes, q);
            nodes[board.noiseSlot] = board.gauss.draw() * board.noiseAmplitude;
            board.tickShared(CircuitSet::NoiseCircuit, nodes, q);

            bool anyAwake = false;
            for (const int record : internalRateRecords)
            {
                Voice& voice = board.voices[static_cast<std::size_t>(record)];
                voice.processTimed(nodes, q);
                anyAwake = anyAwake || voice.awake;
            }
            for (const int record : groupRateRecords)
                anyAwake = anyAwake || board.voices[static_cast<std::size_t>(board.playedRecord(record))].awake;
            if (anyAwake)
                wakeCircuit(board.mix);

            board.processSample(nodes, true, mainBuffer.data() + m * g);
            if (running || board.powerTimer > 0 || !quietNow())
                board.stageDone[CircuitSet::sharedStageIndex].activeUntil =
                    board.sampleBase + static_cast<std::uint64_t>(i) + 1;

            if (voiceOutputs != nullptr)
                for (int bus = 0; bus < CircuitSet::busCount; ++bus)
                    voiceBuffer[static_cast<std::size_t>(bus * factor + m)] =
                        static_cast<float>(board.levels[static_cast<std::size_t>(bus)] / 10.0);
            if (board.capture)
            {
                const std::size_t position = static_cast<std::size_t>(board.captureOffset + i);
                if (position < board.bitsCapture.size())
                    board.bitsCapture[position] = static_cast<std::int16_t>(running ? (board.bits & 0xFFF) : 0);
                for (int channel = 0; channel < 2; ++channel)
                {
                    const ScopeProbe& probe = board.probes[static_cast<std::size_t>(channel)];
                    std::vector<float>& buffer = board.scope[static_cast<std::size_t>(channel)];
                    if (probe.kind != 0 && position < buffer.size())
                        buffer[position] = static_cast<float>(probeValue(probe, nodes));
                }
            }
        }
        emitHostSample(main, j, voiceOutputs);
    }
}

void VoiceEngine::stepPulse(bool high, std::uint16_t instrumentBitsWord) noexcept
{
    CircuitSet& board = *circuits;
    // Instruments that join a pulse already running would otherwise wait, asleep,
    // for its end, and miss their own onset; they are woken at the next sample.
    if (board.pulseTimer > 0)
        board.addedBits |= static_cast<std::uint16_t>(instrumentBitsWord & ~board.bits & instrumentBits);
    if (high && !board.pulse)
        board.pulseTimer = 0.001 * calibration.pulseMs;
    board.pulse = high;
    board.bits = instrumentBitsWord;
}

bool VoiceEngine::pulseCallMatters(bool high, std::uint16_t instrumentBitsWord) const noexcept
{
    return high || instrumentBitsWord != circuits->bits;
}

std::uint16_t VoiceEngine::pulseBits() const noexcept
{
    return circuits->bits;
}

void VoiceEngine::reset() noexcept
{
    CircuitSet& board = *circuits;
    if (!built)
        return;
    std::fill(board.nodes.begin(), board.nodes.end(), 0.0);
    board.powerTimer = 1.5;
    board.nodes[static_cast<std::size_t>(board.railSlot)] = 0.0;
    board.pulseTimer = 0;
    board.pulseWasRunning = false;
    board.addedBits = 0;
    board.nodes[static_cast<std::size_t>(board.monoSlot)] = monoHighVolts;
    board.quietSince = CircuitSet::noQuietSpell;
    for (CircuitSet::StageProgress& stage : board.stageDone)
        stage.activeUntil = board.sampleBase;
    for (int which = 0; which < CircuitSet::SharedCircuitCount; ++which)
        board.shared(static_cast<CircuitSet::SharedCircuit>(which)).reset();
    for (Voice& voice : board.voices)
    {
        for (circuit::LinkedCircuit& part : voice.parts)
            part.reset();
        voice.wake();
    }
}

void VoiceEngine::settle() noexcept
{
    if (!built)
        return;
    try
    {
        settleOrThrow();
    }
    catch (...)
    {
        std::fputs("kestrum: the voices could not be brought to rest; the engine stays silent\n", stderr);
        built = false;
    }
}

void VoiceEngine::settleOrThrow()
{
    restAllLines();
    settleCablesAndOscillators();

    // Operating points of the shared circuits, then of every voice.
    solveSharedDc(CircuitSet::AccentCircuit);
    solveSharedDc(CircuitSet::MtrigCircuit);
    solveSharedDc(CircuitSet::NoiseCircuit);
    solveSharedDc(CircuitSet::MetalCircuit);
    circuits->metalRest = circuits->metal.saveState();
    solveVoicesDc();

    warmUpMetal();
    primeResamplers();

    // The mixer at its operating point; the output decimators from silence.
    solveSharedDc(CircuitSet::MixCircuit);
    mainDecimator.reset();
    for (Decimator& decimator : voiceDecimators)
        decimator.reset();
}

// Every line at rest, the rail on, no pulse; the sample count starts again.
void VoiceEngine::restAllLines()
{
    CircuitSet& board = *circuits;
    double* nodes = board.nodes.data();
    std::fill(board.nodes.begin(), board.nodes.end(), 0.0);
    board.sampleBase = 0;
    for (CircuitSet::StageProgress& stage : board.stageDone)
        stage.activeUntil = 0;
    board.quietSince = CircuitSet::noQuietSpell;
    nodes[board.monoSlot] = monoHighVolts;
    nodes[board.railSlot] = railVolts;
    board.bits = 0;
    board.pulseWasRunning = false;
    board.pulse = false;
    board.pulseTimer = 0;
    board.powerTimer = 0;
    board.addedBits = 0;
}

// The cables as plugged; the oscillators at the start of their low half.
void VoiceEngine::settleCablesAndOscillators()
{
    CircuitSet& board = *circuits;
    for (int bus = 0; bus < CircuitSet::busCount; ++bus)
        setPlug(bus, plugs[static_cast<std::size_t>(bus)]);
    for (int o = 0; o < 6; ++o)
    {
        MetalOscillator& oscillator = board.oscillators[static_cast<std::size_t>(o)];
        oscillator.restart(oscillator.duty);
        board.nodes[static_cast<std::size_t>(board.oscillatorSlots[static_cast<std::size_t>(o)])] = 0.0;
    }
}

// A shared circuit's operating point; its text is blamed when it cannot be found.
void VoiceEngine::solveSharedDc(CircuitSet::SharedCircuit which)
{
    CircuitSet& board = *circuits;
    double* nodes = board.nodes.data();
    circuit::LinkedCircuit& circuit = board.shared(which);
    try
    {
        copyInputs(circuit, nodes);
        circuit.solveDc();
    }
    catch (const std::exception& error)
    {
        throw BuildFailure{sharedFiles[which], error.what()};
    }
    copyOutputs(circuit, nodes);
    wakeCircuit(circuit);
}

// Every voice's operating point; a voice's text is blamed when it cannot be found.
void VoiceEngine::solveVoicesDc()
{
    CircuitSet& board = *circuits;
    for (int record = 0; record < CircuitSet::voiceCount; ++record)
    {
        Voice& voice = board.voices[static_cast<std::size_t>(record)];
        try
        {
            voice.settleDc(board.nodes.data());
        }
        catch (const std::exception& error)
        {
            throw BuildFailure{voiceFiles[static_cast<std::size_t>(record)], error.what()};
        }
        voice.awake = !voice.silenced;
        voice.quietCount = 0;
    }
}

// Warm-up: the metallic voices run until they sleep (at most 2 s).
void VoiceEngine::warmUpMetal()
{
    CircuitSet& board = *circuits;
    const int warmUp = static_cast<int>(2 * internalRate);
    for (int sample = 0; sample < warmUp; ++sample)
    {
        board.processSample(board.nodes.data(), false, nullptr);
        if (!board.voices[Record::cb].awake && !board.voices[Record::cy].awake && !board.voices[Record::hats].awake)
            break;
    }
}

// Resamplers, delay lines and level decimators primed with the resting values.
void VoiceEngine::primeResamplers()
{
    CircuitSet& board = *circuits;
    double* nodes = board.nodes.data();
    for (int bus = 0; bus < CircuitSet::busCount; ++bus)
    {
        const double value = nodes[board.jackSlots[static_cast<std::size_t>(bus)]];
        nodes[board.mixinSlots[static_cast<std::size_t>(bus)]] = value;
        board.levels[static_cast<std::size_t>(bus)] = value;
        SymmetricFir& upsampler = board.voiceUpsamplers[static_cast<std::size_t>(bus)];
        upsampler.reset();
        double discard[2];
        for (int k = 0; k < 32; ++k)
            upsampler.process(value, discard);
        std::fill(board.delayLines[static_cast<std::size_t>(bus)].begin(),
                  board.delayLines[static_cast<std::size_t>(bus)].end(), value);
    }
    board.delayPos = 0;
    board.noiseUpsampler.reset();
    for (int k = 0; k < 32; ++k)
    {
        double discard[2];
        board.noiseUpsampler.process(nodes[board.wnSlot], discard);
    }
    for (int d = 0; d < groupDecimatorCount; ++d)
    {
        Decimator& decimator = board.groupDecimators[static_cast<std::size_t>(d)];
        decimator.reset();
        const float value = static_cast<float>(
            nodes[board.jackSlots[static_cast<std::size_t>(groupRateBuses[static_cast<std::size_t>(d)])]]);
        const float pair[2] = {value, value};
        for (int k = 0; k < 64; ++k)
            decimator.process(pair);
    }
}

bool VoiceEngine::isQuiet() const noexcept
{
    if (!built)
        return true;
    return quietNow();
}

bool VoiceEngine::quietNow() const noexcept
{
    const CircuitSet& board = *circuits;
    const auto awake = [&](CircuitSet::SharedCircuit which, const circuit::LinkedCircuit& circuit) {
        return circuit.awake && !board.sharedSilenced[which];
    };
    if (awake(CircuitSet::AccentCircuit, board.accent) || awake(CircuitSet::MtrigCircuit, board.mtrig)
        || awake(CircuitSet::MixCircuit, board.mix))
        return false;
    if (board.pulseTimer > 0 || board.powerTimer > 0)
        return false;
    for (int row = 0; row < CircuitSet::rowCount; ++row)
        if (board.voices[static_cast<std::size_t>(board.rowRecord(row))].awake)
            return false;
    return true;
}

} // namespace vo808
