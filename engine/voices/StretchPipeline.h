#pragma once

// The schedule of a stretch on the block path: the stages (the ten voice rows, the
// shared stage and the mixer stage), how far each has come, the order the worker
// pool hands them out in and the rows' groups, and how long each took last time.
//
// The stages overlap as a pipeline: each publishes how many internal samples it
// has finished, a row waits only for the shared lines of the sample it is about to
// render and the mixer only for the rows' outputs of its sample. With many threads
// the rows go out in groups that step their rows in turns, one of them mixing as it
// goes (orderTasks). Nothing here allocates; the waits spin.

#include <array>
#include <atomic>
#include <cstdint>

namespace vo808 {

class StretchPipeline
{
public:
    static constexpr int rowCount = 10;
    // Stage indices: the rows by row, then these two.
    static constexpr int sharedStage = rowCount;
    static constexpr int mixerStage = rowCount + 1;
    static constexpr int stageCount = rowCount + 2;
    // A task at or above this is a group of rows (firstGroupTask + its index),
    // which renders its rows in turns; below it, the stage of that index.
    static constexpr int firstGroupTask = stageCount;

    // The start of a stretch: no stage has finished a sample, the mixer stage
    // starts at host sample 0 and has waited for nothing.
    void beginStretch() noexcept;

    // Waits (spinning) until stage has finished internal sample sample; returns
    // how many samples it has finished by then.
    int awaitStage(int stage, int sample) noexcept;
    void finishStage(int stage, int samples) noexcept
    {
        progress[static_cast<std::size_t>(stage)].done.store(samples, std::memory_order_release);
    }

    // Whether every stage upstream of the mixer (the rows and the shared stage) has
    // finished the internal samples before needed. With wait, a stage that has not
    // is waited for until it has finished those before waitFor (at least needed),
    // and the wait counts in mixerWaitSeconds.
    bool upstreamReached(int needed, int waitFor, bool wait) noexcept;
    // The host sample the mixer stage renders next in the stretch.
    int mixerNext() const noexcept { return outputNext; }
    void setMixerNext(int hostSample) noexcept { outputNext = hostSample; }
    double mixerWaitSeconds() const noexcept { return outputWaitSeconds; }

    // Activity, counted in internal samples from the board's rest: stage was awake
    // (a voice, a trigger circuit, the mixer, a running timer) up to the sample
    // before until.
    void markActive(int stage, std::uint64_t until) noexcept
    {
        progress[static_cast<std::size_t>(stage)].activeUntil = until;
    }
    // Every stage last active before sample (the board brought to rest there).
    void restActivity(std::uint64_t sample) noexcept;
    // The sample after the last one at which any stage was active.
    std::uint64_t lastActive() const noexcept;

    // Orders the tasks of the next stretch for threads threads (the caller and the
    // pool's workers) from the last stretch's stage times; a struck row (its voice
    // is struck in the stretch) counts as more.
    void orderTasks(const std::array<bool, rowCount>& struck, int threads) noexcept;
    int taskCount() const noexcept { return tasks; }
    int task(unsigned index) const noexcept { return taskOrder[index]; }
    // The group that also mixes; -1 when the mixer stage is a task of its own.
    int mixerGroup() const noexcept { return mixingGroup; }
    int groupSize(int group) const noexcept { return groupSizes[static_cast<std::size_t>(group)]; }
    const std::array<int, rowCount>& groupRows(int group) const noexcept
    {
        return rowsOfGroup[static_cast<std::size_t>(group)];
    }
    // The rows of group as bits (row r as bit r).
    int groupRowMask(int group) const noexcept;
    // The rows, slowest of the last stretch first.
    const std::array<int, rowCount>& rowOrder() const noexcept { return rowsBySpeed; }

    // The clock the stages are timed by, in seconds: the monotonic clock, or the
    // CPU time of the calling thread (measureThreadCpu).
    double clock() const noexcept;
    // Times the stages by the CPU time of the thread that runs them instead of the
    // monotonic clock, so that a measurement on a busy machine leaves out the time
    // the thread waited for a processor (a system call per stage; for tools).
    void measureThreadCpu(bool on) noexcept { threadCpuClock = on; }
    // How long each stage of the last stretch took (which includes its waits when
    // the stages ran at once); the mixer's without its waits for the rows.
    const std::array<double, stageCount>& stageSeconds() const noexcept { return seconds; }
    void setStageSeconds(int stage, double value) noexcept { seconds[static_cast<std::size_t>(stage)] = value; }
    void addStageSeconds(int stage, double value) noexcept { seconds[static_cast<std::size_t>(stage)] += value; }
    void clearStageSeconds() noexcept { seconds.fill(0.0); }

private:
    // Per stage, on a cache line of its own that only the stage writes: done counts
    // the internal samples it has finished in the stretch (the stages downstream
    // wait for it), activeUntil the sample after the last one at which something of
    // the stage was awake.
    struct alignas(64) StageProgress
    {
        std::atomic<int> done{0};
        std::uint64_t activeUntil = 0;
    };
    std::array<StageProgress, stageCount> progress;

    std::array<int, rowCount> rowsBySpeed{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::array<int, stageCount> taskOrder{};
    int tasks = 0;
    std::array<std::array<int, rowCount>, rowCount> rowsOfGroup{};
    std::array<int, rowCount> groupSizes{};
    int mixingGroup = -1;

    // The mixer stage's place: the next host sample to render, and how far each
    // stage upstream was last seen.
    int outputNext = 0;
    std::array<int, rowCount + 1> outputReady{};
    double outputWaitSeconds = 0;

    std::array<double, stageCount> seconds{};
    bool threadCpuClock = false;
};

} // namespace vo808
