/*
 * Loads small netlists into a Circuit and compares the assembled result, mostly exactly, with
 * values worked out by hand. Text goes through the parser to a Netlist, and load copies that and
 * adds what the solver needs: inner nodes, series resistors, pole capacitors and ground ties. From
 * the extended netlist come the devices, their ports and the sizes of the solver's arrays, which
 * the tests read back through the circuit's accessors. Later tests cover repeated and refused
 * loads, including that a refused one leaves the previous circuit in place. NodeGroups, which
 * joins nodes into groups, is also tested by itself.
 */
#include "tests/support/CircuitTestSupport.h"

#include "engine/circuit/Circuit.h"
#include "engine/circuit/CircuitParts.h"
#include "engine/circuit/NodeGroups.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace {

using namespace vo808::circuit;
using testkit::elementIndex;
using testkit::loadText;
using testkit::runtimeErrorOf;

// The reference points into the circuit's own netlist, so it is good only while that circuit lives
// and is not loaded again.
const Element& elementNamed(const Circuit& circuit, const std::string& name)
{
    const int index = elementIndex(circuit, name);
    // A missing name gives a negative index; throwing here ends the test with the name instead of
    // turning -1 into a huge unsigned index.
    if (index < 0)
        throw std::logic_error("no element " + name);
    return circuit.circuitTopology().netlist.elements[static_cast<std::size_t>(index)];
}

// Ties are recognised by name alone, so a test netlist must not use names ending in _float for its
// own elements.
int countFloatTies(const Circuit& circuit)
{
    int count = 0;
    for (const Element& element : circuit.circuitTopology().netlist.elements)
        if (element.name.size() > 6 && element.name.compare(element.name.size() - 6, 6, "_float") == 0)
            ++count;
    return count;
}

// The usual critical voltage of a junction, where Newton steps start to be limited. With vt =
// 0.025 and is = 1e-14 the logarithm is about 28.2, which gives roughly 0.705 V. The order of
// operations matters, since the tests compare the result exactly with the stored limit.
double criticalVoltage(double vt, double is)
{
    return vt * std::log(vt / (is * std::sqrt(2.0)));
}

// With RS given, D52 no longer touches q: the resistor runs from q to the inner node and the diode
// from there to ground. The port must follow the moved diode, or the solver would see the voltage
// across both.
TEST(CircuitAssembly, DiodeSeriesResistanceGetsAnInternalNode)
{
    const Circuit circuit = loadText(".model 1S2473 D(IS=2.52n N=1.752 RS=0.568)\n"
                                     "R1 q 0 10k\n"
                                     "D52 q 0 1S2473\n");
    const Netlist& netlist = circuit.circuitTopology().netlist;
    // Names are stored in lower case, so D52 in the text gives d52 here, and the inner node is
    // appended after those from the text.
    ASSERT_EQ(netlist.nodes.back(), "d52#a");
    const int inner = static_cast<int>(netlist.nodes.size()) - 1;

    // No tie is needed because R1 holds q to ground and the series resistor brings the inner node
    // into the same group.
    ASSERT_EQ(netlist.elements.size(), 3u); // R1, D52, then the series resistor; no tie
    const Element& resistor = netlist.elements[2];
    EXPECT_EQ(resistor.type, 'R');
    EXPECT_EQ(resistor.name, "rd52_rs");
    EXPECT_EQ(resistor.value, 0.568);
    EXPECT_EQ(resistor.nodes, (std::vector<std::int32_t>{netlist.findNode("q"), inner}));
    EXPECT_EQ(elementNamed(circuit, "d52").nodes, (std::vector<std::int32_t>{inner, 0}));

    ASSERT_EQ(circuit.circuitTopology().portCount, 1);
    EXPECT_EQ(circuit.circuitTopology().portPlus[0], inner);
    EXPECT_EQ(circuit.circuitTopology().portMinus[0], 0);
    // The emission coefficient scales the thermal voltage, and the limit below uses the scaled
    // value too. This comparison allows a few units of rounding; the next one is exact.
    EXPECT_DOUBLE_EQ(circuit.circuitTopology().portVt[0], 1.752 * thermalVoltage);
    EXPECT_EQ(circuit.circuitTopology().portLimit[0], criticalVoltage(1.752 * thermalVoltage, 2.52e-9));
    ASSERT_EQ(circuit.circuitTopology().diodes.size(), 1u);
    EXPECT_EQ(circuit.circuitTopology().diodes[0].is, 2.52e-9);
    EXPECT_EQ(circuit.circuitTopology().diodes[0].invNVt, 1.0 / (1.752 * thermalVoltage));
    EXPECT_EQ(circuit.circuitTopology().portLimitKinds[0], Junction);
}

// The same rs parameter has two outcomes: the OTA gets an inner node and a resistor at its first
// terminal, while the comparator gets neither.
TEST(CircuitAssembly, OtaSeriesResistanceAndComparatorWithout)
{
    const Circuit circuit = loadText("R1 pin1 0 1k\nR2 nb8 0 1k\nR3 ota_p 0 1k\nR4 ota_n 0 1k\nR5 ota6 0 1k\n"
                                     "B22 pin1 nb8 ota_p ota_n ota6 ota rs=450\n"
                                     "B7 ota_p ota_n ota6 0 comparator rs=100\n");
    const Netlist& netlist = circuit.circuitTopology().netlist;
    // findNode gives -1 for an unknown name and 0 for ground, so a real inner node has to be above
    // 0.
    const int inner = netlist.findNode("b22#a");
    ASSERT_GT(inner, 0);
    EXPECT_EQ(netlist.findNode("b7#a"), -1);
    const Element& resistor = elementNamed(circuit, "rb22_rs");
    EXPECT_EQ(resistor.value, 450);
    EXPECT_EQ(resistor.nodes, (std::vector<std::int32_t>{netlist.findNode("pin1"), inner}));
    EXPECT_EQ(elementIndex(circuit, "rb7_rs"), -1);

    // OTA: (b22#a, nb8) junction, (ota_p, ota_n) and (ota6, ground) free.
    ASSERT_EQ(circuit.circuitTopology().portCount, 6);
    // Ports are numbered device by device in netlist order: B22 takes 0 to 2 and B7 takes 3 to 5.
    EXPECT_EQ(circuit.circuitTopology().portPlus[0], inner);
    EXPECT_EQ(circuit.circuitTopology().portMinus[0], netlist.findNode("nb8"));
    EXPECT_EQ(circuit.circuitTopology().portPlus[2], netlist.findNode("ota6"));
    EXPECT_EQ(circuit.circuitTopology().portMinus[2], 0);
    EXPECT_EQ(circuit.circuitTopology().portVt[0], thermalVoltage);
    EXPECT_EQ(circuit.circuitTopology().portLimit[0], criticalVoltage(thermalVoltage, 5e-16));
    // portVt doubles as a marker for ports without a junction: 0 for a free port, -1 for KeepSign,
    // and -2 for the clamps in the op-amp test further down.
    EXPECT_EQ(circuit.circuitTopology().portVt[1], 0);
    EXPECT_EQ(circuit.circuitTopology().portVt[2], 0);
    // Comparator: (in+, ground), (in-, ground), (out, ref) with the last KeepSign.
    EXPECT_EQ(circuit.circuitTopology().portPlus[3], netlist.findNode("ota_p"));
    EXPECT_EQ(circuit.circuitTopology().portMinus[3], 0);
    EXPECT_EQ(circuit.circuitTopology().portPlus[5], netlist.findNode("ota6"));
    EXPECT_EQ(circuit.circuitTopology().portMinus[5], 0);
    EXPECT_EQ(circuit.circuitTopology().portVt[5], -1);
    EXPECT_EQ(circuit.circuitTopology().portLimitKinds,
              (std::vector<std::uint8_t>{Junction, Free, Free, Free, Free, KeepSign}));
    // These lists are the inverse of portLimitKinds: the port numbers of one kind in ascending
    // order. Both forms have to agree.
    EXPECT_EQ(circuit.circuitTopology().portsByLimitKind[Free], (std::vector<std::int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(circuit.circuitTopology().portsByLimitKind[KeepSign], (std::vector<std::int32_t>{5}));
    EXPECT_EQ(circuit.circuitTopology().portsByLimitKind[Junction], (std::vector<std::int32_t>{0}));
    // These are device numbers, not port numbers: the OTA and the comparator are neither diodes
    // nor bipolar transistors, which have arrays of their own.
    EXPECT_EQ(circuit.circuitTopology().otherDevices, (std::vector<std::int32_t>{0, 1}));
}

// Current sources and diodes do not hold a node to ground, whereas resistors, capacitors and
// voltage sources do. So a floats alone and b, c, d float together through R1 and R2, while e, f
// and g are grounded through C1, V1 and R3. That makes two ties, not four.
TEST(CircuitAssembly, FloatingGroupsGetOneGroundTieEach)
{
    const Circuit circuit = loadText(".model dm D\n"
                                     "I1 0 a 1m\n"
                                     "D1 a 0 dm\n"
                                     "R1 b c 1k\nR2 c d 1k\n"
                                     "D2 b 0 dm\nD3 d 0 dm\n"
                                     "C1 e 0 1n\nV1 f 0 1\nR3 f g 1k\nC2 g 0 1n\n");
    const Netlist& netlist = circuit.circuitTopology().netlist;
    EXPECT_EQ(countFloatTies(circuit), 2);
    const Element& tieA = elementNamed(circuit, "ca_float");
    EXPECT_EQ(tieA.type, 'C');
    // The tie is a capacitor of 10 pF, so it carries no steady current.
    EXPECT_EQ(tieA.value, 1e-11);
    EXPECT_EQ(tieA.nodes, (std::vector<std::int32_t>{netlist.findNode("a"), 0}));
    const Element& tieB = elementNamed(circuit, "cb_float"); // lowest node of b, c, d
    EXPECT_EQ(tieB.nodes, (std::vector<std::int32_t>{netlist.findNode("b"), 0}));
    // Ties come last, and are integrated by backward Euler.
    EXPECT_EQ(netlist.elements[netlist.elements.size() - 2].name, "ca_float");
    EXPECT_EQ(netlist.elements.back().name, "cb_float");
    EXPECT_EQ(circuit.circuitSettings().capacitorBackwardEuler.back(), 1);
    // C1 and C2 from the text plus the two ties: a tie counts as an ordinary capacitor and takes a
    // place in the capacitor arrays.
    EXPECT_EQ(circuit.circuitTopology().capacitorCount, 4);
}

// i1, i2 and m are connected to nothing but source or amplifier inputs, and o2 to one source
// output, yet none of them may receive a tie. The op-amp has no bandwidth here, so no pole
// capacitor appears either.
TEST(CircuitAssembly, ControlledSourcesAndIdealOpAmpsTieToGround)
{
    const Circuit circuit = loadText("E1 o1 o2 i1 i2 2\nX1 p m out opamp\nR1 o1 p 1k\n");
    EXPECT_EQ(countFloatTies(circuit), 0);
    // Unknowns: seven nodes plus one branch each for E1 and X1.
    EXPECT_EQ(circuit.circuitTopology().unknownCount, 9);
}

TEST(CircuitAssembly, GroundTieNamesAreSanitised)
{
    // Built by hand to choose the node names freely. Ground is node 0, so the two added nodes
    // become 1 and 2, the numbers used by the diode.
    Netlist netlist;
    netlist.addNode("x24a#a");
    netlist.addNode("n.1-b");
    Element diode;
    diode.type = 'D';
    diode.name = "d1";
    diode.nodes = {1, 2};
    diode.model = "dm";
    netlist.elements.push_back(diode);
    // A default Model has to pass as a diode model, since loading checks that the kind fits the
    // letter D.
    netlist.models["dm"] = Model{};
    Circuit circuit;
    circuit.load(netlist);
    // The diode does not join its two nodes, so each gets its own tie. The characters #, . and -
    // each turn into an underscore in the tie's name.
    EXPECT_GE(elementIndex(circuit, "cx24a_a_float"), 0);
    EXPECT_GE(elementIndex(circuit, "cn_1_b_float"), 0);
}

TEST(CircuitAssembly, FixedSourcesComeBeforeDeclaredInputs)
{
    const Circuit circuit = loadText("VB1 b1 0 15\nV5 v5 0 5\nVMONO mono 0 input mono\nVACC acc 0 input acc\n"
                                     "R1 b1 0 1k\nR2 v5 0 1k\nR3 mono 0 1k\nR4 acc 0 1k\n");
    EXPECT_EQ(circuit.circuitTopology().fixedSourceCount, 2);
    EXPECT_EQ(circuit.circuitTopology().inputCount, 4);
    // The fixed values 15 and 5 fill the first two places; the declared inputs follow and start at
    // 0 until they are set.
    EXPECT_EQ(circuit.solverState().inputs, (std::vector<double>{15, 5, 0, 0}));
    // The past inputs and the interpolation points start equal to the present ones, so the fixed
    // supplies do not look like a jump from zero in the first step.
    EXPECT_EQ(circuit.solverState().previousInputs, circuit.solverState().inputs);
    EXPECT_EQ(circuit.solverScratch().quarterStart, circuit.solverState().inputs);
    EXPECT_EQ(circuit.solverScratch().quarterEnd, circuit.solverState().inputs);
    // Each of the four substep depths has its own pair of input vectors, and they need the same
    // starting values.
    for (int d = 0; d < 4; ++d)
    {
        EXPECT_EQ(circuit.solverScratch().substepStart[static_cast<std::size_t>(d)], circuit.solverState().inputs);
        EXPECT_EQ(circuit.solverScratch().substepEnd[static_cast<std::size_t>(d)], circuit.solverState().inputs);
    }
    // Four inputs but two entries: fixed sources are left out of the operand. With no capacitors
    // and no ports, just mono and acc remain.
    EXPECT_EQ(circuit.solverScratch().stepOperand.size(), 2u);
}

// The rule depends on the name, not on who made the capacitor: C2_pole is written in the text and
// still gets backward Euler, like the op-amp's own pole.
TEST(CircuitAssembly, IntegrationRuleFollowsTheCapacitorName)
{
    const std::string text = "R1 a 0 1k\nC1 a 0 1n\nC2_pole a 0 1n\nX1 a b o opamp 3meg\nR2 o b 1k\n"
                             ".model dm D\nI1 0 f 1m\nD1 f 0 dm\n";
    const Circuit euler = loadText(text);
    // c1, c2_pole, cx1_pole, then the tie cf_float.
    ASSERT_EQ(euler.circuitTopology().capacitorCount, 4);
    // capacitorElements leads from a capacitor number to its element number; capacitor 2 must be
    // the pole that was added for X1.
    EXPECT_EQ(euler.circuitTopology()
                  .netlist.elements[static_cast<std::size_t>(euler.circuitTopology().capacitorElements[2])]
                  .name,
              "cx1_pole");
    EXPECT_EQ(euler.circuitSettings().capacitorBackwardEuler, (std::vector<std::uint8_t>{0, 1, 1, 1}));

    Circuit trapezoidal;
    // Set before loading, because the flags are checked straight after load. It switches both pole
    // capacitors to the trapezoidal rule, while the ground tie stays on backward Euler.
    trapezoidal.setPoleTrapezoidal(true);
    trapezoidal.load(parseNetlist(text, {}));
    EXPECT_EQ(trapezoidal.circuitSettings().capacitorBackwardEuler, (std::vector<std::uint8_t>{0, 0, 0, 1}));
}

// Q1 and J1 list their nodes as c b e, Q2 as e b c. The first port runs from the middle node to
// the third and the second from the middle node to the first, which is why Q2 has c before e in
// portMinus.
TEST(CircuitAssembly, TransistorPorts)
{
    const Circuit circuit = loadText(".model n1 NPN(IS=1e-14 NF=1.1 NR=1.3 BF=200 BR=3 VAF=50 ISE=1e-15 ISC=2e-15)\n"
                                     ".model p1 PNP(IS=2e-14)\n"
                                     ".model j1 NJF(IS=1e-13 N=1.2)\n"
                                     "R1 c 0 1k\nR2 b 0 1k\nR3 e 0 1k\n"
                                     "Q1 c b e n1\nQ2 e b c p1\nJ1 c b e j1\n");
    const Netlist& netlist = circuit.circuitTopology().netlist;
    const int c = netlist.findNode("c"), b = netlist.findNode("b"), e = netlist.findNode("e");
    ASSERT_EQ(circuit.circuitTopology().portCount, 6);
    EXPECT_EQ(circuit.circuitTopology().portPlus, (std::vector<std::int32_t>{b, b, b, b, b, b}));
    EXPECT_EQ(circuit.circuitTopology().portMinus, (std::vector<std::int32_t>{e, c, c, e, e, c}));
    EXPECT_EQ(circuit.circuitTopology().portVt[0], 1.1 * thermalVoltage);
    EXPECT_EQ(circuit.circuitTopology().portVt[1], 1.3 * thermalVoltage);
    EXPECT_EQ(circuit.circuitTopology().portLimit[1], criticalVoltage(1.3 * thermalVoltage, 1e-14));
    // Polarity is stored per port: both ports of the PNP carry -1, and the NPN and NJF ports 1.
    EXPECT_EQ(circuit.circuitTopology().portPolarity, (std::vector<double>{1, 1, -1, -1, 1, 1}));
    EXPECT_EQ(circuit.circuitTopology().portVt[4], 1.2 * thermalVoltage);

    ASSERT_EQ(circuit.circuitTopology().devices.size(), 3u);
    EXPECT_EQ(circuit.circuitTopology().devices[1].polarity, -1);
    EXPECT_EQ(circuit.circuitTopology().devices[1].firstPort, 2);
    EXPECT_EQ(circuit.circuitTopology().devices[2].portCount, 2);
    ASSERT_EQ(circuit.circuitTopology().bjts.size(), 2u);
    const BjtDevice& q1 = circuit.circuitTopology().bjts[0];
    EXPECT_EQ(q1.firstPort, 0);
    EXPECT_EQ(q1.is, 1e-14);
    EXPECT_EQ(q1.invNfVt, 1.0 / (1.1 * thermalVoltage));
    EXPECT_EQ(q1.invNrVt, 1.0 / (1.3 * thermalVoltage));
    // The model gives neither NE nor NC, so these two lines check the defaults 1.5 and 2.0.
    EXPECT_EQ(q1.invNeVt, 1.0 / (1.5 * thermalVoltage));
    EXPECT_EQ(q1.invNcVt, 1.0 / (2.0 * thermalVoltage));
    EXPECT_EQ(q1.ise, 1e-15);
    EXPECT_EQ(q1.isc, 2e-15);
    // Voltages and gains are kept as reciprocals. That lets a model without VAF, such as p1 below,
    // be stored as 0, meaning no Early effect, with no special case.
    EXPECT_EQ(q1.invVaf, 1.0 / 50);
    EXPECT_EQ(q1.invBf, 1.0 / 200);
    EXPECT_EQ(q1.invBr, 1.0 / 3);
    EXPECT_EQ(circuit.circuitTopology().bjts[1].invVaf, 0);
    EXPECT_EQ(circuit.circuitTopology().otherDevices, (std::vector<std::int32_t>{2}));
    // The pointer must lead into the netlist the circuit holds, not into the one passed to load,
    // which may be gone by the time the circuit is solved.
    EXPECT_EQ(circuit.circuitTopology().devices[2].model, &circuit.circuitTopology().netlist.models.at("j1"));
}

// The four numbers after opamp shape the stages: the third bounds the output and the fourth adds
// the slew stage. With just three numbers, as in the storage test, there is no slew port.
TEST(CircuitAssembly, OpAmpStagesGetClampPorts)
{
    const Circuit circuit = loadText("R1 p 0 1k\nR2 o m 10k\nR3 m 0 1k\nX1 p m o opamp 3meg 1e5 13.5 1\n");
    // The slew stage (a, b) comes before the output stage (b, ground), (o, ground).
    ASSERT_EQ(circuit.circuitTopology().portCount, 3);
    EXPECT_EQ(circuit.circuitTopology().portLimitKinds, (std::vector<std::uint8_t>{Clamp, Clamp, Free}));
    EXPECT_EQ(circuit.circuitTopology().portScale, (std::vector<double>{1000, 1e5, 1}));
    // The slew stage is an element made during loading, and its model is stored under # followed
    // by the element's name.
    const Model& slew = circuit.circuitTopology().netlist.models.at("#bx1_slew");
    EXPECT_EQ(circuit.circuitTopology().portLimit[0], slew.gm / slew.is);
    // The clamp acts on the scaled voltage: the gain of 1e5 divided by the 13.5 limit gives about
    // 7407.
    EXPECT_EQ(circuit.circuitTopology().portLimit[1], 1e5 / 13.5);
    EXPECT_EQ(circuit.circuitTopology().portVt, (std::vector<double>{-2, -2, 0}));
    EXPECT_EQ(circuit.circuitTopology().portPlus[1], circuit.circuitTopology().netlist.findNode("x1#b"));
    EXPECT_EQ(circuit.circuitTopology().portPlus[2], circuit.circuitTopology().netlist.findNode("o"));
    EXPECT_EQ(circuit.circuitTopology().devices[0].portCount, 1);
    EXPECT_EQ(circuit.circuitTopology().devices[1].portCount, 2);
}

// Loading must start from the netlist it is given, not from the one already extended. Otherwise
// the second load would add a second inner node, series resistor and tie.
TEST(CircuitAssembly, LoadingTwiceGivesTheSameCircuit)
{
    const Netlist netlist = parseNetlist(".model dm D(RS=2)\nR1 a 0 1k\nD1 a b dm\nI1 0 b 1m\nC1 a 0 1n\n"
                                         ".output out b\n",
                                         {});
    Circuit circuit;
    circuit.load(netlist);
    const std::vector<std::string> nodes = circuit.circuitTopology().netlist.nodes;
    const std::size_t elements = circuit.circuitTopology().netlist.elements.size();
    const std::vector<double> limits = circuit.circuitTopology().portLimit;
    circuit.load(netlist);
    EXPECT_EQ(circuit.circuitTopology().netlist.nodes, nodes);
    EXPECT_EQ(circuit.circuitTopology().netlist.elements.size(), elements);
    EXPECT_EQ(circuit.circuitTopology().portLimit, limits);
    // C1 and the tie on b: D1 and I1 are the only elements at b and do not ground it.
    EXPECT_EQ(circuit.circuitTopology().capacitorCount, 2);
    EXPECT_EQ(circuit.circuitTopology().portCount, 1);
    // The second load replaces the stored models, so a pointer kept from the first would dangle.
    EXPECT_EQ(circuit.circuitTopology().devices[0].model, &circuit.circuitTopology().netlist.models.at("dm"));
}

TEST(CircuitAssembly, StorageIsSizedAndPadded)
{
    // No capacitors, ports or outputs: the ring is empty, but the residual still has one entry, in
    // line with a size of one more than the port count.
    const Circuit empty = loadText("R1 a 0 1k\n");
    EXPECT_EQ(empty.circuitTopology().capacitorCount, 0);
    EXPECT_EQ(empty.circuitTopology().portCount, 0);
    EXPECT_EQ(empty.circuitTopology().outputCount, 0);
    EXPECT_EQ(empty.solverState().ringStride, 0);
    EXPECT_TRUE(empty.solverState().ring.empty());
    EXPECT_TRUE(empty.solverState().portVoltages.empty());
    EXPECT_EQ(empty.solverScratch().residual.size(), 1u);

    const Circuit outputs = loadText("R1 a 0 1k\n.output x a\n");
    // One output and no capacitors would need one place; the port part starts at an even offset,
    // so it moves to 2. The stride is then 2, and three slots make 6.
    EXPECT_EQ(outputs.solverState().ringPortOffset, 2);
    EXPECT_EQ(outputs.solverState().ringStride, 2);
    EXPECT_EQ(outputs.solverState().ring.size(), 6u);

    const Circuit mixed = loadText(".model dm D\nR1 a 0 1k\nC1 a 0 1n\nC2 a b 1n\nR2 b 0 1k\nD1 a 0 dm\n"
                                   "X1 a b o opamp 3meg 1e5 12\nR3 o 0 1k\nV1 i 0 input x\nR4 i 0 1k\n"
                                   ".output y o\n.output z a\n");
    // S = 3 (with the op-amp pole), Y = 2, P = 1 + 2.
    EXPECT_EQ(mixed.circuitTopology().capacitorCount, 3);
    EXPECT_EQ(mixed.circuitTopology().portCount, 3);
    // Three capacitors and two outputs take 5 places, rounded up to 6. Adding three ports gives 9,
    // rounded up to a stride of 10, and three slots make 30.
    EXPECT_EQ(mixed.solverState().ringPortOffset, 6);
    EXPECT_EQ(mixed.solverState().ringStride, 10);
    EXPECT_EQ(mixed.solverState().ring.size(), 30u);
    // The port vectors have one entry more than the three ports, whereas the Jacobian is a plain 3
    // by 3 and the pivots are exactly 3.
    EXPECT_EQ(mixed.solverScratch().portPrediction.size(), 4u);
    EXPECT_EQ(mixed.solverScratch().newtonStep.size(), 4u);
    EXPECT_EQ(mixed.solverScratch().residual.size(), 4u);
    EXPECT_EQ(mixed.solverScratch().jacobian.size(), 9u);
    // One declared input, three capacitors and three ports.
    EXPECT_EQ(mixed.solverScratch().stepOperand.size(), 1u + 3u + 3u);
    EXPECT_EQ(mixed.solverScratch().newtonPivots.size(), 3u);
    EXPECT_EQ(mixed.solverState().outputs.size(), 2u);
    // The three slots of the ring change roles by index, so current, next and previous must start
    // out different from each other.
    EXPECT_EQ(mixed.solverState().ringCurrent, 0);
    EXPECT_EQ(mixed.solverState().ringNext, 1);
    EXPECT_EQ(mixed.solverState().ringPrevious, 2);
    EXPECT_TRUE(mixed.circuitSettings().dirty);
    EXPECT_EQ(mixed.linearMode().backoff, 8);
}

// Loading separates what belongs to the user or the running history, which it keeps, from what was
// derived from the old matrices, which it must reset.
TEST(CircuitAssembly, LoadingKeepsSettingsAndResetsLinearMode)
{
    Circuit circuit;
    circuit.setName("bd");
    circuit.setSampleRate(48000);
    // CircuitParts opens the private state for writing. Each field is set to something other than
    // its value after a load, so a kept value and a reset one cannot be confused.
    CircuitParts::of(circuit).state.softening = 3;
    CircuitParts::of(circuit).counters.stepCount = 17;
    CircuitParts::of(circuit).linear.active = true;
    CircuitParts::of(circuit).linear.backoff = 64;
    CircuitParts::of(circuit).state.substepCountdown = 5;
    CircuitParts::of(circuit).settings.dirty = false;
    circuit.load(parseNetlist("R1 a 0 1k\n.control level 0.3\nP1 a w 0 10k level\n", {}));
    EXPECT_EQ(circuit.circuitTopology().name, "bd");
    EXPECT_EQ(circuit.circuitSettings().sampleRate, 48000);
    EXPECT_EQ(circuit.solverState().softening, 3);
    EXPECT_EQ(circuit.solverCounters().stepCount, 17u);
    EXPECT_FALSE(circuit.linearMode().active);
    EXPECT_EQ(circuit.linearMode().backoff, 8);
    EXPECT_EQ(circuit.solverState().substepCountdown, 0);
    // dirty was cleared above, so finding it set proves that load asks for the matrices to be
    // built again.
    EXPECT_TRUE(circuit.circuitSettings().dirty);
    EXPECT_EQ(circuit.circuitSettings().controlValues, std::vector<double>{0.3});
}

// A device whose model kind does not fit its element letter would have its ports
// read past the element's nodes; loading refuses it, naming the element.
TEST(CircuitAssembly, RejectsDevicesWhoseModelDoesNotFitTheElement)
{
    EXPECT_EQ(runtimeErrorOf([] { loadText(".model n1 NPN\nR1 a 0 1k\nD7 a 0 n1\n"); }),
              "model kind does not match the element: d7");
    // B5 has its own model stored as #b5; naming it from Q3 reaches a real model of the wrong
    // kind, so the kind check has to catch it rather than the lookup.
    EXPECT_EQ(runtimeErrorOf([] { loadText("R1 a 0 1k\nB5 a b c d e ota\nQ3 a b c #b5\n"); }),
              "model kind does not match the element: q3");
    EXPECT_EQ(runtimeErrorOf([] { loadText(".model dm D\nR1 a 0 1k\nJ2 a b c dm\n"); }),
              "model kind does not match the element: j2");
    EXPECT_EQ(runtimeErrorOf([] { loadText(".model j1 NJF\nR1 a 0 1k\nQ1 a b c j1\n"); }),
              "model kind does not match the element: q1");

    // The B element is added by hand to pair it with a diode model, which shows that load does the
    // checking whatever way the netlist was made.
    Netlist netlist = parseNetlist(".model dm D\nR1 a 0 1k\n", {});
    Element b;
    b.type = 'B';
    b.name = "b9";
    b.nodes = {1, 0, 1, 0, 1};
    b.model = "dm";
    netlist.elements.push_back(b);
    Circuit circuit;
    EXPECT_EQ(runtimeErrorOf([&] { circuit.load(netlist); }), "model kind does not match the element: b9");
}

TEST(CircuitAssembly, RejectsValuesThatWouldBreakTheMatrices)
{
    EXPECT_EQ(runtimeErrorOf([] { loadText("R1 a 0 1k\nP1 a w 0 -10k level\n"); }), "resistance must be positive: p1");
    EXPECT_EQ(runtimeErrorOf([] { loadText("R1 a 0 1k\nP1 a w 0 0 level\n"); }), "resistance must be positive: p1");
    // S1 has its first resistance wrong here and its second one in the next line, so both are
    // covered.
    EXPECT_EQ(runtimeErrorOf([] { loadText("R1 a 0 1k\nS1 a 0 sw 0\n"); }), "resistance must be positive: s1");
    EXPECT_EQ(runtimeErrorOf([] { loadText("R1 a 0 1k\nS1 a 0 !sw 1k -5\n"); }), "resistance must be positive: s1");
    // An op-amp with a gain-bandwidth of 0 or a gain of 0 has a pole capacitor of
    // infinite or zero value.
    EXPECT_EQ(runtimeErrorOf([] { loadText("R1 p 0 1k\nX1 p m o opamp 0\nR2 o m 1k\n"); }),
              "capacitance must be positive and finite: cx1_pole");
    EXPECT_EQ(runtimeErrorOf([] { loadText("R1 p 0 1k\nX1 p m o opamp 3meg 0\nR2 o m 1k\n"); }),
              "capacitance must be positive and finite: cx1_pole");

    // The parser sees a valid 2k, and the value is changed afterwards: the refusal must come from
    // load itself. Zero would give an infinite conductance.
    Netlist netlist = parseNetlist("R1 a 0 1k\nR2 a b 2k\n", {});
    netlist.elements[1].value = 0;
    Circuit circuit;
    EXPECT_EQ(runtimeErrorOf([&] { circuit.load(netlist); }), "resistance must be positive: r2");
    netlist.elements[1].value = -3;
    EXPECT_EQ(runtimeErrorOf([&] { circuit.load(netlist); }), "resistance must be positive: r2");
}

TEST(CircuitAssembly, AFailedLoadLeavesTheCircuitAsItWas)
{
    Circuit circuit = loadText("R1 a 0 1k\nC1 a 0 1n\n.output y a\n");
    // Stamping clears dirty, so the check after the refused load also shows that the settings were
    // not touched.
    circuit.stamp();
    const std::size_t elements = circuit.circuitTopology().netlist.elements.size();
    // runtimeErrorOf gives an empty string when nothing is thrown, so a non-empty one means the
    // load was refused.
    EXPECT_NE(runtimeErrorOf([&] { circuit.load(parseNetlist(".model n1 NPN\nR1 a 0 1k\nD7 a 0 n1\n", {})); }), "");
    EXPECT_EQ(circuit.circuitTopology().netlist.elements.size(), elements);
    EXPECT_EQ(circuit.circuitTopology().capacitorCount, 1);
    EXPECT_FALSE(circuit.circuitSettings().dirty);

    Netlist missing = parseNetlist("R1 a 0 1k\n", {});
    Element diode;
    diode.type = 'D';
    diode.name = "d1";
    diode.nodes = {1, 0};
    diode.model = "nothing";
    missing.elements.push_back(diode);
    // An unknown model name gives std::out_of_range, which is not a std::runtime_error, hence the
    // direct check. The lookup must also fail before the old circuit is replaced.
    EXPECT_THROW(circuit.load(missing), std::out_of_range);
    EXPECT_EQ(circuit.circuitTopology().netlist.elements.size(), elements);
}

// A chain of a million nodes, joined so that the parent links form one long path:
// a recursive find would run out of stack.
TEST(CircuitAssembly, NodeGroupsHandleLongChains)
{
    constexpr std::int32_t count = 1000000;
    // One place more than the chain needs, because node 0 is ground and the chain starts at 1.
    NodeGroups groups(count + 1);
    for (std::int32_t k = 1; k < count; ++k)
        groups.join(k, k + 1); // each root hangs under the next node
    const std::int32_t root = groups.find(1);
    // The first argument's root goes under the second's: after join(1, 2) the root is 2, after
    // join(2, 3) it is 3, and so on up to the last node.
    EXPECT_EQ(root, count);
    EXPECT_EQ(groups.find(count / 2), root);
    EXPECT_NE(groups.find(0), root);
    // Grounding one end of the chain must ground the other end as well, which is what decides
    // whether a group needs a tie.
    groups.join(count, 0);
    EXPECT_EQ(groups.find(1), groups.find(0));
}

} // namespace

namespace {

// A ladder of resistors and capacitors of `nodes` nodes besides ground.
std::string ladder(int nodes, const std::string& extra = {})
{
    // extra follows V1, so its elements may use the ladder's nodes before the resistors that join
    // them are written.
    std::string text = "V1 n1 0 1\n" + extra;
    // One section fewer than nodes, since V1 already brings n1: three nodes give R1 and C1 for n2,
    // then R2 and C2 for n3.
    for (int n = 1; n < nodes; ++n)
        text += "R" + std::to_string(n) + " n" + std::to_string(n) + " n" + std::to_string(n + 1) + " 1k\nC"
                + std::to_string(n) + " n" + std::to_string(n + 1) + " 0 1n\n";
    return text;
}

} // namespace

// The matrices are dense: a circuit of more nodes than a circuit may have is
// refused before any is allocated, counting the inner nodes of series resistances.
TEST(CircuitAssembly, RefusesMoreNodesThanACircuitMayHave)
{
    EXPECT_NO_THROW(loadText(ladder(60)));
    // The count leaves out ground: the ladder names 1001 nodes besides it, one over the limit.
    EXPECT_EQ(runtimeErrorOf([] { loadText(ladder(1001)); }),
              "the circuit has 1001 nodes, more than the 1000 a circuit may have");
    // The ladder's 999 nodes are within the limit by themselves; rs adds an inner node for each
    // diode and brings the total to 1001.
    const std::string diodes = ".model dr D(is=1e-14 rs=10)\nD1 n1 0 dr\nD2 n2 0 dr\n";
    EXPECT_EQ(runtimeErrorOf([&] { loadText(ladder(999, diodes)); }),
              "the circuit has 1001 nodes, more than the 1000 a circuit may have");
}
