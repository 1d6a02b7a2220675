#include "engine/voices/WorkerPool.h"

#include "engine/voices/BlockTrace.h"

#include <cstdio>
#include <exception>
#include <utility>

namespace vo808 {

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

void WorkerPool::parallelFor(int count, TaskFunction taskFunction, void* taskContext)
{
    if (count < 1)
        return;
    if (count == 1 || threads.empty())
    {
        for (int i = 0; i < count; ++i)
            runTask(taskFunction, taskContext, static_cast<unsigned>(i));
        return;
    }

    // Publication: the task and the counters, then the generation that wakes the
    // workers. No worker is taking tasks at this point (the previous call waited
    // for takers to drain), so none can see the new total with an old index.
    task.store(taskFunction);
    context.store(taskContext);
    total.store(count);
    remaining.store(count);
    next.store(0);
    generation.fetch_add(1);
    generation.notify_all();
    KESTRUM_TRACE(blocktrace::Publish, count);

    for (int i = next.fetch_add(1); i < total.load(); i = next.fetch_add(1))
    {
        runTask(taskFunction, taskContext, static_cast<unsigned>(i));
        remaining.fetch_sub(1);
    }

    while (remaining.load() > 0)
        spinPause();
    next.store(kParked);

    // A worker may have fetched an index past the end of this call's tasks just
    // before next was parked, and not yet compared it with total. Were the next
    // call to store its larger total first, that stale index would pass the
    // comparison and its task would run twice. Every such worker has counted
    // itself in takers before its fetch, so waiting for takers to drain closes
    // the window; a worker that fetches after the park gets kParked or more,
    // which no total reaches.
    while (takers.load() > 0)
        spinPause();
    KESTRUM_TRACE(blocktrace::Return);
}

void WorkerPool::takeTasks()
{
    takers.fetch_add(1);
    for (int i = next.fetch_add(1); i < total.load(); i = next.fetch_add(1))
    {
        // task and context are read per task: an index of a newer call than the
        // one this worker woke for is run with that call's function. The fetch
        // that returned it follows the caller's stores of both.
        runTask(task.load(), context.load(), static_cast<unsigned>(i));
        remaining.fetch_sub(1);
    }
    takers.fetch_sub(1);
}

void WorkerPool::runTask(TaskFunction function, void* functionContext, unsigned index)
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
        std::fprintf(stderr,
                     "kestrum: a worker-pool %s threw (%s); the pool goes on, later failures are only counted\n", kind,
                     what);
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
        // Sleeps while the generation stays what it served (wait returns at once
        // when it has moved, and may return spuriously: the loop checks again).
        generation.wait(served);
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
        takeTasks();
        KESTRUM_TRACE(blocktrace::Sleep, static_cast<int>(published));
        served = published;
    }
}

} // namespace vo808
