// Re-stamping a circuit of 50 nodes (what a control change costs on the audio
// thread): the nodal matrices plus the normal depth-0 discretisation, and one more
// discretisation on its own.

#include "engine/circuit/Circuit.h"
#include "engine/circuit/CircuitParts.h"
#include "engine/circuit/Netlist.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace vo808::circuit;

// A ladder of 44 RC sections with an input, a supply, a potentiometer, a switch,
// two diodes and an op-amp with a saturating output: 50 nodes besides ground.
std::string fiftyNodeNetlist()
{
    std::string text = ".model dm D(IS=2.5n N=1.75)\n"
                       "V1 n0 0 input trig\nV2 vcc 0 15\n"
                       "P1 vcc w 0 100k level\nR1 w n0 10k\nS1 n0 0 mute 1k\n";
    for (int k = 0; k < 44; ++k)
    {
        const std::string from = "n" + std::to_string(k);
        const std::string to = "n" + std::to_string(k + 1);
        text += "R" + std::to_string(100 + k) + " " + from + " " + to + " 4.7k\n";
        text += "C" + std::to_string(100 + k) + " " + to + " 0 " + std::to_string(10 + k) + "n\n";
    }
    text += "D1 n10 0 dm\nD2 n44 0 dm\nR2 vcc n30 100k\n"
            "X1 n20 m o opamp 1meg 1e5 13\nR3 o m 47k\nR4 m 0 10k\n"
            ".output out o\n";
    return text;
}

Circuit loadFiftyNodes()
{
    Circuit circuit;
    circuit.load(parseNetlist(fiftyNodeNetlist(), {}));
    circuit.stamp();
    return circuit;
}

void stampFiftyNodes(benchmark::State& state)
{
    Circuit circuit = loadFiftyNodes();
    state.counters["unknowns"] = circuit.circuitTopology().unknownCount;
    state.counters["capacitors"] = circuit.circuitTopology().capacitorCount;
    state.counters["ports"] = circuit.circuitTopology().portCount;
    double level = 0.3;
    for (auto _ : state)
    {
        level = level > 0.6 ? 0.3 : level + 0.01;
        circuit.setControlValue(0, level);
        circuit.stamp();
        benchmark::DoNotOptimize(circuit.discretisation(0).updateColumns.data.data());
    }
}

void discretiseFiftyNodes(benchmark::State& state)
{
    Circuit circuit = loadFiftyNodes();
    for (auto _ : state)
    {
        circuit.discretise(CircuitParts::of(circuit).discretisations[5], true);
        benchmark::DoNotOptimize(circuit.discretisation(5).updateColumns.data.data());
    }
}

} // namespace

BENCHMARK(stampFiftyNodes);
BENCHMARK(discretiseFiftyNodes);
