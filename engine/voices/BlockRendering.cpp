// The block path: a stretch's events marked at once, the shared stage, the voice rows
// and the mixer stage as tasks of the worker pool (a pipeline), and the order the
// pool takes them in.

#include "engine/voices/VoiceEngine.h"

#include "engine/voices/BlockTrace.h"
#include "engine/voices/BoardLines.h"
#include "engine/voices/WorkerPool.h"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace vo808 {

namespace {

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

void VoiceEngine::markEvents(int length) noexcept
{
    CircuitSet& board = *circuits;
    const double step = 1.0 / internalRate;
    board.edgeInBlock = false;
    for (int i = 0; i < length; ++i)
    {
        // The pulse, the rail and the edges of the pulse depend on the timers
        // alone, so the whole stretch is marked before any circuit runs, and the
        // rows know at once whether it has an edge.
        const CircuitSet::SampleEvents events = board.advanceTimers(step, i == 0 && board.wakeBitsInBlock != 0);
        board.edgeInBlock = board.edgeInBlock || (events.edge & pulseEdge) != 0;
        board.edgeFlags[static_cast<std::size_t>(i)] = events.edge;
        board.eventFlags[static_cast<std::size_t>(i)] = events.event ? 1 : 0;
        board.lineFlags[static_cast<std::size_t>(i)] = events.lines;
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

    // 1. The lines, the trigger circuits and the noise.
    board.driveSharedLines(nodes, lines, board.edgeFlags[static_cast<std::size_t>(i)]);
    if (board.accent.awake || board.mtrig.awake || (lines & (pulseRunning | powerRunning)) != 0)
        board.stageDone[CircuitSet::sharedStageIndex].activeUntil =
            board.sampleBase + static_cast<std::uint64_t>(i) + 1;

    // 2. The internal-rate shared lines of this sample, kept for the rows.
    double* history = board.sharedHistory.data() + static_cast<std::size_t>(i) * board.sharedSlots.size();
    for (std::size_t s = 0; s < board.sharedSlots.size(); ++s)
        history[s] = nodes[board.sharedSlots[s]];

    // 3. The white noise at the group rate and the metallic source, at each group
    // sample, kept for the rows.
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

    // 4. Captures.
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
    board.recordStretchLines();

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

} // namespace vo808
