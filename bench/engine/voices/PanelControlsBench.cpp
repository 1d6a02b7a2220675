// What the panel costs while playing: a decay knob turned continuously (a new
// position before every host block, as a host automating it would send) against
// the same render with the knob still; and the whole engine with every control
// applied: all knobs off their initial positions, the congas, claves and maracas
// switched in, cables in two jacks, the service trims set and both scope probes
// capturing.
//
// Counters: "realtime" is seconds of sound rendered per second of work (above 1 is
// faster than real time); "worst_block_load" is the slowest block's time over its
// deadline (128 / host rate; below 1 meets it).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "bench/engine/voices/PatternRender.h"
#include "engine/voices/VoiceEngine.h"
#include "engine/voices/WorkerPool.h"

namespace {

using vo808::bench::hostBlock;
using vo808::bench::makeEngine;
using vo808::bench::renderPattern;

// A bass drum hit each second for 4 s; the decay knob swept through its range
// once a second (a new position every block), or held still.
void decayKnobTurning(benchmark::State& state)
{
    const double rate = 48000;
    const bool turning = state.range(0) != 0;
    const auto engine = makeEngine(rate);
    vo808::PanelSettings panel = engine->panel();
    const int second = static_cast<int>(rate);
    vo808::bench::PatternBuffers buffers;
    double audioSeconds = 0;
    double worst = 0;
    for (auto _ : state)
    {
        worst = std::max(worst, renderPattern(*engine, rate, 4 * second, second, 0x001, buffers, [&](int block) {
                             if (turning)
                                 panel.bdDecay = 0.5 + 0.45 * std::sin(block * hostBlock * 6.283185307179586 / rate);
                             engine->applyPanel(panel);
                         }));
        audioSeconds += 4;
    }
    state.counters["realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    state.counters["worst_block_load"] = worst / (hostBlock / rate);
}

// Every voice on every sixteenth note at 120 BPM, every other step accented, with
// every control applied, for 2 s of sound per iteration.
void wholeEngineWithControls(benchmark::State& state)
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
    vo808::PanelSettings panel;
    double* const knobs[] = {&panel.accent,   &panel.bdLevel,  &panel.bdTone,   &panel.bdDecay,  &panel.sdLevel,
                             &panel.sdTone,   &panel.sdSnappy, &panel.ltLevel,  &panel.ltTuning, &panel.mtLevel,
                             &panel.mtTuning, &panel.htLevel,  &panel.htTuning, &panel.rsLevel,  &panel.cpLevel,
                             &panel.cbLevel,  &panel.cyLevel,  &panel.cyTone,   &panel.cyDecay,  &panel.ohLevel,
                             &panel.ohDecay,  &panel.chLevel,  &panel.volume};
    for (std::size_t k = 0; k < std::size(knobs); ++k)
        *knobs[k] = 0.3 + 0.03 * static_cast<double>(k);
    panel.lc = panel.mc = panel.hc = panel.cl = panel.ma = true;
    engine->applyPanel(panel);
    engine->setPlug(3, true);
    engine->setPlug(10, true);
    engine->setServiceTrims(560, 820, 0.17, 0.42);
    engine->setScopeProbe(0, "bd.w");
    engine->setScopeProbe(1, "mix.sum");

    const int step = static_cast<int>(rate * 0.125);
    const int length = 16 * step;
    vo808::bench::PatternBuffers buffers;
    double audioSeconds = 0;
    double worst = 0;
    for (auto _ : state)
    {
        worst = std::max(worst, renderPattern(*engine, rate, length / 2, step, 0xFFF, buffers));
        worst = std::max(worst, renderPattern(*engine, rate, length / 2, step, 0x7FF, buffers));
        audioSeconds += length / rate;
    }
    state.counters["realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    state.counters["worst_block_load"] = worst / (hostBlock / rate);
}

} // namespace

BENCHMARK(decayKnobTurning)
    ->ArgName("turning")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK(wholeEngineWithControls)
    ->ArgNames({"rate", "workers"})
    ->Args({44100, 0})
    ->Args({48000, 0})
    ->Args({48000, 3})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
