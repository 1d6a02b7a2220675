/*
 * Tests that adding, moving and removing probe outputs on a linked circuit leaves the rest of it
 * unchanged. Each test loads the same small netlist on a board, ticks it through its node table,
 * then hands the circuit one target per channel; the circuit picks out the targets that point at
 * itself. When the resulting node list differs from the one it holds, it is rebuilt with one
 * "#probe" output per node behind its own outputs, and its step count starts again at 0. The tests
 * read that count to tell a rebuild from a call that did nothing, and compare structure, state and
 * settings across it.
 */
#include "engine/circuit/CircuitParts.h"
#include "tests/support/CircuitTestSupport.h"

#include "engine/circuit/LinkedCircuit.h"
#include "engine/circuit/LinkedCircuitParts.h"
#include "engine/voices/NodeTable.h"
#include "engine/circuit/ProbeTarget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace vo808::circuit;
using testkit::loadBound;
using vo808::NodeTable;
using vo808::ProbeTarget;

// Diodes with a series resistance (an internal node and an "_rs" resistor each), a
// node group only a current source and a diode reach (a ground tie), an op-amp with
// its pole capacitor, a control, an input from another part and two outputs.
const char* const probedText = ".model dm D(IS=2.52n N=1.752 RS=0.568)\n"
                               "V1 x 0 input @x\n"
                               "R1 x a 1k\nC1 a 0 1u\n"
                               "D1 a k dm\nR2 k 0 10k\n"
                               "X1 a m o opamp 1meg\nR3 o m 10k\nR4 m 0 10k\n"
                               ".control level 0.5\nP1 o w 0 50k level\nC2 w 0 100n\n"
                               "I1 0 f 1u\nD2 f 0 dm\n"
                               ".output @o o\n.output out w\n";

// The parts of a circuit that a probe must not alter, copied by value so they outlive a rebuild.
// Outputs are left out on purpose, because they are what a probe changes. The defaulted comparison
// covers each field, so a new field is compared without further work, but it must be filled in
// structureOf to mean anything.
struct Structure
{
    std::vector<std::string> nodes;
    // Type, name, nodes and value of each element, in netlist order; a reordered netlist therefore
    // counts as a different structure.
    std::vector<std::tuple<char, std::string, std::vector<std::int32_t>, double>> elements;
    std::vector<std::int32_t> counts;
    std::vector<std::int32_t> capacitorElements;
    std::vector<std::uint8_t> capacitorRules;
    std::vector<std::int32_t> portPlus;
    std::vector<std::int32_t> portMinus;
    bool operator==(const Structure&) const = default;
};

// A template because the tests pass both a bare Circuit and a LinkedCircuit, which offer the same
// accessors.
template <typename AnyCircuit>
Structure structureOf(const AnyCircuit& circuit)
{
    Structure structure;
    structure.nodes = circuit.circuitTopology().netlist.nodes;
    for (const Element& element : circuit.circuitTopology().netlist.elements)
        structure.elements.emplace_back(element.type, element.name, element.nodes, element.value);
    // The output count is missing here deliberately: one probe raises it from 2 to 3, and the
    // comparison would then fail on a correct rebuild.
    structure.counts = {circuit.circuitTopology().unknownCount, circuit.circuitTopology().capacitorCount,
                        circuit.circuitTopology().portCount, circuit.circuitTopology().inputCount,
                        circuit.circuitTopology().fixedSourceCount};
    structure.capacitorElements = circuit.circuitTopology().capacitorElements;
    // This one comes from the settings rather than the topology, so equality also shows that the
    // per-capacitor integration choice survived.
    structure.capacitorRules = circuit.circuitSettings().capacitorBackwardEuler;
    structure.portPlus = circuit.circuitTopology().portPlus;
    structure.portMinus = circuit.circuitTopology().portMinus;
    return structure;
}

template <typename AnyCircuit>
std::vector<std::string> outputNames(const AnyCircuit& circuit)
{
    std::vector<std::string> names;
    for (const Output& output : circuit.circuitTopology().netlist.outputs)
        names.push_back(output.name);
    return names;
}

// Where the voice engine reads a channel: after the circuit's own outputs, at the
// first probe that measures the node.
std::size_t probeIndex(const LinkedCircuit& circuit, std::int32_t node)
{
    // With probes {k, a} and two linked outputs, node a gives 2 + 1 = 3. A node listed twice gives
    // its first place. A node that is not listed gives the index just past the last probe, so
    // callers must ask only for probed nodes.
    const auto found = std::find(circuit.probeNodes().begin(), circuit.probeNodes().end(), node);
    return circuit.outputLinks().size() + static_cast<std::size_t>(found - circuit.probeNodes().begin());
}

// A circuit with its own node table. Targets made by at() hold the address of the circuit member,
// so a board must stay where it is for as long as they are used.
struct Board
{
    // Declared before the circuit because members are initialised in this order and loadBound
    // needs the finished table.
    NodeTable nodes;
    LinkedCircuit circuit = loadBound(probedText, nodes);

    // Feeds a square wave, 100 samples at 1.5 and 100 at -0.5. The phase restarts at each call, so
    // run(30) sees only the high level. The limit of 1 << 20 quiet samples is far above the 700
    // samples of the longest run, which keeps sleep from upsetting the step counts.
    void run(int samples)
    {
        for (int n = 0; n < samples; ++n)
        {
            // The input has to be in the table before the tick that is to use it.
            nodes[nodes.slotFor("board.x")] = n % 200 < 100 ? 1.5 : -0.5;
            circuit.tick(nodes.values(), 1 << 20);
        }
    }
    // The circuit itself, with all of Circuit's members.
    Circuit& bare() { return LinkedCircuitParts::circuit(circuit); }
    std::int32_t node(const char* name) const { return circuit.circuitTopology().netlist.findNode(name); }
    // The address tells circuits apart, not the node number: two boards give the same number to
    // the same name.
    ProbeTarget at(const char* name) { return ProbeTarget{&circuit, node(name)}; }
};

// The netlist copy already holds the series resistors, their nodes and the ground
// ties; loaded as assembled, it gives the very same circuit.
TEST(ProbeRebuild, AnAssembledNetlistLoadsAsItIs)
{
    Board board;
    Circuit again;
    // Expanding the diodes a second time would add further resistors and internal nodes, and the
    // comparison of nodes and elements below would fail.
    again.loadAssembled(board.circuit.circuitTopology().netlist);
    EXPECT_EQ(structureOf(again), structureOf(board.circuit));
    EXPECT_EQ(outputNames(again), outputNames(board.circuit));
}

// Channel 0 has no target and channel 1 points at another board, so the wanted list is empty, as
// is the one the circuit holds. The call must then return without touching anything, including the
// solver's history.
TEST(ProbeRebuild, ACircuitNoChannelTargetsIsLeftAlone)
{
    Board board;
    board.run(300);
    Board other;
    // A full copy taken before the call, since the circuit is changed in place.
    const LinkedCircuit before = board.circuit;

    board.circuit.rebuildWithProbes(ProbeTarget{}, other.at("o"));
    const LinkedCircuit& after = board.circuit;
    EXPECT_EQ(outputNames(after), outputNames(before));
    // A rebuild would show here as a count of 0, and further down as a circuit marked dirty.
    EXPECT_EQ(LinkedCircuitParts::circuit(after).solverCounters().stepCount,
              LinkedCircuitParts::circuit(before).solverCounters().stepCount);
    EXPECT_EQ(after.solverState().ring, before.solverState().ring);
    EXPECT_EQ(after.solverState().ringValid, before.solverState().ringValid);
    EXPECT_EQ(after.circuitSettings().dirty, before.circuitSettings().dirty);
    EXPECT_EQ(after.solverState().outputs, before.solverState().outputs);
    EXPECT_EQ(after.solverState().portVoltages, before.solverState().portVoltages);
    EXPECT_EQ(LinkedCircuitParts::circuit(after).linearMode().retryCountdown,
              LinkedCircuitParts::circuit(before).linearMode().retryCountdown);
    EXPECT_EQ(after.solverState().predictorReady, before.solverState().predictorReady);
    EXPECT_EQ(LinkedCircuitParts::circuit(after).discretisation(0).ready,
              LinkedCircuitParts::circuit(before).discretisation(0).ready);
    EXPECT_EQ(LinkedCircuitParts::quietRunLength(after), LinkedCircuitParts::quietRunLength(before));
    EXPECT_TRUE(after.probeNodes().empty());
}

TEST(ProbeRebuild, TheSameTargetsRebuildOnlyOnce)
{
    Board board;
    board.run(100);
    const ProbeTarget probe = board.at("k");
    board.circuit.rebuildWithProbes(probe, ProbeTarget{});
    EXPECT_EQ(board.bare().solverCounters().stepCount, 0u); // a rebuilt circuit counts afresh
    board.run(10);
    board.circuit.rebuildWithProbes(probe, ProbeTarget{});
    // The 10 steps taken since the first rebuild are still counted, so the second call found the
    // list {k} already in place.
    EXPECT_EQ(board.bare().solverCounters().stepCount, 10u);
    EXPECT_EQ(outputNames(board.circuit), (std::vector<std::string>{"@o", "out", "#probe0"}));
}

// Probes are numbered by their place in the list, not by channel: with channel 0 empty, the target
// of channel 1 becomes "#probe0" at output 2.
TEST(ProbeRebuild, ChannelOneAloneGivesProbeZeroAfterTheOwnOutputs)
{
    Board board;
    board.run(100);
    const std::int32_t o = board.node("o");
    board.circuit.rebuildWithProbes(ProbeTarget{}, board.at("o"));

    EXPECT_EQ(board.circuit.probeNodes(), std::vector<std::int32_t>{o});
    ASSERT_EQ(outputNames(board.circuit), (std::vector<std::string>{"@o", "out", "#probe0"}));
    // A reference into the netlist, valid only until the next rebuild; none follows in this test.
    const Output& probe = board.circuit.circuitTopology().netlist.outputs[2];
    EXPECT_EQ(probe.node, o);
    EXPECT_EQ(probe.refNode, 0);
    EXPECT_EQ(board.circuit.circuitTopology().outputCount, 3);
    EXPECT_EQ(board.circuit.solverState().outputs.size(), 3u);
    // The probe gets no link, so the linked outputs stay at two and probeIndex still counts from
    // the right place.
    EXPECT_EQ(board.circuit.outputLinks().size(), 2u);

    // The probe measures its node: the same voltage as the own output "@o" on it.
    // It never reaches the table.
    const std::size_t tableSize = board.nodes.size();
    board.run(50);
    EXPECT_EQ(probeIndex(board.circuit, o), 2u);
    EXPECT_NEAR(board.circuit.solverState().outputs[2], board.circuit.solverState().outputs[0], 1e-12);
    // Keeps the comparison above from passing on two outputs that are both near zero.
    EXPECT_GT(std::fabs(board.circuit.solverState().outputs[2]), 0.1);
    EXPECT_EQ(board.nodes.size(), tableSize);
}

// The list follows channel order and keeps duplicates, so {a, a}, {a, k} and {k, a} are three
// different lists and each one calls for a rebuild.
TEST(ProbeRebuild, ProbeOutputsFollowTheChannels)
{
    Board board;
    const std::int32_t a = board.node("a");
    const std::int32_t k = board.node("k");

    // Both channels on one node: two outputs, both channels read the first.
    board.circuit.rebuildWithProbes(board.at("a"), board.at("a"));
    EXPECT_EQ(board.circuit.probeNodes(), (std::vector<std::int32_t>{a, a}));
    EXPECT_EQ(outputNames(board.circuit), (std::vector<std::string>{"@o", "out", "#probe0", "#probe1"}));
    EXPECT_EQ(probeIndex(board.circuit, a), 2u);

    board.circuit.rebuildWithProbes(board.at("a"), board.at("k"));
    EXPECT_EQ(board.circuit.probeNodes(), (std::vector<std::int32_t>{a, k}));
    // Gives the circuit 20 steps, so that the count of 0 after the swap can only come from a
    // rebuild.
    board.run(20);

    // Swapped channels: another list, so another rebuild.
    board.circuit.rebuildWithProbes(board.at("k"), board.at("a"));
    EXPECT_EQ(board.circuit.probeNodes(), (std::vector<std::int32_t>{k, a}));
    EXPECT_EQ(board.bare().solverCounters().stepCount, 0u);
    ASSERT_EQ(board.circuit.circuitTopology().netlist.outputs.size(), 4u);
    EXPECT_EQ(board.circuit.circuitTopology().netlist.outputs[2].node, k);
    EXPECT_EQ(board.circuit.circuitTopology().netlist.outputs[3].node, a);
    EXPECT_EQ(probeIndex(board.circuit, a), 3u);
    board.run(20);
    // Node a is C1's upper plate: its probe reads the capacitor's voltage.
    board.bare().refreshHistory();
    EXPECT_NEAR(board.circuit.solverState().outputs[probeIndex(board.circuit, a)],
                board.circuit.solverState().capacitorVoltages[0], 1e-9);
    // Rules out a match between two voltages that are merely close to zero.
    EXPECT_GT(std::fabs(board.circuit.solverState().capacitorVoltages[0]), 0.01);
    EXPECT_TRUE(std::isfinite(board.circuit.solverState().outputs[probeIndex(board.circuit, k)]));
}

// Both circuits must be offered the same pair of targets: the one that gains the channel adds its
// probe, and the one that loses it has to drop its own.
TEST(ProbeRebuild, MovingAChannelRebuildsBothCircuits)
{
    Board first;
    Board second;
    const std::vector<LinkedCircuit*> board = {&first.circuit, &second.circuit};
    // Hands the pair to each circuit, whether or not it is targeted; skipping the untargeted one
    // would leave its old probe in place.
    const auto offer = [&](const ProbeTarget& channel0, const ProbeTarget& channel1) {
        for (LinkedCircuit* circuit : board)
            circuit->rebuildWithProbes(channel0, channel1);
    };

    offer(first.at("w"), ProbeTarget{});
    EXPECT_EQ(outputNames(first.circuit), (std::vector<std::string>{"@o", "out", "#probe0"}));
    // Node w has the same number on both boards, so a circuit that looked only at the number would
    // wrongly gain a probe here.
    EXPECT_EQ(outputNames(second.circuit), (std::vector<std::string>{"@o", "out"}));

    offer(second.at("k"), ProbeTarget{});
    EXPECT_EQ(outputNames(first.circuit), (std::vector<std::string>{"@o", "out"}));
    EXPECT_TRUE(first.circuit.probeNodes().empty());
    EXPECT_EQ(first.circuit.solverState().outputs.size(), 2u);
    EXPECT_EQ(outputNames(second.circuit), (std::vector<std::string>{"@o", "out", "#probe0"}));
    EXPECT_EQ(second.circuit.probeNodes(), std::vector<std::int32_t>{second.node("k")});
}

// Compares state, settings and links across a rebuild, then steps the circuit beside a copy that
// was never probed.
TEST(ProbeRebuild, TheCircuitGoesOnFromTheVeryStateItHad)
{
    Board board;
    board.circuit.setPoleTrapezoidal(true);
    board.circuit.setSampleRate(48000);
    // Differs from the 0.5 in the netlist, so a control that fell back to its default on the
    // rebuild would be noticed.
    ASSERT_TRUE(board.circuit.setControl("level", 0.3));
    board.circuit.setName("bd:tone");
    board.circuit.setQuietThreshold(2e-5);
    board.run(700);

    // Must be taken before the rebuild; it is the yardstick for the stepping at the end.
    Circuit unprobed = board.circuit.unlinkedCopy();
    const CircuitState state = board.circuit.saveState();
    const Structure structure = structureOf(board.circuit);
    // Copied rather than referenced, because the rebuild changes the netlist's output list.
    const std::vector<Output> ownOutputs = board.circuit.circuitTopology().netlist.outputs;
    const auto inputLinks = board.circuit.inputLinks();
    const auto outputLinks = board.circuit.outputLinks();
    const auto wakeNodes = board.circuit.wakeNodes();
    const auto controlIndex = LinkedCircuitParts::controlIndex(board.circuit);
    const std::uint32_t ticks = LinkedCircuitParts::ticks(board.circuit);

    board.circuit.rebuildWithProbes(board.at("a"), board.at("f"));
    const LinkedCircuit& rebuilt = board.circuit;

    EXPECT_EQ(rebuilt.solverState().capacitorVoltages, state.capacitorVoltages);
    EXPECT_EQ(rebuilt.solverState().capacitorCurrents, state.capacitorCurrents);
    EXPECT_EQ(rebuilt.solverState().portVoltages, state.portVoltages);
    EXPECT_EQ(rebuilt.solverState().inputs, state.inputs);
    // The last input applied also becomes the previous one. The run ends at n = 699, where 699 %
    // 200 = 99 selects 1.5; a previous input of zero would look like a jump of 1.5 at the next
    // step.
    EXPECT_EQ(rebuilt.solverState().previousInputs, state.inputs);
    EXPECT_EQ(rebuilt.circuitSettings().controlValues, std::vector<double>{0.3});
    EXPECT_EQ(rebuilt.circuitSettings().sampleRate, 48000);
    EXPECT_TRUE(rebuilt.circuitSettings().poleTrapezoidal);
    EXPECT_EQ(rebuilt.circuitTopology().name, "bd:tone");
    EXPECT_EQ(structureOf(rebuilt), structure); // the pole capacitor's rule included
    ASSERT_EQ(rebuilt.circuitTopology().netlist.outputs.size(), 4u);
    // The output links refer to outputs by index, so the circuit's own outputs must keep places 0
    // and 1, with the probes after them.
    for (std::size_t k = 0; k < 2; ++k)
    {
        EXPECT_EQ(rebuilt.circuitTopology().netlist.outputs[k].name, ownOutputs[k].name);
        EXPECT_EQ(rebuilt.circuitTopology().netlist.outputs[k].node, ownOutputs[k].node);
    }
    // The state is carried over, yet the circuit is marked dirty and starts outside the linear
    // mode.
    EXPECT_TRUE(rebuilt.circuitSettings().dirty);
    EXPECT_FALSE(LinkedCircuitParts::circuit(rebuilt).linearMode().active);

    // The linked part is untouched.
    EXPECT_EQ(LinkedCircuitParts::ticks(rebuilt), ticks);
    EXPECT_EQ(LinkedCircuitParts::quietThreshold(rebuilt), 2e-5);
    EXPECT_EQ(rebuilt.wakeNodes(), wakeNodes);
    EXPECT_EQ(LinkedCircuitParts::controlIndex(rebuilt), controlIndex);
    EXPECT_EQ(rebuilt.inputLinks().size(), inputLinks.size());
    EXPECT_EQ(rebuilt.outputLinks().size(), outputLinks.size());
    for (std::size_t k = 0; k < outputLinks.size(); ++k)
    {
        EXPECT_EQ(rebuilt.outputLinks()[k].output, outputLinks[k].output);
        EXPECT_EQ(rebuilt.outputLinks()[k].node, outputLinks[k].node);
    }

    // Stepped on, it follows the circuit that was never probed, within Newton's
    // tolerance: it starts from the capacitor state rather than the history ring.
    double worst = 0;
    for (int n = 0; n < 2000; ++n)
    {
        const double x = n % 300 < 150 ? 1.0 : -1.0;
        // Writes the input straight into both solver states and advances the bare circuits, so the
        // table, the links and sleep play no part in the difference.
        CircuitParts::of(board.bare()).state.inputs[0] = x;
        CircuitParts::of(unprobed).state.inputs[0] = x;
        board.bare().advance();
        unprobed.advance();
        // Only the two own outputs are compared; the unprobed copy has no others.
        for (std::size_t k = 0; k < 2; ++k)
            worst =
                std::max(worst, std::fabs(board.circuit.solverState().outputs[k] - unprobed.solverState().outputs[k]));
    }
    EXPECT_LT(worst, 1e-5);
}

// A circuit given switches of its own (a tool's or a test's, not the process's)
// keeps them, and its Newton tolerance, when a probe rebuilds it.
TEST(ProbeRebuild, TheCircuitKeepsTheSwitchesItWasGiven)
{
    Board board;
    vo808::EngineSwitches switches;
    switches.solver.noLinear = true;
    switches.solver.chordLimit = 0.37;
    switches.solver.plainPortLimit = 2;
    switches.newtonTolerance = 3e-7;
    board.circuit.useSwitches(switches);
    board.run(100);

    board.circuit.rebuildWithProbes(board.at("a"), ProbeTarget{});
    // Without a rebuild the switches would be kept trivially, so the test stops here if the probe
    // was not added.
    ASSERT_EQ(board.circuit.probeNodes(), std::vector<std::int32_t>{board.node("a")});
    EXPECT_TRUE(board.bare().solverOptions().noLinear);
    EXPECT_EQ(board.bare().solverOptions().chordLimit, 0.37);
    EXPECT_EQ(board.bare().solverOptions().plainPortLimit, 2);
    // The tolerance is given beside the solver switches but ends up in the solver state, so it
    // needs a check of its own.
    EXPECT_EQ(board.circuit.solverState().tolerance, 3e-7);
}

// Repeated rebuilds must not pile up expanded elements or leave old probes behind.
TEST(ProbeRebuild, TenRebuildsChangeNothingButTheProbeOutputs)
{
    Board board;
    const Structure structure = structureOf(board.circuit);
    const auto count = [&](const std::vector<std::string>& names, const std::string& name) {
        return std::count(names.begin(), names.end(), name);
    };
    std::vector<std::string> elementNames;
    for (const Element& element : board.circuit.circuitTopology().netlist.elements)
        elementNames.push_back(element.name);
    // The loop only compares with the starting structure, so the start itself is checked first:
    // each generated resistor, the tie on node f and the internal diode node must be there exactly
    // once.
    ASSERT_EQ(count(elementNames, "rd1_rs"), 1);
    ASSERT_EQ(count(elementNames, "rd2_rs"), 1);
    ASSERT_EQ(count(elementNames, "cf_float"), 1);
    ASSERT_EQ(count(board.circuit.circuitTopology().netlist.nodes, "d1#a"), 1);

    const ProbeTarget none;
    // Each entry gives a list different from the one before it, so all ten calls rebuild. They
    // cover no probe, one node on both channels, swapped nodes and the internal nodes d1#a and
    // x1#a. The targets stay usable throughout because the circuit keeps its address and its node
    // numbering.
    const std::vector<std::pair<ProbeTarget, ProbeTarget>> sequence = {
        {board.at("a"), none},         {board.at("a"), board.at("k")}, {none, none},
        {none, board.at("d1#a")},      {board.at("f"), board.at("f")}, {board.at("k"), board.at("a")},
        {none, board.at("o")},         {board.at("w"), none},          {board.at("x1#a"), board.at("m")},
        {board.at("a"), board.at("k")}};
    for (std::size_t r = 0; r < sequence.size(); ++r)
    {
        SCOPED_TRACE(r);
        board.run(30);
        const auto& [channel0, channel1] = sequence[r];
        board.circuit.rebuildWithProbes(channel0, channel1);
        EXPECT_EQ(structureOf(board.circuit), structure);
        std::vector<std::string> expected = {"@o", "out"};
        // An entry with one target expects "#probe0" alone, whichever channel it sits on; {f, f}
        // expects two probes.
        for (std::size_t j = 0; j < board.circuit.probeNodes().size(); ++j)
            expected.push_back("#probe" + std::to_string(j));
        EXPECT_EQ(outputNames(board.circuit), expected);
        EXPECT_EQ(board.circuit.solverState().outputs.size(), expected.size());
    }
    board.run(30);
    for (const double value : board.circuit.solverState().outputs)
        EXPECT_TRUE(std::isfinite(value));
}

// A rebuild that throws must leave the old probe, the step count and the capacitor state in place,
// so nothing may be replaced before the new circuit has loaded.
TEST(ProbeRebuild, AFailedRebuildLeavesTheCircuitAsItWas)
{
    Board board;
    board.circuit.rebuildWithProbes(board.at("a"), ProbeTarget{});
    board.run(40);
    const std::vector<double> capacitors = board.circuit.saveState().capacitorVoltages;

    // A node number past the end of the node list, aimed at this very circuit so that it is not
    // simply ignored.
    const ProbeTarget nowhere{&board.circuit,
                              static_cast<std::int32_t>(board.circuit.circuitTopology().netlist.nodes.size() + 5)};
    EXPECT_THROW(board.circuit.rebuildWithProbes(nowhere, ProbeTarget{}), std::runtime_error);
    EXPECT_EQ(outputNames(board.circuit), (std::vector<std::string>{"@o", "out", "#probe0"}));
    EXPECT_EQ(board.circuit.probeNodes(), std::vector<std::int32_t>{board.node("a")});
    EXPECT_EQ(board.bare().solverCounters().stepCount, 40u);
    EXPECT_EQ(board.circuit.solverState().capacitorVoltages, capacitors);
    // One more step shows that the circuit still runs after the exception, counting on from 40.
    board.run(1);
    EXPECT_EQ(board.bare().solverCounters().stepCount, 41u);
}

// A probe list the netlist does not hold (a circuit loaded again without its list
// emptied) must not cost the circuit its own outputs.
TEST(ProbeRebuild, OnlyProbeOutputsAreEverTakenAway)
{
    Board board;
    // Sets the list directly, without the matching outputs. Removing as many outputs as the list
    // is long would take 2 from 2 and leave the circuit with none.
    LinkedCircuitParts::probeNodes(board.circuit) = {board.node("a"), board.node("k")};
    board.circuit.rebuildWithProbes(ProbeTarget{}, ProbeTarget{});
    EXPECT_EQ(outputNames(board.circuit), (std::vector<std::string>{"@o", "out"}));
    EXPECT_TRUE(board.circuit.probeNodes().empty());
}

} // namespace
