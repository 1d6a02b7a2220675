// The circuit solver's cost per sample on the Newton path, by port count (the time
// per benchmark iteration is the time per sample), with the mean Newton iterations
// per step; and circuit_run against ngspice on the same circuit at the same rate.

#include "engine/circuit/Circuit.h"
#include "engine/circuit/Netlist.h"
#include "engine/circuit/EngineSwitches.h"
#include "tests/support/NgspiceDeck.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using namespace vo808;

namespace {

constexpr double rate = 96000;

// N diodes, each at the end of its own RC section of a ladder driven by the input.
std::string diodeLadder(int ports)
{
    std::string text = ".model dx D(IS=2.52n N=1.752)\nVIN in 0 input in\n";
    std::string previous = "in";
    for (int k = 0; k < ports; ++k)
    {
        const std::string i = std::to_string(k);
        text +=
            "R" + i + " " + previous + " n" + i + " 2.2k\nC" + i + " n" + i + " 0 4.7n\nD" + i + " n" + i + " 0 dx\n";
        previous = "n" + i;
    }
    return text + ".output out " + previous + "\n";
}

// N/2 common-emitter stages in a chain, two ports per transistor; the emitters are
// barely bypassed, so the chain's gain stays finite and its later stages clip.
std::string transistorChain(int ports)
{
    std::string text = ".model qn NPN(IS=1.8e-14 BF=300 BR=5 VAF=80)\nVCC vcc 0 12\nVIN in 0 input in\n";
    std::string previous = "in";
    for (int k = 0; k < ports / 2; ++k)
    {
        const std::string i = std::to_string(k);
        text += "CI" + i + " " + previous + " b" + i + " 1u\nRA" + i + " vcc b" + i + " 100k\nRB" + i + " b" + i
                + " 0 22k\nRC" + i + " vcc c" + i + " 4.7k\nRE" + i + " e" + i + " 0 1k\nCE" + i + " e" + i
                + " 0 10n\nQ" + i + " c" + i + " b" + i + " e" + i + " qn\n";
        previous = "c" + i;
    }
    return text + ".output out " + previous + "\n";
}

void stepCircuit(benchmark::State& state, const std::string& text, double amplitude)
{
    // The Newton path alone, as with VO808_NOLINEAR: linear mode has its own benchmark.
    circuit::SolverOptions newtonOnly = engineSwitches.solver;
    newtonOnly.noLinear = true;
    circuit::Circuit c;
    c.setSolverOptions(newtonOnly);
    c.load(circuit::parseNetlist(text, {}));
    c.setSampleRate(rate);
    const int input = c.circuitTopology().netlist.findInput("in");
    c.setInput(input, 0);
    c.solveDc();
    // Warm up: every record built, the predictor past its first settled period.
    long sample = 0;
    const auto drive = [&] {
        c.setInput(input, amplitude * std::sin(2 * M_PI * 1000 * static_cast<double>(sample++) / rate));
    };
    for (int k = 0; k < 20000; ++k)
    {
        drive();
        c.advance();
    }
    const std::uint32_t iterationsBefore = c.solverCounters().newtonIterations;
    const long samplesBefore = sample;
    for (auto _ : state)
    {
        drive();
        c.advance();
        benchmark::DoNotOptimize(c.solverState().outputs.data());
    }
    const double samples = static_cast<double>(sample - samplesBefore);
    state.counters["ports"] = c.circuitTopology().portCount;
    state.counters["iterations/step"] =
        static_cast<double>(c.solverCounters().newtonIterations - iterationsBefore) / samples;
    if (c.solverCounters().failedSteps > 0)
        state.SkipWithError("samples failed");
}

void BM_NewtonStepDiodes(benchmark::State& state)
{
    stepCircuit(state, diodeLadder(static_cast<int>(state.range(0))), 3.0);
}
BENCHMARK(BM_NewtonStepDiodes)->DenseRange(1, 16);

void BM_NewtonStepTransistors(benchmark::State& state)
{
    stepCircuit(state, transistorChain(static_cast<int>(state.range(0))), 0.05);
}
BENCHMARK(BM_NewtonStepTransistors)->DenseRange(2, 16, 2);

// ---- circuit_run against ngspice ------------------------------------------------

double runProcess(std::vector<std::string> arguments, const std::string& folder)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string log = folder + "/log.txt";
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int status = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
        waitpid(pid, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return std::chrono::duration<double>(end - start).count();
}

// The AC-coupled transistor amplifier of the reference circuits, driven by a pulse
// train for one second at 96 kHz, in both programs; each writes every sample.
void BM_CircuitRunAgainstNgspice(benchmark::State& state)
{
    const std::string netlistPath = std::string(KESTRUM_TEST_DATA) + "/ngspice/bjt_amplifier.cir";
    const double seconds = 1.0;
    std::ifstream file(netlistPath);
    std::ostringstream text;
    text << file.rdbuf();
    const circuit::Netlist netlist = circuit::parseNetlist(text.str(), {});

    // A pulse every 10 ms, one sample period per edge, on the sample grid.
    testkit::Waveform pulses{{0.0, 0.0}};
    for (int k = 1; k < 100; ++k)
    {
        const double t = k * 0.01;
        pulses.emplace_back(t, 0.0);
        pulses.emplace_back(t + 1 / rate, 0.05);
        pulses.emplace_back(t + 0.002, 0.05);
        pulses.emplace_back(t + 0.002 + 1 / rate, 0.0);
    }

    const std::string folder = std::filesystem::temp_directory_path() / "kestrum-solver-bench";
    std::filesystem::create_directories(folder);
    {
        std::ofstream csv(folder + "/pulses.csv");
        csv.precision(17);
        for (const auto& [t, v] : pulses)
            csv << t << ',' << v << '\n';
    }
    testkit::Stimulus stimulus;
    stimulus.inputs["in"] = pulses;
    testkit::Analysis analysis;
    analysis.transient = true;
    analysis.sampleRate = rate;
    analysis.seconds = seconds;
    analysis.rawPath = folder + "/out.raw";
    std::ofstream(folder + "/deck.cir") << testkit::translateNetlist(netlist, stimulus, analysis).text;

    double solverSeconds = 0;
    double ngspiceSeconds = 0;
    for (auto _ : state)
    {
        solverSeconds = runProcess({KESTRUM_CIRCUIT_RUN, netlistPath, "--rate", "96000", "--seconds", "1", "--dc",
                                    "--input", "in=" + folder + "/pulses.csv", "--out", folder + "/out.csv"},
                                   folder);
        ngspiceSeconds = runProcess({"ngspice", "-b", folder + "/deck.cir"}, folder);
    }
    if (solverSeconds <= 0 || ngspiceSeconds <= 0)
    {
        state.SkipWithError("circuit_run or ngspice did not run (is ngspice installed?)");
        return;
    }
    state.counters["circuit_run_s"] = solverSeconds;
    state.counters["ngspice_s"] = ngspiceSeconds;
    state.counters["ngspice/circuit_run"] = ngspiceSeconds / solverSeconds;
}
BENCHMARK(BM_CircuitRunAgainstNgspice)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
