#include "engine/voices/WorkerPool.h"

#include "engine/voices/BlockTrace.h"
#include "engine/voices/ProgramName.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

namespace vo808 {

namespace {

constexpr int maxClaimTasks = 0xFFFF;

std::uint64_t claimWord(unsigned call, int count, int index)
{
    return (static_cast<std::uint64_t>(call) << 32) | (static_cast<std::uint64_t>(count) << 16)
           | static_cast<std::uint64_t>(index);
}

} // namespace

WorkerPool::WorkerPool(int count, Hook startHook_, Hook groupHook_)
    : startHook(std::move(startHook_)), groupHook(std::move(groupHook_))
{
    if (count < 1)
        return;
    threads.reserve(static_cast<std::size_t>(count));
    try
    {
        for (int i = 0; i < count; ++i)
            threads.emplace_back([this, i] { workerLoop(i); });
    }
    catch (...)
    {
        // The owner never gets a pool, so the destructor will not run: the
        // workers started so far must end here, or destroying their joinable
        // std::thread objects would terminate the program.
        stopAndJoin();
        throw;
    }
}

WorkerPool::~WorkerPool()
{
    stopAndJoin();
}

void WorkerPool::stopAndJoin()
{
    stop.store(true);
    generation.fetch_add(1);
    generation.notify_all();
    for (std::thread& thread : threads)
        if (thread.joinable())
            thread.join();
}

void WorkerPool::runTasks(int count, TaskFunction taskFunction, const void* taskContext)
{
    if (count < 1)
        return;
    if (count == 1 || threads.empty())
    {
        for (int i = 0; i < count; ++i)
            runTask(taskFunction, taskContext, static_cast<unsigned>(i));
        return;
    }

    // The claim word holds 16 bits of task index: a larger call goes in parts.
    for (int first = 0; first < count; first += maxClaimTasks)
        publishAndTake(first, std::min(count - first, maxClaimTasks), taskFunction, taskContext);
}

void WorkerPool::publishAndTake(int first, int count, TaskFunction taskFunction, const void* taskContext)
{
    // Publication: the task, then the claim word that names this call and opens
    // its tasks, then the generation that wakes the workers.
    const unsigned call = generation.load(std::memory_order_relaxed) + 1;
    task.store(taskFunction);
    context.store(taskContext);
    firstTask.store(first);
    remaining.store(count);
    claim.store(claimWord(call, count, 0));
    generation.store(call);
    generation.notify_all();
    KESTRUM_TRACE(blocktrace::Publish, count);

    takeTasks(call);

    // Every task has been claimed; wait for the ones still running elsewhere.
    // A thread that has not claimed one by now never will in this call. Should the
    // thread that runs one have lost its processor to this one (a worker at the
    // caller's own real-time priority, queued behind it), spinning would keep it
    // out: after a while the wait gives the processor away between checks.
    for (int spins = 0; remaining.load() > 0; ++spins)
        pauseOrYield(spins);
    KESTRUM_TRACE(blocktrace::Return);
}

void WorkerPool::takeTasks(unsigned call)
{
    std::uint64_t word = claim.load();
    for (;;)
    {
        const unsigned index = static_cast<unsigned>(word & 0xFFFFu);
        if (static_cast<unsigned>(word >> 32) != call || index >= static_cast<unsigned>((word >> 16) & 0xFFFFu))
            return;
        if (!claim.compare_exchange_weak(word, word + 1))
            continue; // word now holds the current value
        // The claim succeeded, so the call is still open (this task keeps it so):
        // task and context are this call's.
        runTask(task.load(), context.load(), static_cast<unsigned>(firstTask.load()) + index);
        remaining.fetch_sub(1);
        word = claim.load();
    }
}

void WorkerPool::runTask(TaskFunction function, const void* functionContext, unsigned index)
{
    try
    {
        function(functionContext, index);
    }
    catch (const std::exception& e)
    {
        noteFailure("task", e.what());
    }
    catch (...)
    {
        noteFailure("task", "not a std::exception");
    }
}

void WorkerPool::runHook(const Hook& hook, int index)
{
    if (!hook)
        return;
    try
    {
        hook(index);
    }
    catch (const std::exception& e)
    {
        noteFailure("thread hook", e.what());
    }
    catch (...)
    {
        noteFailure("thread hook", "not a std::exception");
    }
}

void WorkerPool::noteFailure(const char* kind, const char* what)
{
    // Reported before it is counted, so that whoever sees the count has the report.
    if (!failureReported.exchange(true))
        std::fprintf(stderr, "%s: a worker-pool %s threw (%s); the pool goes on, later failures are only counted\n",
                     programName(), kind, what);
    failures.fetch_add(1);
}

void WorkerPool::workerLoop(int index)
{
    runHook(startHook, index);
    KESTRUM_TRACE_THREAD(index + 1);

    // A worker that starts after the first call was published serves it at once.
    unsigned served = 0;
    bool groupHookRan = false;
    int groupServed = 0;
    for (;;)
    {
        // The next call often follows at once (the next stretch of the same host
        // block): look for it a little while before going to sleep. The window is
        // measured from the end of the last call, so a pool whose owner stops
        // calling goes to sleep within it.
        const auto lookUntil = std::chrono::steady_clock::now() + spinWindow;
        while (generation.load() == served && !stop.load())
        {
            if (std::chrono::steady_clock::now() >= lookUntil)
            {
                // Sleeps while the generation stays what it served (wait returns
                // at once when it has moved, and may return spuriously: the loop
                // checks again).
                generation.wait(served);
                break;
            }
            for (int k = 0; k < 16; ++k)
                spinPause();
        }
        const unsigned published = generation.load();
        if (stop.load())
            return;
        if (published == served)
            continue;

        const int group = groupGeneration.load();
        if (!groupHookRan || group != groupServed)
        {
            runHook(groupHook, index);
            groupServed = group;
            groupHookRan = true;
        }

        KESTRUM_TRACE(blocktrace::Wake, static_cast<int>(published));
        takeTasks(published);
        KESTRUM_TRACE(blocktrace::Sleep, static_cast<int>(published));
        served = published;
    }
}

} // namespace vo808
