// The cost of one parallelFor over ten small tasks (the voice engine hands the
// pool ten rows per rendered stretch), with no workers and with 2 and 4: the
// publication, the wake-ups and the final spin, against the tasks' own work.

#include <benchmark/benchmark.h>

#include <array>

#include "engine/voices/WorkerPool.h"

namespace {

struct Work
{
    std::array<double, 10 * 8> values{}; // one cache line per task
    int steps = 0;
};

void smallTask(void* context, unsigned index)
{
    auto* work = static_cast<Work*>(context);
    double x = work->values[index * 8];
    for (int i = 0; i < work->steps; ++i)
        x = x * 0.999 + 1.0;
    work->values[index * 8] = x;
}

void parallelForTenTasks(benchmark::State& state)
{
    vo808::WorkerPool pool(static_cast<int>(state.range(0)), nullptr, nullptr);
    Work work;
    work.steps = static_cast<int>(state.range(1));
    for (auto _ : state)
    {
        pool.parallelFor(10, [&work](unsigned index) { smallTask(&work, index); });
        benchmark::ClobberMemory();
    }
    state.counters["tasks/s"] =
        benchmark::Counter(10.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

// Arguments: workers, loop steps per task (0: an empty task; 200: roughly 0.2 to
// 0.4 microseconds of arithmetic).
BENCHMARK(parallelForTenTasks)
    ->ArgNames({"workers", "steps"})
    ->Args({0, 0})
    ->Args({2, 0})
    ->Args({4, 0})
    ->Args({0, 200})
    ->Args({2, 200})
    ->Args({4, 200})
    ->UseRealTime();
