// The block path as the engine drives it: a stretch begun on the schedule, its
// tasks (the shared stage, the voice rows, the mixer stage) run on the worker pool
// (StretchSchedule), and the mixer stage's host samples through the decimators.

#include "engine/voices/VoiceEngine.h"

#include "engine/voices/BlockTrace.h"
#include "engine/voices/WorkerPool.h"

namespace vo808 {

void VoiceEngine::renderBlock(float* main, int n, float* const* voiceOutputs) noexcept
{
    const int length = n * oversampling;
    schedule.resizeBlock(length); // a no-op: render keeps each stretch within the buffers

    KESTRUM_TRACE(blocktrace::StretchBegin, length);
    schedule.beginStretch(length, 1.0 / internalHz);

    const auto mix = [this, main, n, voiceOutputs](bool wait) { outputStage(main, n, voiceOutputs, wait); };
    const auto runTask = [this, &mix](unsigned index) { schedule.runTask(index, mix); };
    const int tasks = schedule.taskCount();
    WorkerPool* const pool = schedule.workerPool();
    if (pool != nullptr)
        pool->parallelFor(tasks, runTask);
    else
        for (int task = 0; task < tasks; ++task)
            runTask(static_cast<unsigned>(task));
    schedule.endStretch();
    KESTRUM_TRACE(blocktrace::StretchEnd);
}

void VoiceEngine::outputStage(float* main, int n, float* const* voiceOutputs, bool wait) noexcept
{
    const int g = board->groupFactor();
    for (int j = schedule.mixerNext(); schedule.mixerMayRender(j, n, oversampling, wait); ++j)
    {
        for (int m = 0; m < oversampling; ++m)
        {
            schedule.mixSample(j * oversampling + m, mainBuffer.data() + m * g);
            if (voiceOutputs != nullptr)
                keepBusLevels(m);
        }
        emitHostSample(main, j, voiceOutputs);
    }
}

} // namespace vo808
