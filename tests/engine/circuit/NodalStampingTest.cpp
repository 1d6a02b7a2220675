/*
 * Loads small circuits from netlist text, stamps them and compares the resulting matrix entries
 * with values worked out by hand. Loading fixes the topology; stamping then fills the nodal
 * matrices from the current controls and sample rate, and builds discretisation record 0. The
 * remaining records get a step size but wait for a separate discretise call. CircuitParts gives
 * the later tests writable access to internal state, so they can plant a solver condition and
 * watch how a restamp treats it. Many checks use exact equality, so expected sums are added up
 * term by term.
 */
#include "tests/support/AllocationCounter.h"
#include "tests/support/CircuitTestSupport.h"

#include "engine/circuit/Circuit.h"
#include "engine/circuit/CircuitParts.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace vo808::circuit;
using testkit::at;
using testkit::conductanceAt;
using testkit::loadText;
using testkit::runtimeErrorOf;

// Compared in full with the thrown text, so a change to the wording of the solver's message must
// be repeated here.
const char* const singular = "the circuit's matrix is singular (a floating node or a loop of sources?)";

// Stamps with the controls and sample rate that loading leaves behind. Tests that need other
// settings load the circuit themselves, since these must be set before the stamp they are meant to
// affect.
Circuit stamped(const std::string& text)
{
    Circuit circuit = loadText(text);
    circuit.stamp();
    return circuit;
}

// A switch closes at a control value of 0.5 or more, and a leading "!" swaps the two states.
// Without resistances on the card it is 0.1 ohm closed and 1e9 ohm open; with them, the closed
// value comes first, so "22k 100k" gives 22k at control 1.
TEST(Stamping, SwitchResistances)
{
    struct Case
    {
        const char* card;
        double control;
        double ohms;
    };
    for (const Case c :
         {Case{"S1 a 0 sw", 0.5, 0.1}, Case{"S1 a 0 sw", 0.49, 1e9}, Case{"S1 a 0 !sw", 0.5, 1e9},
          Case{"S1 a 0 !sw", 0.2, 0.1}, Case{"S1 a 0 sw 22k 100k", 1, 22e3}, Case{"S1 a 0 sw 22k 100k", 0, 100e3}})
    {
        Circuit circuit = loadText(std::string("R1 a 0 1k\n") + c.card + "\n");
        circuit.setControlValue(0, c.control);
        circuit.stamp();
        // Resistor, switch and leak are added one at a time because the comparison is exact:
        // floating-point sums can differ in the last bit when the terms are grouped or ordered
        // differently.
        double expected = 1 / 1000.0;
        expected += 1 / c.ohms;
        expected += 1e-9;
        EXPECT_EQ(conductanceAt(circuit, "a", "a"), expected) << c.card << " at " << c.control;
    }
}

TEST(Stamping, PotentiometerPositionAndTaper)
{
    // Ends a and b, wiper w; each node also has a 1 ohm resistor to ground so the
    // part conductances can be read off the off-diagonal entries.
    struct Case
    {
        const char* taper;
        double control;
        double wiperToB; // ohms between the wiper and b
        double aToWiper;
    };
    for (const Case c : {Case{"", 0, 0.1, 10e3}, Case{"", 1, 10e3, 0.1}, Case{"", -0.3, 0.1, 10e3},
                         Case{"", 1.7, 10e3, 0.1}, Case{"", 0.25, 2500, 7500}, Case{"a0.15", 0.25, 750, 9250},
                         Case{"a0.15", 0.5, 1500, 8500}, Case{"a0.15", 0.75, 5750, 4250}})
    {
        Circuit circuit = loadText(std::string("R1 a 0 1\nR2 w 0 1\nR3 b 0 1\nP1 a w b 10k level ") + c.taper + "\n");
        circuit.setControlValue(0, c.control);
        circuit.stamp();
        // An off-diagonal entry is minus the conductance joining two nodes, so its negated inverse
        // is the resistance. The resistors to ground and the leak touch the diagonal alone and do
        // not disturb this reading.
        EXPECT_NEAR(-1 / conductanceAt(circuit, "w", "b"), c.wiperToB, 1e-9) << c.taper << " " << c.control;
        EXPECT_NEAR(-1 / conductanceAt(circuit, "a", "w"), c.aToWiper, 1e-9) << c.taper << " " << c.control;
    }

    // A rheostat (first node on the wiper) stamps only the wiper-to-end part.
    Circuit rheostat = loadText("R1 w 0 1k\nP1 w w b 10k level\nR2 b 0 1k\n");
    rheostat.setControlValue(0, 0.3);
    rheostat.stamp();
    EXPECT_EQ(conductanceAt(rheostat, "w", "b"), -1 / (10e3 * 0.3));
    // The wiper's diagonal collects R1, the 3000 ohm part and the leak. The part from the first
    // end to the wiper has both ends on w and must add nothing.
    double diagonal = 1 / 1000.0;
    diagonal += 1 / (10e3 * 0.3);
    diagonal += 1e-9;
    EXPECT_EQ(conductanceAt(rheostat, "w", "w"), diagonal);
}

// One circuit holds each kind of source so that their columns and branch rows can be checked
// against each other. Fixed sources take the first input columns in card order; named inputs
// follow, and sources naming the same input share a column. With two fixed sources, x therefore
// lands in column 2.
TEST(Stamping, SourcesBranchesAndIncidences)
{
    const Circuit circuit = stamped(".model dm D\n"
                                    "I1 a 0 2m\n"      // fixed column 0
                                    "V1 b 0 input x\n" // column F + 0
                                    "V2 a b 5\n"       // fixed column 1
                                    "I2 0 b input x\n" // shares column F + 0
                                    "R1 a 0 1k\nR2 b 0 1k\nC1 a b 1n\n"
                                    "E1 c 0 a b 3\nR3 c 0 1k\n"
                                    "X1 c d d opamp\nR4 d 0 1k\n"
                                    "D1 a c dm\n");
    const Netlist& netlist = circuit.circuitTopology().netlist;
    // Ground has no row or column, so a matrix index is the node number less one.
    const int a = netlist.findNode("a") - 1, b = netlist.findNode("b") - 1, c = netlist.findNode("c") - 1,
              d = netlist.findNode("d") - 1;
    const int nodes = 4;
    ASSERT_EQ(circuit.circuitTopology().unknownCount, nodes + 4); // V1, V2, E1, X1
    ASSERT_EQ(circuit.circuitTopology().fixedSourceCount, 2);
    ASSERT_EQ(circuit.circuitTopology().inputCount, 3);
    const int n = circuit.circuitTopology().unknownCount;
    const int u = circuit.circuitTopology().inputCount;
    // Branch currents follow the four node voltages in card order, which puts V1 at index 4 and X1
    // at index 7.
    const int v1 = nodes, v2 = nodes + 1, e1 = nodes + 2, x1 = nodes + 3;

    // Current sources: -1 at the first node, +1 at the second.
    EXPECT_EQ(at(circuit.nodalMatrices().inputIncidence, u, a, 0), -1);
    // I2 starts at ground, so its -1 has no row to go to and just the +1 at b remains.
    EXPECT_EQ(at(circuit.nodalMatrices().inputIncidence, u, b, 2), 1); // I2 in x's column
    // Voltage sources: 1 in the branch row, the branch current in the node rows.
    EXPECT_EQ(at(circuit.nodalMatrices().inputIncidence, u, v1, 2), 1);
    EXPECT_EQ(at(circuit.nodalMatrices().inputIncidence, u, v2, 1), 1);
    EXPECT_EQ(at(circuit.nodalMatrices().conductance, n, b, v1), 1);
    EXPECT_EQ(at(circuit.nodalMatrices().conductance, n, v1, b), 1);
    EXPECT_EQ(at(circuit.nodalMatrices().conductance, n, a, v2), 1);
    EXPECT_EQ(at(circuit.nodalMatrices().conductance, n, b, v2), -1);
    EXPECT_EQ(at(circuit.nodalMatrices().conductance, n, v2, b), -1);
    // E: output pair like V, then -g and +g on the control pair.
    EXPECT_EQ(at(circuit.nodalMatrices().conductance, n, c, e1), 1);
    EXPECT_EQ(at(circuit.nodalMatrices().conductance, n, e1, c), 1);
    // Together the entries of this row state v(c) - 3 * v(a) + 3 * v(b) = 0, which is the gain of
    // 3 on the E1 card.
    EXPECT_EQ(at(circuit.nodalMatrices().conductance, n, e1, a), -3);
    EXPECT_EQ(at(circuit.nodalMatrices().conductance, n, e1, b), 3);
    // X: the output current leaves d; the branch row says v(c) = v(d).
    EXPECT_EQ(at(circuit.nodalMatrices().conductance, n, d, x1), 1);
    EXPECT_EQ(at(circuit.nodalMatrices().conductance, n, x1, c), 1);
    EXPECT_EQ(at(circuit.nodalMatrices().conductance, n, x1, d), -1);
    EXPECT_EQ(at(circuit.nodalMatrices().conductance, n, x1, x1), 0); // branch rows get no leak
    // The op-amp input at c draws no current, so the branch current must not appear in that node's
    // row.
    EXPECT_EQ(at(circuit.nodalMatrices().conductance, n, c, x1), 0);
    // Capacitor and port incidence.
    EXPECT_EQ(at(circuit.nodalMatrices().capacitorIncidence, 1, a, 0), 1);
    EXPECT_EQ(at(circuit.nodalMatrices().capacitorIncidence, 1, b, 0), -1);
    // The port signs are the reverse of the capacitor's: -1 at the diode's first node and +1 at
    // its second. Code that combines the two matrices has to allow for this.
    EXPECT_EQ(at(circuit.nodalMatrices().portIncidence, 1, a, 0), -1);
    EXPECT_EQ(at(circuit.nodalMatrices().portIncidence, 1, c, 0), 1);
    // The diode adds nothing to the conductance.
    EXPECT_EQ(at(circuit.nodalMatrices().conductance, n, a, c), 0);
    EXPECT_FALSE(circuit.circuitSettings().dirty);
    EXPECT_TRUE(circuit.discretisation(0).ready);
}

// Diodes and transistors act through the ports, and a current source through the input columns, so
// none of them may leave a conductance behind.
TEST(Stamping, DevicesAloneLeaveOnlyTheLeak)
{
    const Circuit circuit = stamped(".model dm D\n.model n1 NPN\nI1 0 a 1m\nD1 a 0 dm\nQ1 a b 0 n1\n");
    // Nodes a, b; their ground ties are capacitors, so the conductance is the leak alone.
    ASSERT_EQ(circuit.circuitTopology().unknownCount, 2);
    EXPECT_EQ(circuit.nodalMatrices().conductance, (std::vector<double>{1e-9, 0, 0, 1e-9}));
}

// Stamping must cope with matrices of size zero and still mark record 0 as ready, instead of
// reporting a singular circuit.
TEST(Stamping, GroundOnlyCircuitGetsNoLeak)
{
    // Only ground: no unknowns, nothing to factorise, every row empty.
    Circuit circuit = loadText(".output y 0\n");
    circuit.stamp();
    EXPECT_EQ(circuit.circuitTopology().unknownCount, 0);
    EXPECT_TRUE(circuit.nodalMatrices().conductance.empty());
    EXPECT_TRUE(circuit.discretisation(0).ready);
    EXPECT_EQ(circuit.discretisation(0).outputFromInput.size(), 0u);
    EXPECT_EQ(circuit.discretisation(0).updateMatrix.size(), 0u);
}

// The eight records form two sets of four, indexed as 4 * set + depth. Each depth divides the step
// above it by four, so at 96 kHz depth 1 steps by 1/384000 s. Both sets share the same steps, and
// a step is filled in even for a record that is not yet built.
TEST(Stamping, StepSizesForEveryDepth)
{
    Circuit circuit = loadText("R1 a 0 1k\nC1 a 0 1n\n");
    circuit.setSampleRate(96000);
    circuit.stamp();
    const double t = 1.0 / 96000;
    const double steps[4] = {t, t * 0.25, t * 0.25 * 0.25, t * 0.25 * 0.25 * 0.25};
    for (int set = 0; set < 2; ++set)
        for (int depth = 0; depth < 4; ++depth)
        {
            const Discretisation& record = circuit.discretisation(static_cast<std::size_t>(4 * set + depth));
            EXPECT_EQ(record.step, steps[depth]);
            EXPECT_EQ(record.ready, set == 0 && depth == 0);
        }
}

// A restamp leaves linear mode and drops the solver's ring, but keeps the backoff of 64 and sets
// the retry countdown to 1, whatever the planted state was.
TEST(Stamping, RestampInLinearModeKeepsTheBackoff)
{
    Circuit circuit = loadText(".model dm D\nR1 a 0 1k\nD1 a 0 dm\nC1 a 0 1n\n");
    circuit.stamp();
    CircuitParts::of(circuit).linear.active = true;
    CircuitParts::of(circuit).linear.backoff = 64;
    CircuitParts::of(circuit).linear.steps = 3;
    CircuitParts::of(circuit).linear.ports = {0.1};
    circuit.setControlValue(0, 1); // no control: stays clean
    circuit.setSampleRate(44100);
    circuit.stamp();
    EXPECT_FALSE(circuit.linearMode().active);
    EXPECT_EQ(circuit.linearMode().backoff, 64);
    EXPECT_EQ(circuit.linearMode().retryCountdown, 1);
    EXPECT_FALSE(circuit.solverState().ringValid);
}

// The ring holds the capacitor state in a form tied to the old step size. A restamp has to turn it
// into plain voltages and currents before the scale changes, or the capacitors would resume from
// wrong values.
TEST(Stamping, RestampRefreshesAStaleCapacitorState)
{
    Circuit circuit = loadText("R1 a 0 1k\nC1 a 0 1n\n");
    circuit.stamp();
    // Records lie ringStride values apart, so this index is the first value of record 1. With
    // record 0 set to 2 as the previous one, the expected voltage is (6 + 2) times the scale.
    CircuitParts::of(circuit).state.ring[static_cast<std::size_t>(CircuitParts::of(circuit).state.ringStride)] =
        6; // record 1 becomes current
    CircuitParts::of(circuit).state.ringCurrent = 1;
    CircuitParts::of(circuit).state.ringNext = 2;
    CircuitParts::of(circuit).state.ringPrevious = 0;
    CircuitParts::of(circuit).state.ring[0] = 2;
    CircuitParts::of(circuit).state.capacitorStateStale = true;
    CircuitParts::of(circuit).state.ringValid = true;
    // Read before the sample rate changes, because the restamp rebuilds record 0 with a new scale.
    const double scale = circuit.discretisation(0).voltageScale[0];
    circuit.setSampleRate(48000);
    circuit.stamp();
    EXPECT_FALSE(circuit.solverState().capacitorStateStale);
    EXPECT_FALSE(circuit.solverState().ringValid);
    EXPECT_EQ(circuit.solverState().capacitorVoltages[0], (6.0 + 2.0) * scale); // with the old record's scale
    EXPECT_EQ(circuit.solverState().capacitorCurrents[0], 2.0);
}

// Parallel or looped voltage sources give branch rows that are multiples of each other, and a
// source from ground to ground gives an empty row. The leak cannot help, as it reaches node rows
// alone.
TEST(Stamping, SingularCircuitsAreReported)
{
    for (const char* text : {"V1 a 0 5\nV2 a 0 3\n",            // two sources in parallel
                             "V1 a b 1\nV2 b a 2\nR1 a b 1k\n", // a floating loop of sources
                             "V1 0 0 1\nR1 a 0 1k\n"})          // a source across ground
    {
        Circuit circuit = loadText(text);
        EXPECT_EQ(runtimeErrorOf([&] { circuit.stamp(); }), singular) << text;
        EXPECT_TRUE(circuit.circuitSettings().dirty);
        EXPECT_FALSE(circuit.discretisation(0).ready);
        // A failed stamp leaves the circuit dirty and record 0 not ready, so a second attempt must
        // report the same error and not pass on half-built matrices.
        EXPECT_EQ(runtimeErrorOf([&] { circuit.stamp(); }), singular) << text;
        EXPECT_TRUE(circuit.circuitSettings().dirty);
    }

    // A node tied to nothing is held by the leak.
    Circuit lonely = loadText("R1 a 0 1k\nR2 b b 1k\n");
    EXPECT_EQ(runtimeErrorOf([&] { lonely.stamp(); }), "");
}

// Covers a circuit with many part types while controls and sample rate change, as they may during
// playback.
TEST(Stamping, RestampingAllocatesNothing)
{
    Circuit circuit = loadText(".model dm D(RS=10)\n"
                               "V1 in 0 input x\nV2 vcc 0 9\nR1 in a 10k\nC1 a 0 100n\nC2 a b 10n\n"
                               "X1 a b o opamp 1meg 1e5 8 0.5\nR2 o b 47k\nD1 o c dm\nR3 c 0 10k\n"
                               "P1 vcc w 0 100k level\nS1 w o sw\n.output y o\n");
    circuit.stamp();
    // Every record is built once before counting starts. The flag is true for indices 4 and up,
    // the second set.
    for (std::size_t i = 1; i < CircuitParts::of(circuit).discretisations.size(); ++i)
        circuit.discretise(CircuitParts::of(circuit).discretisations[i], i >= 4);

    testkit::startCountingAllocations();
    for (int round = 0; round < 3; ++round)
    {
        circuit.setControlValue(0, 0.1 * round);
        circuit.setControlValue(1, round % 2);
        circuit.setSampleRate(96000 + round);
        circuit.stamp();
        for (std::size_t i = 1; i < CircuitParts::of(circuit).discretisations.size(); ++i)
            circuit.discretise(CircuitParts::of(circuit).discretisations[i], i >= 4);
    }
    // Counting stops before the comparison is made, so allocations by the test framework stay out
    // of the total.
    EXPECT_EQ(testkit::stopCountingAllocations(), 0);

    // The first build of a lazy record after loading allocates nothing either.
    Circuit fresh = loadText(".model dm D\nR1 a 0 1k\nC1 a 0 1n\nD1 a 0 dm\n.output y a\n");
    fresh.stamp();
    testkit::startCountingAllocations();
    // Index 6 is depth 2 of the second set, hence the true flag. Stamping has built record 0
    // alone, so the storage for this one must already exist by now.
    fresh.discretise(CircuitParts::of(fresh).discretisations[6], true);
    EXPECT_EQ(testkit::stopCountingAllocations(), 0);
}

} // namespace
