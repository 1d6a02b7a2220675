#include "engine/voices/StretchPipeline.h"

#include "engine/voices/BlockTrace.h"
#include "engine/voices/WorkerPool.h"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace vo808 {

namespace {

// From this many threads (the caller and the workers) on, the rows of a stretch
// are rendered in groups. Measured on a busy machine, groups gave 6 % with 8
// threads and lost 8 % with 5 and 14 % with 3, where a thread that comes free
// takes the next row and the pool balances itself.
constexpr int groupedThreads = 6;
// Added to a struck row's estimate, so that it goes first even after a stretch in
// which every row slept (seconds).
constexpr double struckFloorSeconds = 1e-6;

} // namespace

void StretchPipeline::beginStretch() noexcept
{
    for (StageProgress& stage : progress)
        stage.done.store(0, std::memory_order_relaxed);
    outputNext = 0;
    outputReady.fill(0);
    outputWaitSeconds = 0;
}

int StretchPipeline::awaitStage(int stage, int sample) noexcept
{
    // A stage upstream is normally a few samples ahead or behind, so the wait is
    // a short spin. Should the thread that runs it have lost its processor, the
    // wait gives its own away rather than spin through the time slice.
    const std::atomic<int>& done = progress[static_cast<std::size_t>(stage)].done;
    int reached = done.load(std::memory_order_acquire);
    for (int spins = 0; reached <= sample; ++spins)
    {
        if (spins == spinsBeforeYield)
            KESTRUM_TRACE(blocktrace::Yield, stage, sample);
        pauseOrYield(spins);
        reached = done.load(std::memory_order_acquire);
    }
    return reached;
}

bool StretchPipeline::upstreamReached(int needed, int waitFor, bool wait) noexcept
{
    for (int stage = 0; stage <= sharedStage; ++stage)
    {
        int& ready = outputReady[static_cast<std::size_t>(stage)];
        if (ready >= needed)
            continue;
        if (wait)
        {
            const double start = clock();
            ready = awaitStage(stage, waitFor - 1);
            outputWaitSeconds += clock() - start;
        }
        else
        {
            ready = progress[static_cast<std::size_t>(stage)].done.load(std::memory_order_acquire);
        }
        if (ready < needed)
            return false;
    }
    return true;
}

void StretchPipeline::restActivity(std::uint64_t sample) noexcept
{
    for (StageProgress& stage : progress)
        stage.activeUntil = sample;
}

std::uint64_t StretchPipeline::lastActive() const noexcept
{
    std::uint64_t last = 0;
    for (const StageProgress& stage : progress)
        last = std::max(last, stage.activeUntil);
    return last;
}

int StretchPipeline::groupRowMask(int group) const noexcept
{
    int mask = 0;
    for (int k = 0; k < groupSize(group); ++k)
        mask |= 1 << groupRows(group)[static_cast<std::size_t>(k)];
    return mask;
}

double StretchPipeline::clock() const noexcept
{
    if (threadCpuClock)
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void StretchPipeline::orderTasks(const std::array<bool, rowCount>& struck, int threads) noexcept
{
    // A row whose voice is struck in this stretch costs far more than it did in the
    // last one, where it may have slept: its trigger edge is stepped in substeps and
    // its attack takes more Newton iterations. It is counted as the slowest row of
    // the last stretch on top of its own time, so that it goes out first and the
    // other rows fill in around it instead of starting it last.
    std::array<double, stageCount> estimate = seconds;
    double slowest = 0;
    for (int row = 0; row < rowCount; ++row)
        slowest = std::max(slowest, estimate[static_cast<std::size_t>(row)]);
    for (int row = 0; row < rowCount; ++row)
        if (struck[static_cast<std::size_t>(row)])
            estimate[static_cast<std::size_t>(row)] += slowest + struckFloorSeconds;
    const auto secondsOf = [&](int stage) { return estimate[static_cast<std::size_t>(stage)]; };

    // The slowest rows of the last stretch are handed out first (an insertion sort:
    // the library's stable sort may allocate).
    for (int k = 1; k < rowCount; ++k)
    {
        const int row = rowsBySpeed[static_cast<std::size_t>(k)];
        int at = k;
        for (; at > 0 && secondsOf(rowsBySpeed[static_cast<std::size_t>(at - 1)]) < secondsOf(row); --at)
            rowsBySpeed[static_cast<std::size_t>(at)] = rowsBySpeed[static_cast<std::size_t>(at - 1)];
        rowsBySpeed[static_cast<std::size_t>(at)] = row;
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
    const bool grouped = threads >= groupedThreads;
    const int groups = grouped ? std::min(threads, rowCount) : rowCount;
    mixingGroup = grouped ? 0 : -1;
    std::array<double, rowCount> groupWork{};
    if (mixingGroup >= 0)
        groupWork[0] = secondsOf(mixerStage) + secondsOf(sharedStage);
    groupSizes.fill(0);
    for (const int row : rowsBySpeed)
    {
        int lightest = 0;
        for (int group = 1; group < groups; ++group)
            if (groupWork[static_cast<std::size_t>(group)] < groupWork[static_cast<std::size_t>(lightest)])
                lightest = group;
        int& size = groupSizes[static_cast<std::size_t>(lightest)];
        rowsOfGroup[static_cast<std::size_t>(lightest)][static_cast<std::size_t>(size++)] = row;
        // At least a little per row, so that rows of no measured time still spread.
        groupWork[static_cast<std::size_t>(lightest)] += std::max(secondsOf(row), 1e-9);
    }

    // The groups besides the mixing one, heaviest first (an insertion sort).
    std::array<int, rowCount> byWork{};
    int sorted = 0;
    for (int group = mixingGroup + 1; group < groups; ++group)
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
    taskOrder[static_cast<std::size_t>(task++)] = sharedStage;
    for (int k = 0; k < sorted; ++k)
        taskOrder[static_cast<std::size_t>(task++)] = firstGroupTask + byWork[static_cast<std::size_t>(k)];
    taskOrder[static_cast<std::size_t>(task++)] = mixingGroup >= 0 ? firstGroupTask + mixingGroup : mixerStage;
    tasks = task;
}

} // namespace vo808
