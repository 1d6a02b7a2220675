#include "engine/voices/WorkerPool.h"

#include "tests/support/Patience.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

using vo808::WorkerPool;

namespace {

// The pool index of the current thread, set by the start hooks below; -1 on
// threads that are not workers of a test pool.
thread_local int workerIndex = -1;

void rememberIndex(int index)
{
    workerIndex = index;
}

using testkit::eventually;

// Per index: how many times it ran, which thread ran it, and a plain value the
// task writes, which the caller must see after parallelFor returns.
struct Tally
{
    explicit Tally(int size)
        : runs(static_cast<std::size_t>(size)), values(static_cast<std::size_t>(size)),
          threads(static_cast<std::size_t>(size))
    {
    }

    static void task(void* context, unsigned index)
    {
        auto* tally = static_cast<Tally*>(context);
        tally->runs[index].fetch_add(1);
        tally->values[index] = static_cast<int>(index) * 3 + 1;
        tally->threads[index] = std::this_thread::get_id();
        tally->order.push_back(static_cast<int>(index)); // only read when one thread runs them all
    }

    void clear()
    {
        for (auto& run : runs)
            run.store(0);
        std::fill(values.begin(), values.end(), 0);
        order.clear();
    }

    std::vector<std::atomic<int>> runs;
    std::vector<int> values;
    std::vector<std::thread::id> threads;
    std::vector<int> order;
};

// Counts every index once per call; used where several threads run tasks, so the
// order vector of Tally is not touched.
struct Counter
{
    explicit Counter(int size) : runs(static_cast<std::size_t>(size)), values(static_cast<std::size_t>(size)) {}

    static void task(void* context, unsigned index)
    {
        auto* counter = static_cast<Counter*>(context);
        counter->runs[index].fetch_add(1);
        counter->values[index] += 1;
    }

    std::vector<std::atomic<int>> runs;
    std::vector<int> values;
};

} // namespace

TEST(WorkerPool, CountBelowOneRunsNothingAndCountOneRunsOnTheCaller)
{
    for (int workers : {0, 3})
    {
        WorkerPool pool(workers, nullptr, nullptr);
        Tally tally(4);
        pool.parallelFor(0, [&tally](unsigned index) { Tally::task(&tally, index); });
        pool.parallelFor(-5, [&tally](unsigned index) { Tally::task(&tally, index); });
        for (auto& run : tally.runs)
            EXPECT_EQ(run.load(), 0) << workers;

        pool.parallelFor(1, [&tally](unsigned index) { Tally::task(&tally, index); });
        EXPECT_EQ(tally.runs[0].load(), 1) << workers;
        EXPECT_EQ(tally.threads[0], std::this_thread::get_id()) << workers;
        EXPECT_EQ(tally.values[0], 1);
    }
}

TEST(WorkerPool, WithoutThreadsEveryTaskRunsOnTheCallerInIndexOrder)
{
    WorkerPool pool(0, nullptr, nullptr);
    EXPECT_EQ(pool.threadCount(), 0);
    Tally tally(17);
    pool.parallelFor(17, [&tally](unsigned index) { Tally::task(&tally, index); });
    ASSERT_EQ(tally.order.size(), 17u);
    for (int i = 0; i < 17; ++i)
    {
        EXPECT_EQ(tally.order[static_cast<std::size_t>(i)], i);
        EXPECT_EQ(tally.threads[static_cast<std::size_t>(i)], std::this_thread::get_id());
        EXPECT_EQ(tally.runs[static_cast<std::size_t>(i)].load(), 1);
    }
}

TEST(WorkerPool, EveryIndexRunsExactlyOnceWhateverTheThreadCount)
{
    struct Case
    {
        int workers;
        int count;
    };
    // More tasks than threads, more threads than tasks, and the ten rows of the
    // voice engine on a typical pool.
    const Case cases[] = {{1, 2}, {1, 10}, {2, 10}, {4, 10}, {3, 100}, {8, 3}, {16, 5}, {4, 1000}};
    for (const Case& c : cases)
    {
        WorkerPool pool(c.workers, nullptr, nullptr);
        ASSERT_EQ(pool.threadCount(), c.workers);
        Counter counter(c.count);
        const int calls = 200;
        for (int call = 0; call < calls; ++call)
            pool.parallelFor(c.count, [&counter](unsigned index) { Counter::task(&counter, index); });
        for (int i = 0; i < c.count; ++i)
        {
            const auto at = static_cast<std::size_t>(i);
            ASSERT_EQ(counter.runs[at].load(), calls) << c.workers << " workers, " << c.count << " tasks, index " << i;
            // Plain writes of every task are visible once parallelFor has returned.
            ASSERT_EQ(counter.values[at], calls) << i;
        }
    }
}

TEST(WorkerPool, NoIndexRunsTwiceWhenCallsWithDifferentCountsFollowEachOther)
{
    // More workers than cores, so that workers are often pre-empted in the middle
    // of taking a task; calls with few and many tasks alternate. A worker that
    // compared an index left over from a small call with the next, larger call's
    // task count would run that task twice.
    const int workers = static_cast<int>(std::max(4u, std::thread::hardware_concurrency() * 3));
    WorkerPool pool(workers, nullptr, nullptr);
    const int largest = 40;
    std::vector<std::atomic<int>> runs(largest + 64);
    const auto task = [&runs](unsigned index) { runs[index].fetch_add(1); };
    for (int call = 0; call < 10000; ++call)
    {
        const int count = (call % 2 == 0) ? 2 + call % 3 : largest;
        pool.parallelFor(count, task);
        for (int i = 0; i < static_cast<int>(runs.size()); ++i)
        {
            const int expected = i < count ? 1 : 0;
            const int seen = runs[static_cast<std::size_t>(i)].exchange(0);
            ASSERT_EQ(seen, expected) << "call " << call << ", count " << count << ", index " << i;
        }
    }
}

TEST(WorkerPool, CallsCompleteWhileAWorkerIsHeldUpAndItTakesNothingOfThemLater)
{
    // Worker 0 stops in its group hook, after it has woken for the first call and
    // before it takes a task, as a worker does that loses its processor there. The
    // calls must not wait for it: the caller and the other worker do every task.
    // Released afterwards, it must find nothing of those calls left to run.
    std::atomic<bool> release{false};
    std::atomic<bool> held{false};
    WorkerPool pool(2, rememberIndex, [&](int index) {
        if (index != 0)
            return;
        held.store(true);
        while (!release.load())
            std::this_thread::yield();
    });
    Counter counter(10);
    const int calls = 200;
    for (int call = 0; call < calls; ++call)
        pool.parallelFor(10, [&counter](unsigned index) { Counter::task(&counter, index); });
    ASSERT_TRUE(eventually([&] { return held.load(); }));
    release.store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the released worker looks for tasks
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(counter.runs[static_cast<std::size_t>(i)].load(), calls) << i;
    pool.parallelFor(10, [&counter](unsigned index) { Counter::task(&counter, index); });
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(counter.runs[static_cast<std::size_t>(i)].load(), calls + 1) << i;
}

TEST(WorkerPool, StartHookRunsOnceOnEachWorker)
{
    std::array<std::atomic<int>, 6> starts{};
    std::array<std::atomic<bool>, 6> onOwnThread{};
    const auto caller = std::this_thread::get_id();
    {
        WorkerPool pool(
            6,
            [&](int index) {
                starts[static_cast<std::size_t>(index)].fetch_add(1);
                onOwnThread[static_cast<std::size_t>(index)] = std::this_thread::get_id() != caller;
            },
            nullptr);
        EXPECT_TRUE(eventually([&] {
            for (auto& s : starts)
                if (s.load() == 0)
                    return false;
            return true;
        }));
        Counter counter(30);
        pool.parallelFor(30, [&counter](unsigned index) { Counter::task(&counter, index); });
    }
    for (std::size_t i = 0; i < starts.size(); ++i)
    {
        EXPECT_EQ(starts[i].load(), 1) << i;
        EXPECT_TRUE(onOwnThread[i].load()) << i;
    }
}

namespace {

constexpr int groupWorkers = 4;

// Watches the group hook of a pool of groupWorkers workers. Every call it runs
// is a meeting: each task waits until every worker has entered a task of the
// call, so each worker takes part in every call, and by the time the call
// returns each worker is past the point where it runs the group hook for it: it
// can run the hook again only after waking for a later call. (Without the
// meeting, a worker woken for a call that the others finished without it may
// wake whenever its processor comes back, after the test has moved the group
// generation, and rightly run the hook then.)
struct GroupWatch
{
    std::array<std::atomic<int>, groupWorkers> hookRuns{};
    std::array<std::atomic<int>, groupWorkers> lastCallEntered{};
    std::atomic<int> call{0};
    std::atomic<bool> inCall{false};
    std::atomic<int> expectedHookRuns{0};
    std::atomic<int> hooksOutsideCalls{0};
    std::atomic<int> tasksWithWrongHookRuns{0};
    std::atomic<int> meetingsMissed{0};

    void hookRan(int index)
    {
        hookRuns[static_cast<std::size_t>(index)].fetch_add(1);
        if (!inCall.load())
            hooksOutsideCalls.fetch_add(1);
    }

    bool hookRunsAre(int runs) const
    {
        for (const auto& r : hookRuns)
            if (r.load() != runs)
                return false;
        return true;
    }

    bool everyWorkerEntered(int thisCall) const
    {
        for (const auto& entered : lastCallEntered)
            if (entered.load() != thisCall)
                return false;
        return true;
    }

    // A task of the present call: on a worker it checks that the worker has run
    // the group hook exactly as often as expected; on any thread it waits for
    // every worker to arrive.
    void task()
    {
        const int thisCall = call.load();
        if (workerIndex >= 0)
        {
            const auto index = static_cast<std::size_t>(workerIndex);
            if (hookRuns[index].load() != expectedHookRuns.load())
                tasksWithWrongHookRuns.fetch_add(1);
            lastCallEntered[index].store(thisCall);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testkit::patienceMs);
        while (!everyWorkerEntered(thisCall) && meetingsMissed.load() == 0)
        {
            if (std::chrono::steady_clock::now() > deadline)
                meetingsMissed.fetch_add(1); // and no task waits any more
            std::this_thread::yield();
        }
    }

    // One call after which every worker must have run the hook hookRunsBefore times
    // before its tasks. More tasks than threads, so that each worker finds one
    // while the others wait in theirs.
    void runCall(WorkerPool& pool, int hookRunsBefore)
    {
        expectedHookRuns.store(hookRunsBefore);
        call.fetch_add(1);
        inCall.store(true);
        pool.parallelFor(4 * (groupWorkers + 1), [this](unsigned) { task(); });
        inCall.store(false);
    }
};

} // namespace

TEST(WorkerPool, GroupHookRunsBeforeAWorkersFirstTasksAndAgainAfterEachNewGroupGeneration)
{
    GroupWatch watch;
    std::atomic<int> started{0};
    WorkerPool pool(
        groupWorkers,
        [&](int index) {
            rememberIndex(index);
            started.fetch_add(1);
        },
        [&](int index) { watch.hookRan(index); });

    // Never while no parallel-for has been published.
    ASSERT_TRUE(eventually([&] { return started.load() == groupWorkers; }));
    EXPECT_TRUE(watch.hookRunsAre(0));

    // Rounds of calls, each after the group generation moved by some steps; a
    // move of several steps between two wake-ups is one change, so one more run.
    struct Round
    {
        int steps;
        int hookRuns; // each worker's runs from the round's first task on
    };
    const Round rounds[] = {{0, 1}, {0, 1}, {1, 2}, {2, 3}, {0, 3}, {1, 4}};
    int hookRunsBefore = 0;
    for (const Round& round : rounds)
    {
        for (int step = 0; step < round.steps; ++step)
            pool.groupGeneration.fetch_add(1);
        // A move is seen at the next wake-up, not before.
        EXPECT_TRUE(watch.hookRunsAre(hookRunsBefore)) << "before round " << round.hookRuns;
        for (int call = 0; call < 3; ++call)
            watch.runCall(pool, round.hookRuns);
        EXPECT_TRUE(watch.hookRunsAre(round.hookRuns)) << "after round " << round.hookRuns;
        hookRunsBefore = round.hookRuns;
    }

    EXPECT_EQ(watch.tasksWithWrongHookRuns.load(), 0);
    EXPECT_EQ(watch.hooksOutsideCalls.load(), 0);
    EXPECT_EQ(watch.meetingsMissed.load(), 0);
}

namespace {

std::atomic<int> endedThreads{0};

// Lives in a worker's thread-local storage; its destructor runs as the thread
// ends, before a join of that thread returns.
struct EndOfThread
{
    ~EndOfThread() { endedThreads.fetch_add(1); }
};

void markThreadEnd(int)
{
    static thread_local EndOfThread marker;
    (void)marker;
}

} // namespace

TEST(WorkerPool, DestroyingAWaitingPoolReturnsAfterEveryThreadHasEnded)
{
    for (bool used : {false, true})
    {
        endedThreads = 0;
        std::atomic<int> started{0};
        {
            WorkerPool pool(
                5,
                [&](int index) {
                    markThreadEnd(index);
                    started.fetch_add(1);
                },
                nullptr);
            ASSERT_TRUE(eventually([&] { return started.load() == 5; }));
            if (used)
            {
                Counter counter(10);
                pool.parallelFor(10, [&counter](unsigned index) { Counter::task(&counter, index); });
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10)); // all waiting again
            EXPECT_EQ(endedThreads.load(), 0);
        }
        EXPECT_EQ(endedThreads.load(), 5) << (used ? "after a call" : "never used");
    }
}

namespace {

struct Faulty
{
    std::vector<std::atomic<int>> done;
    explicit Faulty(int size) : done(static_cast<std::size_t>(size)) {}

    static void task(void* context, unsigned index)
    {
        if (index % 7 == 0)
            throw std::runtime_error("row failed");
        if (index % 7 == 3)
            throw 42; // not a std::exception
        static_cast<Faulty*>(context)->done[index].fetch_add(1);
    }
};

} // namespace

TEST(WorkerPool, ATaskThatThrowsIsCountedReportedOnceAndTheCallStillCompletes)
{
    for (int workers : {0, 3})
    {
        testing::internal::CaptureStderr();
        WorkerPool pool(
            workers, [](int) { throw std::runtime_error("start hook failed"); },
            [](int) { throw std::runtime_error("group hook failed"); });
        Faulty faulty(50);
        const int throwing = 8 + 7; // indices 0, 7, .., 49 and 3, 10, .., 45
        pool.parallelFor(50, [&faulty](unsigned index) { Faulty::task(&faulty, index); });
        pool.parallelFor(50, [&faulty](unsigned index) { Faulty::task(&faulty, index); });
        // The hooks' failures are counted too; wait for every worker to have run both.
        EXPECT_TRUE(eventually([&] { return pool.failureCount() == 2 * throwing + 2 * workers; }))
            << pool.failureCount();
        const std::string report = testing::internal::GetCapturedStderr();
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ(faulty.done[static_cast<std::size_t>(i)].load(), (i % 7 == 0 || i % 7 == 3) ? 0 : 2) << i;
        const auto first = report.find("threw");
        EXPECT_NE(first, std::string::npos) << report;
        EXPECT_EQ(report.find("threw", first + 1), std::string::npos) << report;
    }
}

namespace {

// The address-space test below does not run under the sanitizers, nor do its helpers.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
int statusField(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stoi(line.substr(key.size()));
    return -1;
}

// Runs in a child process: limits the address space to what is in use plus room
// for about two thread stacks, so that a later thread of the pool cannot be
// created, and exits 0 when the constructor failed after every worker it started
// had ended. A worker's end is its thread-local marker's destructor, which runs
// before a join of its thread returns. (The kernel's count of the process's
// threads is no witness: it drops a moment after the join, once the kernel has
// finished tearing the thread down.)
[[noreturn]] void constructUnderAddressLimit()
{
    rlimit stack{};
    getrlimit(RLIMIT_STACK, &stack);
    const long stackBytes = stack.rlim_cur == RLIM_INFINITY ? 8L << 20 : static_cast<long>(stack.rlim_cur);
    const long inUse = static_cast<long>(statusField("VmSize:")) * 1024;
    const auto limit = static_cast<rlim_t>(inUse + 2 * stackBytes + stackBytes / 2);
    rlimit address{limit, limit};
    if (setrlimit(RLIMIT_AS, &address) != 0)
        _exit(3);
    std::atomic<int> started{0};
    endedThreads = 0;
    try
    {
        WorkerPool pool(
            64,
            [&](int index) {
                markThreadEnd(index);
                started.fetch_add(1);
            },
            nullptr);
        _exit(4); // every thread was created: the limit did not bite
    }
    catch (const std::system_error&)
    {
        if (started.load() == 0)
            _exit(6); // no worker ran: none fitted, or the constructor did not wait for them
        _exit(endedThreads.load() == started.load() ? 0 : 5);
    }
}
#endif

} // namespace

TEST(WorkerPool, AThreadThatCannotBeCreatedLeavesNoWorkerRunning)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' shadow memory does not fit under an address-space limit";
#else
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(constructUnderAddressLimit(), testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
#endif
}
