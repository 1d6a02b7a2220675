// The voice engine at work: the build of the whole board for a host rate; each
// voice alone, one hit rendered until it sleeps; and the whole engine playing every
// voice on every sixteenth note at 120 BPM, on the calling thread and with a worker
// pool, in host blocks of 128 samples with the trigger pulses cut in the way the
// machine cuts them.
//
// Counters: "realtime" is seconds of sound rendered per second of work (above 1 is
// faster than real time); "worst_block_load" is the slowest 128-sample block's time
// over its deadline (128 / host rate; below 1 meets it).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "bench/engine/voices/PatternRender.h"
#include "engine/voices/VoiceEngine.h"
#include "engine/voices/WorkerPool.h"
#include "engine/voices/VoiceEngineInsides.h"

namespace {

using vo808::bench::hostBlock;
using vo808::bench::makeEngine;
using vo808::bench::renderPattern;

void buildBoard(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    vo808::VoiceEngine engine;
    engine.useCalibration(vo808::unitCalibration());
    for (auto _ : state)
    {
        engine.build(rate);
        benchmark::DoNotOptimize(engine.noiseRms());
    }
}

void voiceAlone(benchmark::State& state)
{
    const double rate = 48000;
    const int bit = static_cast<int>(state.range(0));
    const int record = vo808::voiceRouting.recordOfBit[static_cast<std::size_t>(bit)];
    const auto engine = makeEngine(rate);
    vo808::bench::PatternBuffers buffers;
    double audioSeconds = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        vo808::VoiceEngineInsides::settle(*engine);
        state.ResumeTiming();
        // The hit: the pulse raised at the first sample and lowered after 1.2 ms.
        int samples = static_cast<int>(rate * 0.0012);
        renderPattern(*engine, rate, samples, 1 << 30, static_cast<std::uint16_t>(1u << bit), buffers);
        engine->setPulse(false, 0);
        // Until the voice sleeps (at most 10 s).
        const vo808::Voice& voice = vo808::VoiceEngineInsides::circuits(*engine).voice(record);
        samples += vo808::bench::renderWhile(*engine, buffers, static_cast<int>(rate * 10) - samples,
                                             [&] { return voice.isAwake(); });
        audioSeconds += samples / rate;
    }
    state.counters["realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    state.counters["sound_s"] = audioSeconds / static_cast<double>(state.iterations());
}

// Every voice, the accent on every other step, on every sixteenth note at 120 BPM
// (one step each 0.125 s), for 2 s of sound per iteration.
void wholeEngine(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    const int workers = static_cast<int>(state.range(1));
    const auto engine = makeEngine(rate);
    std::unique_ptr<vo808::WorkerPool> pool;
    if (workers > 0)
    {
        pool = std::make_unique<vo808::WorkerPool>(workers, nullptr, nullptr);
        engine->setWorkerPool(pool.get());
    }
    const int step = static_cast<int>(rate * 0.125);
    const int length = 16 * step;
    vo808::bench::PatternBuffers buffers;
    double audioSeconds = 0;
    double worst = 0;
    for (auto _ : state)
    {
        // Eight accented steps, eight plain ones.
        worst = std::max(worst, renderPattern(*engine, rate, length / 2, step, 0xFFF, buffers));
        worst = std::max(worst, renderPattern(*engine, rate, length / 2, step, 0x7FF, buffers));
        audioSeconds += length / rate;
    }
    state.counters["realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    state.counters["worst_block_ms"] = worst * 1000;
    state.counters["worst_block_load"] = worst / (hostBlock / rate);
}

} // namespace

BENCHMARK(buildBoard)->ArgName("rate")->Arg(44100)->Arg(48000)->Arg(96000)->Unit(benchmark::kMillisecond);
BENCHMARK(voiceAlone)->ArgName("bit")->DenseRange(0, 10)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(wholeEngine)
    ->ArgNames({"rate", "workers"})
    ->Args({44100, 0})
    ->Args({48000, 0})
    ->Args({44100, 3})
    ->Args({48000, 3})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
