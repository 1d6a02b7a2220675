// The netlist reader and the partitioner on texts of growing size: an RC ladder of
// N nodes (two cards per node; for the partitioner, in two parts) and one card
// continued over N "+" lines. Each is
// fitted to a complexity, so a reader that grows faster than the text shows as
// "NlgN" or "N^2" in place of "N".
//
//   bench_engine_circuit --benchmark_filter=Netlist

#include "engine/circuit/Netlist.h"
#include "engine/circuit/NetlistPartition.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace vo808::circuit;

std::string ladder(long nodes)
{
    std::string text = "V1 n0 0 input in\n";
    for (long k = 0; k < nodes; ++k)
    {
        const std::string from = "n" + std::to_string(k);
        const std::string to = "n" + std::to_string(k + 1);
        text += "R" + std::to_string(k) + " " + from + " " + to + " 1k\n";
        text += "C" + std::to_string(k) + " " + to + " 0 1n\n";
    }
    text += ".output out n" + std::to_string(nodes) + "\n";
    return text;
}

std::string continued(long lines)
{
    std::string text = ".model dm D\nD1 a 0 dm\n";
    for (long k = 0; k < lines; ++k)
        text += "+ rs=1\n";
    text += ".output o a\n";
    return text;
}

void readLadder(benchmark::State& state)
{
    const std::string text = ladder(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(parseNetlist(text, {}));
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<long>(state.iterations()) * static_cast<long>(text.size()));
}
BENCHMARK(readLadder)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond)->Complexity();

// The ladder in two parts, the second taking the middle node from the first; each
// .part line lists its elements one per continuation line.
std::string dividedLadder(long nodes)
{
    std::string text = ladder(nodes);
    const long half = nodes / 2;
    for (const int part : {0, 1})
    {
        text += part == 0 ? ".part first v1\n" : ".part second in=n" + std::to_string(half) + "\n";
        for (long k = part == 0 ? 0 : half; k < (part == 0 ? half : nodes); ++k)
            text += "+ r" + std::to_string(k) + " c" + std::to_string(k) + "\n";
    }
    return text;
}

void partitionLadder(benchmark::State& state)
{
    const std::string text = dividedLadder(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(partitionNetlist(text));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(partitionLadder)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond)->Complexity();

void readContinuedCard(benchmark::State& state)
{
    const std::string text = continued(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(parseNetlist(text, {}));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(readContinuedCard)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace
