// The block path: a stretch's events marked at once, the shared stage, the voice rows
// and the mixer stage as tasks of the worker pool (a pipeline), and the order the
// pool takes them in.

#include "engine/voices/VoiceEngine.h"

#include "engine/voices/BlockTrace.h"
#include "engine/voices/BoardLines.h"
#include "engine/voices/WorkerPool.h"

#include <algorithm>

namespace vo808 {

namespace {

// Internal samples a row of a group renders before the group's next row takes its
// turn (VoiceEngine::runStretchTask).
constexpr int rowTurn = 16;
// Internal samples a stage upstream must be ahead of the mixer stage before the
// mixer, having caught up with it, goes on: the mixer then reads lines of the
// rows' buffers that their writers have left, instead of taking each cache line
// back and forth with a row sample by sample.
constexpr int mixerLead = 16;

} // namespace

// What the pipeline's tasks (StretchPipeline::task) render.
struct StretchJob
{
    float* main;
    int hostSamples;
    float* const* voiceOutputs;
};

void VoiceEngine::sharedStage(int i) noexcept
{
    double* nodes = board->nodeValues();
    const int g = board->groupFactor();
    const TriggerPulse::SampleEvents events = board->pulse().eventsAt(i);
    const bool running = (events.lines & pulseRunning) != 0;

    // 1. The lines, the trigger circuits and the noise.
    board->driveSharedLines(nodes, events);
    if (board->shared(CircuitSet::AccentCircuit).isAwake() || board->shared(CircuitSet::MtrigCircuit).isAwake()
        || (events.lines & (pulseRunning | powerRunning)) != 0)
        board->markActive(StretchPipeline::sharedStage, i);

    // 2. The internal-rate shared lines of this sample, kept for the rows.
    board->recordSharedSample(i, nodes);

    // 3. The white noise at the group rate and the metallic source, at each group
    // sample, kept for the rows.
    double noiseValues[2];
    board->groupRateNoise(nodes, noiseValues);
    for (int k = 0; k < g; ++k)
    {
        nodes[board->nodes().wnUpSlot()] = noiseValues[k];
        board->tickMetal(nodes);
        board->recordSharedGroupStep(i * g + k, nodes);
        if (k == g - 1)
            board->captureGroupRate(i, nodes);
    }

    // 4. Captures.
    board->captureShared(i, running, nodes);
    board->finishStage(StretchPipeline::sharedStage, i + 1);
}

// Runs the task at index of the order StretchPipeline::orderTasks made: the shared
// stage, the mixer stage, or a group of rows (StretchPipeline::groupRows) in turns,
// with the mixer when the group carries it.
void VoiceEngine::runStretchTask(unsigned index, const StretchJob& job) noexcept
{
    const StretchPipeline& pipeline = board->pipeline();
    const int task = pipeline.task(index);
    if (task < StretchPipeline::firstGroupTask)
    {
        KESTRUM_TRACE(blocktrace::TaskBegin, task);
        const double start = pipeline.clock();
        const int stage = task;
        if (stage == StretchPipeline::sharedStage)
        {
            for (int i = 0; i < board->stretchLength(); ++i)
                sharedStage(i);
        }
        else
        {
            outputStage(job.main, job.hostSamples, job.voiceOutputs, true);
        }
        board->setStageSeconds(stage, pipeline.clock() - start);
        KESTRUM_TRACE(blocktrace::TaskEnd, task);
        return;
    }

    const int group = task - StretchPipeline::firstGroupTask;
    KESTRUM_TRACE(blocktrace::TaskBegin, task, pipeline.groupRowMask(group));
    const bool mixes = group == pipeline.mixerGroup();
    const int count = pipeline.groupSize(group);
    const std::array<int, CircuitSet::rowCount>& rows = pipeline.groupRows(group);
    std::array<bool, CircuitSet::rowCount> running{};
    for (int k = 0; k < count; ++k)
    {
        const int row = rows[static_cast<std::size_t>(k)];
        const double start = pipeline.clock();
        running[static_cast<std::size_t>(k)] = board->beginRow(row);
        board->setStageSeconds(row, pipeline.clock() - start);
    }
    if (mixes)
        board->setStageSeconds(StretchPipeline::mixerStage, 0.0);
    const int length = board->stretchLength();
    for (int from = 0; from < length; from += rowTurn)
    {
        const int to = std::min(from + rowTurn, length);
        for (int k = 0; k < count; ++k)
        {
            if (!running[static_cast<std::size_t>(k)])
                continue;
            const int row = rows[static_cast<std::size_t>(k)];
            const double start = pipeline.clock();
            board->renderRowSamples(row, from, to);
            board->addStageSeconds(row, pipeline.clock() - start);
        }
        if (mixes)
        {
            const double start = pipeline.clock();
            outputStage(job.main, job.hostSamples, job.voiceOutputs, false);
            board->addStageSeconds(StretchPipeline::mixerStage, pipeline.clock() - start);
        }
    }
    if (mixes)
    {
        const double start = pipeline.clock();
        outputStage(job.main, job.hostSamples, job.voiceOutputs, true);
        // The mixer's own work, for the next stretch's balance: without its waits.
        board->addStageSeconds(StretchPipeline::mixerStage, pipeline.clock() - start - pipeline.mixerWaitSeconds());
    }
    KESTRUM_TRACE(blocktrace::TaskEnd, task);
}

void VoiceEngine::renderBlock(float* main, int n, float* const* voiceOutputs) noexcept
{
    const int length = n * oversampling;
    board->resizeBlock(length); // a no-op: render keeps each stretch within the buffers

    KESTRUM_TRACE(blocktrace::StretchBegin, length);
    // The pulse, the rail and the edges of the pulse depend on the timers alone,
    // so the whole stretch is marked before any circuit runs, and the rows know at
    // once whether it strikes them.
    board->markPulseStretch(length, 1.0 / internalHz);

    // The rows and the mixer work on copies of the table as the stretch found it.
    board->beginStretch(length);
    WorkerPool* const pool = board->workerPool();
    board->orderStretchTasks(pool != nullptr ? pool->threadCount() + 1 : 1);
    const StretchPipeline& pipeline = board->pipeline();

    const StretchJob job{main, n, voiceOutputs};
    const auto runTask = [this, &job](unsigned index) { runStretchTask(index, job); };
    const int tasks = pipeline.taskCount();
    if (pool != nullptr)
        pool->parallelFor(tasks, runTask);
    else
        for (int task = 0; task < tasks; ++task)
            runTask(static_cast<unsigned>(task));
    board->endStretch();
    KESTRUM_TRACE(blocktrace::StretchEnd);
}

void VoiceEngine::outputStage(float* main, int n, float* const* voiceOutputs, bool wait) noexcept
{
    const int g = board->groupFactor();
    const StretchPipeline& pipeline = board->pipeline();
    for (int j = pipeline.mixerNext(); j < n; ++j)
    {
        const int first = j * oversampling;
        const int needed = first + oversampling;
        if (!board->mixerUpstreamReached(needed, std::max(needed, std::min(first + mixerLead, board->stretchLength())),
                                         wait))
        {
            board->setMixerNext(j);
            return;
        }
        for (int m = 0; m < oversampling; ++m)
        {
            const int i = first + m;
            bool wake = board->pulse().eventsAt(i).event;
            wake = wake || board->anyRowAwake(i);
            if (wake)
                board->wakeShared(CircuitSet::MixCircuit);
            board->gatherOutputs(i, mainBuffer.data() + m * g);
            if (board->shared(CircuitSet::MixCircuit).isAwake())
                board->markActive(StretchPipeline::mixerStage, i);
            if (voiceOutputs != nullptr)
                keepBusLevels(m);
        }
        emitHostSample(main, j, voiceOutputs);
    }
    board->setMixerNext(n);
}

} // namespace vo808
