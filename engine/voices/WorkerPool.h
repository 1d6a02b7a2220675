#pragma once

// A fixed set of worker threads with one operation, a parallel-for in which the
// calling thread takes part. Built for a real-time caller: between calls the
// workers sleep on an atomic generation counter (a futex wait); the caller
// publishes the work with atomic stores and one increment of that counter, wakes
// the sleepers (a futex wake, made only when someone sleeps), works through tasks
// itself and waits for the last one by spinning. It takes no lock and never waits
// for a particular thread: a task is claimed by whichever thread gets to it first,
// so a worker that wakes late or not at all leaves its share to the others, and
// once every task is done the call returns even if a worker is still on its way
// in (the claim names the call, so that worker cannot take a task of the next
// one). It never sleeps and never allocates.
//
// After a call a worker stays awake for a short while (spinWindow), since the
// caller's next call often follows at once: a host block is rendered in several
// stretches when notes start inside it. A pool whose owner makes no calls (a
// silent plug-in) costs nothing.

#include <atomic>
#include <chrono>
#include <cstdint>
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

// Pause hints (some tens of nanoseconds each) a waiting thread spins before it
// yields instead.
inline constexpr int spinsBeforeYield = 4000;

// One round of a wait whose spins rounds have gone before: a pause hint at first,
// later the processor given away, so that a thread that lost its processor to the
// waiter (one queued behind it at the same real-time priority) gets it back instead
// of the waiter spinning through its time slice.
inline void pauseOrYield(int spins)
{
    if (spins < spinsBeforeYield)
        spinPause();
    else
        std::this_thread::yield();
}

class WorkerPool
{
public:
    // Run on a worker thread with the worker's index (0 .. count-1).
    using Hook = std::function<void(int)>;

    // How long a worker keeps looking for the next call after finishing one before
    // it goes to sleep.
    static constexpr std::chrono::microseconds spinWindow{50};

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

    // Runs task(i) exactly once for every i in 0 .. count-1 and returns
    // when all have returned; the tasks' writes are visible to the caller then.
    // Tasks run in any order, on the workers and on the calling thread. count 1,
    // or a pool without threads, runs the tasks in index order on the caller.
    // One caller at a time; it must not call again before this returns.
    //
    // A task that throws does not end the program and does not leave the call
    // early: the exception is caught where the task ran, the task counts as done,
    // the first failure is reported on standard error and every failure is
    // counted (failureCount). parallelFor itself never throws.
    template <class Task>
    void parallelFor(int count, const Task& task)
    {
        runTasks(count, &callTask<Task>, &task);
    }

    int threadCount() const { return static_cast<int>(threads.size()); }

    // Tasks and hooks that threw, since construction.
    int failureCount() const { return failures.load(); }

private:
    // A task of the present call: its context (the caller's task object) and index.
    using TaskFunction = void (*)(const void* context, unsigned index);
    template <class Task>
    static void callTask(const void* context, unsigned index)
    {
        (*static_cast<const Task*>(context))(index);
    }
    void runTasks(int count, TaskFunction task, const void* context);
    void workerLoop(int index);
    void publishAndTake(int first, int count, TaskFunction task, const void* context);
    void takeTasks(unsigned call);
    void runTask(TaskFunction function, const void* functionContext, unsigned index);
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
    // The task claim of the current call: its generation (bits 32..63), its task
    // count (bits 16..31) and the next task index (bits 0..15). A thread claims
    // index i with a compare-and-swap from i to i + 1, which succeeds only while
    // the word still names the call it woke for and i is below the count: a stale
    // claim from an earlier call, or one past the end, fails and takes nothing.
    std::atomic<std::uint64_t> claim{0};
    std::atomic<int> remaining{0};
    std::atomic<int> firstTask{0}; // the index of the call's task 0 (a large call goes in parts)
    // Written by the caller before it publishes the claim word, read by a taker
    // after a successful claim of this call (whose task keeps the call open).
    std::atomic<TaskFunction> task{nullptr};
    std::atomic<const void*> context{nullptr};
    std::atomic<int> failures{0};
    std::atomic<bool> failureReported{false};

public:
    // The owner adds 1 (atomically) when every worker is to run the group hook
    // again before its next tasks, for example when the host's audio workgroup
    // changed. A change is seen at a worker's next wake-up, which may be a late
    // one for a call that has already returned without it (the hook then runs
    // there, still before any task of a later call).
    std::atomic<int> groupGeneration{0};
};

} // namespace vo808
