#pragma once

// The block path's schedule: a stretch rendered as a pipeline of the shared stage
// (pulse, trigger circuits, noise, metallic source, recorded as the shared lines'
// histories), the ten voice rows, each replaying those lines on a private copy of
// the node table, and the mixer stage, which gathers the rows' outputs on a table
// of its own. On the worker pool the three stages overlap: each publishes how many
// samples it has finished, a row waits only for the shared lines of the sample it
// is about to render and the mixer only for the rows' outputs of its sample, so
// that the stretch takes about as long as its slowest stage instead of the sum of
// the shared stage, the slowest row and the mixer (StretchPipeline).
//
// The schedule owns the pipeline (the stages' progress, activity, task order and
// times), the rows' copies of the node table and their awake flags, the table as
// the stretch found it, and the stretch's length and the buffers' capacity. It
// renders on the board's circuits through the board's operations, with the
// engine's trigger pulse (its events marked per stretch), probe capture, line
// recorder, mixer stage and shared lines, and counts activity from the engine's
// quiet spell; all are given at construction. Every buffer is sized by
// resizeBlock, so rendering allocates nothing.

#include "engine/voices/BlockTrace.h"
#include "engine/voices/CircuitSet.h"
#include "engine/voices/LineRecorder.h"
#include "engine/voices/MixerStage.h"
#include "engine/voices/ProbeCapture.h"
#include "engine/voices/QuietSpell.h"
#include "engine/voices/SharedLines.h"
#include "engine/voices/StretchPipeline.h"
#include "engine/voices/TriggerPulse.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace vo808 {

class WorkerPool;

class StretchSchedule
{
public:
    static constexpr int rowCount = StretchPipeline::rowCount;

    // The board the stages render on and what they read and keep: the trigger
    // pulse, the probe capture, the line recorder, the mixer stage, the shared
    // lines and the quiet spell. Every one outlives the schedule.
    StretchSchedule(CircuitSet& board, TriggerPulse& pulse, ProbeCapture& capture, LineRecorder& recorder,
                    MixerStage& mixer, SharedLines& lines, const QuietSpell& spell) noexcept;

    // Sizes the block buffers (the rows', the mixer stage's, the shared lines'
    // histories and the pulse's events) for internalSamples internal samples.
    // Buffers that already hold enough stay as they are (they never shrink);
    // otherwise all are resized and cleared.
    void resizeBlock(int internalSamples);
    // Internal samples the block buffers hold (resizeBlock).
    int stretchCapacity() const noexcept { return blockCapacity; }

    // The pool the stages run on (none: all on the calling thread).
    void setWorkerPool(WorkerPool* workers) noexcept { pool = workers; }
    WorkerPool* workerPool() const noexcept { return pool; }
    // Whether stretches of a few samples or more go through the voice rows (the
    // block path); otherwise every stretch is rendered sample by sample.
    void renderByRows(bool on) noexcept { byRows = on; }
    bool rendersByRows() const noexcept { return byRows; }

    // A stretch of length internal samples of step seconds begins: the pulse's
    // events of each of its samples are marked before any circuit runs (so the
    // rows know at once whether the stretch strikes them), the rows and the mixer
    // stage start from copies of the node table as it stands, and the tasks are
    // ordered for the calling thread and the pool's workers, with the rows struck
    // in the stretch counting as more.
    void beginStretch(int length, double step) noexcept;
    // The stretch ends: its last lines go to the record of the recent past, and
    // what the rows that ran and the mixer stage wrote to their copies of the node
    // table goes back to the table.
    void endStretch() noexcept;

    // The tasks of the stretch, in the order the pool takes them; runs the task at
    // index: the shared stage, the mixer stage (mix(true)), or a group of rows
    // (StretchPipeline::groupRows) in turns, with the mixer as far as it can go
    // after each turn (mix(false)) when the group carries it; each stage timed.
    int taskCount() const noexcept { return stagePipeline.taskCount(); }
    template <typename Mix>
    void runTask(unsigned index, Mix&& mix) noexcept;

    // The mixer stage. The host sample it renders next; whether it may render host
    // sample hostSample of oversampling internal samples (the stages upstream have
    // finished them; with wait, it waits for them, and a little beyond), otherwise
    // it stops there; it stops at hostSamples, the stretch's end, in any case.
    int mixerNext() const noexcept { return stagePipeline.mixerNext(); }
    bool mixerMayRender(int hostSample, int hostSamples, int oversampling, bool wait) noexcept;
    // Internal sample sample of the stretch on the mixer stage's table once the
    // rows have finished its buses: the mixer woken by an event or an awake row,
    // the shared lines it reads, group mixer samples into destination and the
    // buses' levels of the sample.
    void mixSample(int sample, float* destination) noexcept;

    // Activity, counted in internal samples since the board was brought to rest:
    // stage was active at internal sample sample of the present stretch (either
    // path); every stage last active before the present sample (the board brought
    // to rest); the sample after the last one at which any stage was active.
    void markActive(int stage, int sample) noexcept
    {
        stagePipeline.markActive(stage, spell.position() + static_cast<std::uint64_t>(sample) + 1);
    }
    void restActivity() noexcept { stagePipeline.restActivity(spell.position()); }
    std::uint64_t lastActive() const noexcept { return stagePipeline.lastActive(); }

private:
    friend class StretchScheduleParts;

    // Internal samples a row of a group renders before the group's next row takes
    // its turn (runTask).
    static constexpr int rowTurn = 16;

    // The shared stage: at each internal sample of the stretch, the lines, the
    // trigger circuits and the noise in the board's table, the metallic source at
    // each group step, all recorded in the shared lines' histories for the rows.
    void renderSharedStage() noexcept;
    void renderSharedSample(int sample, const double* nodes, int group) noexcept;

    // Readies voice row 0..9 for the stretch on its private copy of the table; a
    // row whose voice sleeps and is not struck is filled with its held outputs and
    // finished at once (false).
    bool beginRow(int row) noexcept;
    // Renders internal samples [from, to) of a row that beginRow readied, each
    // once the shared stage has finished it; a struck voice first catches up with
    // the lines of the samples before; a failing voice silences itself.
    void renderRowSamples(int row, int from, int to) noexcept;

    // The rows whose voices are struck in the present stretch (and not silenced).
    std::array<bool, rowCount> struckRows() const noexcept;
    // A row whose voice sleeps through the stretch: held outputs, finished.
    void fillSkippedRow(int row, int record) noexcept;
    // Whether the voice of some row was awake at internal sample sample of the
    // stretch (once the rows have finished it).
    bool anyRowAwake(int sample) const noexcept
    {
        for (const std::vector<std::uint8_t>& awake : rowAwake)
            if (awake[static_cast<std::size_t>(sample)] != 0)
                return true;
        return false;
    }

    CircuitSet& board;
    TriggerPulse& pulse;
    ProbeCapture& capture;
    LineRecorder& recorder;
    MixerStage& mixer;
    SharedLines& lines;
    const QuietSpell& spell;

    StretchPipeline stagePipeline;
    WorkerPool* pool = nullptr;
    bool byRows = false;

    // Each row's private copy of the node table, whether it ran in the stretch and,
    // per internal sample, whether its voice was awake; the node table as the
    // stretch found it, the stretch's length, and the internal samples the block
    // buffers hold.
    std::array<std::vector<double>, rowCount> rowNodes;
    std::array<bool, rowCount> rowRan{};
    std::array<std::vector<std::uint8_t>, rowCount> rowAwake;
    std::vector<double> blockStartNodes;
    int blockLength = 0;
    int blockCapacity = 0;
};

template <typename Mix>
void StretchSchedule::runTask(unsigned index, Mix&& mix) noexcept
{
    const int task = stagePipeline.task(index);
    if (task < StretchPipeline::firstGroupTask)
    {
        KESTRUM_TRACE(blocktrace::TaskBegin, task);
        const double start = stagePipeline.clock();
        const int stage = task;
        if (stage == StretchPipeline::sharedStage)
        {
            renderSharedStage();
        }
        else
        {
            mix(true);
        }
        stagePipeline.setStageSeconds(stage, stagePipeline.clock() - start);
        KESTRUM_TRACE(blocktrace::TaskEnd, task);
        return;
    }

    const int group = task - StretchPipeline::firstGroupTask;
    KESTRUM_TRACE(blocktrace::TaskBegin, task, stagePipeline.groupRowMask(group));
    const bool mixes = group == stagePipeline.mixerGroup();
    const int count = stagePipeline.groupSize(group);
    const std::array<int, rowCount>& rows = stagePipeline.groupRows(group);
    std::array<bool, rowCount> running{};
    for (int k = 0; k < count; ++k)
    {
        const int row = rows[static_cast<std::size_t>(k)];
        const double start = stagePipeline.clock();
        running[static_cast<std::size_t>(k)] = beginRow(row);
        stagePipeline.setStageSeconds(row, stagePipeline.clock() - start);
    }
    if (mixes)
        stagePipeline.setStageSeconds(StretchPipeline::mixerStage, 0.0);
    const int length = blockLength;
    for (int from = 0; from < length; from += rowTurn)
    {
        const int to = std::min(from + rowTurn, length);
        for (int k = 0; k < count; ++k)
        {
            if (!running[static_cast<std::size_t>(k)])
                continue;
            const int row = rows[static_cast<std::size_t>(k)];
            const double start = stagePipeline.clock();
            renderRowSamples(row, from, to);
            stagePipeline.addStageSeconds(row, stagePipeline.clock() - start);
        }
        if (mixes)
        {
            const double start = stagePipeline.clock();
            mix(false);
            stagePipeline.addStageSeconds(StretchPipeline::mixerStage, stagePipeline.clock() - start);
        }
    }
    if (mixes)
    {
        const double start = stagePipeline.clock();
        mix(true);
        // The mixer's own work, for the next stretch's balance: without its waits.
        stagePipeline.addStageSeconds(StretchPipeline::mixerStage,
                                      stagePipeline.clock() - start - stagePipeline.mixerWaitSeconds());
    }
    KESTRUM_TRACE(blocktrace::TaskEnd, task);
}

} // namespace vo808
