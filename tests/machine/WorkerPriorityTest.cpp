// The processor's workers run at the scheduling class of the thread that renders
// its blocks, and follow it when another thread takes over: never above the host's
// audio thread (a worker woken above it would take its processor away), never left
// below it.

#include "tests/support/ProcessorTestSupport.h"
#include "machine/ThreadPriority.h"
#include "tests/support/Patience.h"
#include "machine/VO808ProcessorInsides.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include <pthread.h>
#include <sched.h>

namespace testkit {
using namespace vo808;
namespace {

// What each task of a pool call saw: whether it ran on a worker and that thread's
// scheduling policy.
struct Seen
{
    static constexpr int tasks = 8;
    std::thread::id caller;
    std::array<bool, tasks> onWorker{};
    std::array<int, tasks> policy{};

    static void task(void* context, unsigned index)
    {
        auto* seen = static_cast<Seen*>(context);
        seen->onWorker[index] = std::this_thread::get_id() != seen->caller;
        seen->policy[index] = currentSchedulingClass().policy;
        // Long enough that the workers, woken by the call, take some of the tasks.
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
};

} // namespace

TEST(WorkerPriority, WorkersTakeOnTheSchedulingClassOfTheThreadThatRendersBlocks)
{
    const ScopedWorkers workers(2);
    auto processor = makeProcessor();
    processor->prepareToPlay(48000.0, 256);
    ASSERT_EQ(VO808ProcessorInsides::workerPool(*processor)->threadCount(), 2);

    // Policies any thread may take for itself, so that the test runs unprivileged.
    // Each round is a new host thread; the workers must follow each change.
    for (const int policy : {SCHED_BATCH, SCHED_OTHER, SCHED_BATCH})
    {
        bool workerRan = false;
        bool followed = true;
        std::thread host([&] {
            sched_param parameters{};
            if (pthread_setschedparam(pthread_self(), policy, &parameters) != 0)
                return;
            juce::AudioBuffer<float> buffer(2, 256);
            juce::MidiBuffer midi;
            processor->processBlock(buffer, midi);
            Seen seen;
            seen.caller = std::this_thread::get_id();
            // Until a worker takes a task: a loaded machine may leave them asleep for a while.
            const auto until = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(patienceMs);
            while (!workerRan && juce::Time::getMillisecondCounter() < until)
            {
                VO808ProcessorInsides::workerPool(*processor)->parallelFor(Seen::tasks, [&seen](unsigned index) {
                    Seen::task(&seen, index);
                });
                for (int i = 0; i < Seen::tasks; ++i)
                    if (seen.onWorker[static_cast<std::size_t>(i)])
                    {
                        workerRan = true;
                        followed = followed && seen.policy[static_cast<std::size_t>(i)] == policy;
                    }
            }
        });
        host.join();
        ASSERT_TRUE(workerRan) << "no worker ran a task for the thread of policy " << policy;
        EXPECT_TRUE(followed) << "a worker did not take on policy " << policy;
    }
}

} // namespace testkit
