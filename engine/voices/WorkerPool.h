#pragma once

// A fixed set of worker threads with one operation, a parallel-for in which the
// calling thread takes part. Built for a real-time caller: between calls the
// workers sleep on an atomic generation counter (a futex wait); the caller
// publishes the work with atomic stores and one increment of that counter, wakes
// the sleepers (a futex wake, made only when someone sleeps), works through tasks
// itself and waits for the last one by spinning. It takes no lock, so a worker
// that is pre-empted at any point can never hold up the caller, and it never
// sleeps and never allocates.

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace vo808 {

// A hint to the processor that this thread is spinning, so that a sibling
// hyper-thread gets the core's resources and the spin uses less power.
inline void spinPause()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

class WorkerPool
{
public:
    // Run on a worker thread with the worker's index (0 .. count-1).
    using Hook = std::function<void(int)>;
    // A task: the context handed to parallelFor and the task's index.
    using TaskFunction = void (*)(void* context, unsigned index);

    // The value at which the task counter rests between calls: far above any task
    // count, so a worker that looks for work late finds none. Task counts must
    // stay below it.
    static constexpr int kParked = 1 << 30;

    // Starts count worker threads (none for count 0 or less). The start hook runs
    // once on each worker when it starts; the group hook runs on a worker before
    // it takes tasks whenever groupGeneration differs from the value it last ran
    // the hook for (so always before its first tasks). Either may be empty.
    // A thread that cannot be created throws std::system_error; the workers
    // already started are stopped and joined before it leaves the constructor.
    WorkerPool(int count, Hook startHook, Hook groupHook);
    // Stops and joins every worker. Must not run during a parallelFor.
    ~WorkerPool();

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs task(context, i) exactly once for every i in 0 .. count-1 and returns
    // when all have returned; the tasks' writes are visible to the caller then.
    // Tasks run in any order, on the workers and on the calling thread. count 1,
    // or a pool without threads, runs the tasks in index order on the caller.
    // One caller at a time; it must not call again before this returns.
    //
    // A task that throws does not end the program and does not leave the call
    // early: the exception is caught where the task ran, the task counts as done,
    // the first failure is reported on standard error and every failure is
    // counted (failureCount). parallelFor itself never throws.
    void parallelFor(int count, TaskFunction task, void* context);

    int threadCount() const { return static_cast<int>(threads.size()); }

    // Tasks and hooks that threw, since construction.
    int failureCount() const { return failures.load(); }

private:
    void workerLoop(int index);
    void takeTasks();
    void runTask(TaskFunction function, void* functionContext, unsigned index);
    void runHook(const Hook& hook, int index);
    void noteFailure(const char* kind, const char* what);
    void stopAndJoin();

    std::vector<std::thread> threads;
    Hook startHook;
    Hook groupHook;
    std::atomic<bool> stop{false};
    // One step per published parallelFor and one at the stop; the workers wait for
    // it to move. Wraps after 2^32 calls; only equality matters.
    std::atomic<unsigned> generation{0};
    std::atomic<int> next{kParked};
    std::atomic<int> remaining{0};
    std::atomic<int> total{0};
    // Threads inside their task-taking loop. The caller waits for it to reach 0
    // after parking next, so that no index fetched during this call can be
    // compared against the next call's total (see parallelFor).
    std::atomic<int> takers{0};
    // Written by the caller before it arms the counters (the store of next), read
    // by a taker after the fetch of next that gave it an index of this call.
    std::atomic<TaskFunction> task{nullptr};
    std::atomic<void*> context{nullptr};
    std::atomic<int> failures{0};
    std::atomic<bool> failureReported{false};

public:
    // The owner adds 1 (atomically) when every worker is to run the group hook
    // again before its next tasks, for example when the host's audio workgroup
    // changed. A change is seen at a worker's next wake-up.
    std::atomic<int> groupGeneration{0};
};

} // namespace vo808
