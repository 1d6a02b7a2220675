// Cost per output sample of the rate converters as the voice engine configures
// them: the main and voice decimators (1 to 3 stages, last half-length 32), the
// group decimators (1 stage of half-length 8) and the interpolators (n = 8).
// "moving" feeds a changing signal; "held" a constant, which the filters skip
// once their history holds nothing else. Each iteration makes 4,096 outputs;
// items_per_second counts output samples.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/voices/Decimator.h"
#include "engine/voices/SymmetricFir.h"

namespace {

std::vector<float> testSignal(int length)
{
    std::vector<float> signal(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i)
        signal[static_cast<std::size_t>(i)] = static_cast<float>(0.5 * std::sin(0.01 * i) + 0.25 * std::sin(0.37 * i));
    return signal;
}

void decimatorMoving(benchmark::State& state)
{
    const int stages = static_cast<int>(state.range(0));
    const int last = static_cast<int>(state.range(1));
    vo808::Decimator decimator;
    decimator.design(stages, last);
    const int m = 1 << stages;
    const int outputs = 4096;
    const std::vector<float> signal = testSignal(outputs * m);
    float sink = 0.0f;
    for (auto _ : state)
    {
        for (int j = 0; j < outputs; ++j)
            sink += decimator.process(signal.data() + j * m);
        benchmark::DoNotOptimize(sink);
    }
    state.SetItemsProcessed(state.iterations() * outputs);
}

void decimatorHeld(benchmark::State& state)
{
    const int stages = static_cast<int>(state.range(0));
    vo808::Decimator decimator;
    decimator.design(stages, 32);
    const std::vector<float> input(static_cast<std::size_t>(1 << stages), 0.3f);
    float sink = 0.0f;
    for (auto _ : state)
    {
        for (int j = 0; j < 4096; ++j)
            sink += decimator.process(input.data());
        benchmark::DoNotOptimize(sink);
    }
    state.SetItemsProcessed(state.iterations() * 4096);
}

void interpolatorMoving(benchmark::State& state)
{
    vo808::SymmetricFir fir;
    fir.design(8);
    const std::vector<float> signal = testSignal(4096);
    double sink = 0.0;
    for (auto _ : state)
    {
        for (float x : signal)
        {
            double out[2];
            fir.process(x, out);
            sink += out[0] + out[1];
        }
        benchmark::DoNotOptimize(sink);
    }
    state.SetItemsProcessed(state.iterations() * 4096);
}

} // namespace

BENCHMARK(decimatorMoving)->ArgNames({"stages", "last"})->Args({1, 8})->Args({1, 32})->Args({2, 32})->Args({3, 32});
BENCHMARK(decimatorHeld)->ArgName("stages")->DenseRange(1, 3);
BENCHMARK(interpolatorMoving);
