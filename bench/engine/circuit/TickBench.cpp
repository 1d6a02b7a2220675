// The per-sample tick: what a sleeping circuit costs, what an awake one costs, and
// a voice cut into parts whose last part sleeps between triggers against the same
// voice run whole. Also the cost of one probe rebuild on the audio thread.

#include "engine/circuit/LinkedCircuit.h"
#include "engine/circuit/LinkedCircuitParts.h"
#include "engine/circuit/NetlistPartition.h"
#include "engine/voices/NodeTable.h"
#include "engine/circuit/ProbeTarget.h"
#include "tests/support/PartitionedVoice.h"
#include "tests/support/CircuitTestSupport.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace vo808::circuit;
using vo808::NodeTable;

const char* const voiceText = testkit::partitionedVoiceText;

// One slot per input and output name, "@" inputs watched while asleep, as the
// voice engine binds them.
void bind(LinkedCircuit& circuit, NodeTable& nodes, bool maySleep)
{
    vo808::bindCircuit(circuit, std::nullopt, nodes);
    circuit.allowSleep(maySleep);
    circuit.setSleepy(maySleep);
}

constexpr int sampleRate = 96000;
constexpr int triggerPeriod = sampleRate / 10; // one 1 ms trigger every 100 ms
constexpr int partQuietLimit = 1200;

double trigger(int n)
{
    return n % triggerPeriod < sampleRate / 1000 ? 5.0 : 0.0;
}

// The back part of the voice, two wake nodes, put to sleep.
void tickSleeping(benchmark::State& state)
{
    NodeTable nodes;
    LinkedCircuit circuit;
    circuit.load(parseNetlist(partitionNetlist(voiceText)[1].text, {}));
    bind(circuit, nodes, true);
    vo808::circuit::LinkedCircuitParts::wakeNodes(circuit).push_back(nodes.slotFor("@other"));
    for (int n = 0; n < 100000 && circuit.isAwake(); ++n)
        circuit.tick(nodes.values(), partQuietLimit);
    if (circuit.isAwake())
        state.SkipWithError("the circuit did not fall asleep");
    double* table = nodes.values();
    for (auto _ : state)
    {
        circuit.tick(table, partQuietLimit);
        benchmark::DoNotOptimize(table);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(tickSleeping);

// The same circuit awake, stepping a decaying response each sample.
void tickAwake(benchmark::State& state)
{
    NodeTable nodes;
    LinkedCircuit circuit;
    circuit.load(parseNetlist(partitionNetlist(voiceText)[1].text, {}));
    bind(circuit, nodes, false);
    double* table = nodes.values();
    const int in = nodes.slotFor("board.b");
    int n = 0;
    for (auto _ : state)
    {
        table[in] = trigger(n++) * 0.5;
        circuit.tick(table, partQuietLimit);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(tickAwake);

// One trigger period of the voice (9,600 samples), run whole.
void voiceWhole(benchmark::State& state)
{
    NodeTable nodes;
    LinkedCircuit circuit;
    circuit.load(parseNetlist(voiceText, {}));
    bind(circuit, nodes, false);
    double* table = nodes.values();
    const int in = nodes.slotFor("trig");
    for (auto _ : state)
    {
        for (int n = 0; n < triggerPeriod; ++n)
        {
            table[in] = trigger(n);
            circuit.tick(table, 4 * partQuietLimit);
        }
    }
    state.SetItemsProcessed(state.iterations() * triggerPeriod);
}
BENCHMARK(voiceWhole)->Unit(benchmark::kMicrosecond);

// The same period, the voice cut into parts whose back part sleeps when quiet.
void voiceInParts(benchmark::State& state)
{
    NodeTable nodes;
    std::vector<LinkedCircuit> circuits;
    for (const NetlistPart& part : partitionNetlist(voiceText))
    {
        circuits.emplace_back();
        circuits.back().load(parseNetlist(part.text, {}));
        bind(circuits.back(), nodes, part.sleep);
    }
    double* table = nodes.values();
    const int in = nodes.slotFor("trig");
    std::uint64_t backTicks = 0;
    for (auto _ : state)
    {
        const std::uint32_t before = vo808::circuit::LinkedCircuitParts::ticks(circuits.back());
        for (int n = 0; n < triggerPeriod; ++n)
        {
            table[in] = trigger(n);
            for (LinkedCircuit& circuit : circuits)
                circuit.tick(table, partQuietLimit);
        }
        backTicks += vo808::circuit::LinkedCircuitParts::ticks(circuits.back()) - before;
    }
    state.SetItemsProcessed(state.iterations() * triggerPeriod);
    state.counters["backAwakeShare"] =
        static_cast<double>(backTicks) / (static_cast<double>(state.iterations()) * triggerPeriod);
}
BENCHMARK(voiceInParts)->Unit(benchmark::kMicrosecond);

// A real probe rebuild: a netlist copy and a reload, then the first step re-stamps.
void probeRebuild(benchmark::State& state)
{
    NodeTable nodes;
    LinkedCircuit circuit;
    circuit.load(parseNetlist(voiceText, {}));
    bind(circuit, nodes, false);
    circuit.tick(nodes.values(), 1000);
    const vo808::ProbeTarget a{&circuit, circuit.circuitTopology().netlist.findNode("c")};
    const vo808::ProbeTarget b{&circuit, circuit.circuitTopology().netlist.findNode("a")};
    bool flip = false;
    for (auto _ : state)
    {
        circuit.rebuildWithProbes(flip ? a : b, vo808::ProbeTarget{});
        flip = !flip;
    }
}
BENCHMARK(probeRebuild)->Unit(benchmark::kMicrosecond);

} // namespace
