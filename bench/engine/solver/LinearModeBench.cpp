// What linear mode buys on a struck, decaying resonator: one second from the strike,
// stepped the way the circuit tick steps it, with linear mode on and with Newton
// alone (what VO808_NOLINEAR gives). Counters: the share of samples stepped in linear
// mode, the mean cost per sample of each way, and the speed-up.

#include "engine/circuit/EngineSwitches.h"
#include "tests/support/DecayingCircuits.h"
#include "tests/support/SaturatingStage.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

using namespace vo808;
using namespace testkit::decaying_circuits;

namespace {

// The switch is read at start-up in the program proper, and a circuit takes it when
// it is made; a benchmark flips it between runs on its one thread, before it makes
// the run's circuit.
class NewtonOnly
{
public:
    explicit NewtonOnly(bool on) : saved(engineSwitches.solver.noLinear) { engineSwitches.solver.noLinear = on; }
    ~NewtonOnly() { engineSwitches.solver.noLinear = saved; }
    NewtonOnly(const NewtonOnly&) = delete;
    NewtonOnly& operator=(const NewtonOnly&) = delete;

private:
    bool saved;
};

struct Decay
{
    double seconds = 0; // wall time of the run
    double samples = 0;
    double linearSteps = 0;
    bool clean = true;
};

// One second from rest through the strike, from the DC operating point.
Decay strikeAndDecay(const Strike& strike, bool linearMode)
{
    const NewtonOnly newtonOnly(!linearMode);
    circuit::Circuit c = load(strike);
    c.solveDc();
    const long samples = std::lround(c.circuitSettings().sampleRate * (1.0 + strike.startSeconds));
    const auto start = std::chrono::steady_clock::now();
    run(c, strike, 0, samples, nullptr);
    const auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(c.solverState().outputs.data());
    return {std::chrono::duration<double>(end - start).count(), static_cast<double>(samples),
            static_cast<double>(c.solverCounters().linearSteps), c.solverCounters().failedSteps == 0};
}

void BM_StruckResonatorDecay(benchmark::State& state)
{
    const Strike& strike = strikes[state.range(0)];
    state.SetLabel(strike.name);
    double newtonSeconds = 0;
    double linearSeconds = 0;
    Decay linear;
    for (auto _ : state)
    {
        const Decay newton = strikeAndDecay(strike, false);
        linear = strikeAndDecay(strike, true);
        newtonSeconds += newton.seconds;
        linearSeconds += linear.seconds;
        if (!newton.clean || !linear.clean)
            state.SkipWithError("samples failed");
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["linear share"] = linear.linearSteps / linear.samples;
    state.counters["newton ns/sample"] = 1e9 * newtonSeconds / runs / linear.samples;
    state.counters["linear ns/sample"] = 1e9 * linearSeconds / runs / linear.samples;
    state.counters["speed-up"] = newtonSeconds / linearSeconds;
}
BENCHMARK(BM_StruckResonatorDecay)->DenseRange(0, 1)->Iterations(5)->Unit(benchmark::kMillisecond);

// One quiet sample of the bass drum at rest: a linear step (the tick's fast path)
// against a Newton step.
void BM_QuietSample(benchmark::State& state)
{
    const bool linearMode = state.range(0) != 0;
    const NewtonOnly newtonOnly(!linearMode);
    state.SetLabel(linearMode ? "linear step" : "Newton step");
    circuit::Circuit c = load(strikes[0]);
    c.solveDc();
    for (int k = 0; k < 1000; ++k)
        c.advance();
    if (c.linearMode().active != linearMode)
        state.SkipWithError("not in the expected mode");
    for (auto _ : state)
    {
        c.advance();
        benchmark::DoNotOptimize(c.solverState().outputs.data());
    }
    state.counters["ports"] = c.circuitTopology().portCount;
}
BENCHMARK(BM_QuietSample)->Arg(0)->Arg(1);

// What linear mode costs in accuracy on a common-emitter stage driven through cutoff
// and saturation (a sine at the given millivolts and hertz, two seconds at 96 kHz):
// the worst collector error against Newton converged to 1e-10, of linear mode and of
// Newton at its default tolerance, in millivolts, and the share of linear samples.
void BM_SaturatingStageError(benchmark::State& state)
{
    const double amplitude = static_cast<double>(state.range(0)) / 1000;
    const double hertz = static_cast<double>(state.range(1));
    testkit::saturating_stage::Comparison run;
    for (auto _ : state)
        run = testkit::saturating_stage::compareWithConverged(amplitude, hertz, 2.0);
    if (run.failedSteps > 0 || run.outsideWindows > 0)
        state.SkipWithError("samples failed or were committed outside their windows");
    state.counters["linear mV"] = 1e3 * run.linearError;
    state.counters["newton mV"] = 1e3 * run.newtonError;
    state.counters["swing V"] = run.swing;
    state.counters["linear share"] = static_cast<double>(run.linearSteps) / (2.0 * 96000);
}
BENCHMARK(BM_SaturatingStageError)
    ->Args({200, 100})
    ->Args({200, 20})
    ->Args({250, 100})
    ->Args({100, 50})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
