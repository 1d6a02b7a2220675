/*
 * Checks the matrices that a circuit precomputes for stepping a netlist through time. The main
 * route integrates one netlist twice: a plain nodal analysis solves for the node voltages afresh
 * at each step, while the other side multiplies a record's matrices with capacitor histories and
 * inputs. Both keep capacitor voltages and currents as state, start from zero and share step and
 * integration rules, so their trajectories have to agree. A circuit is loaded and stamped before
 * its records are built or read. The remaining tests pin companion values, padding, empty shapes
 * and the folding of fixed sources.
 */
#include "tests/support/CircuitTestSupport.h"

#include "engine/circuit/Circuit.h"
#include "engine/circuit/CircuitParts.h"
#include "engine/circuit/Discretisation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace vo808::circuit;
using testkit::at;
using testkit::loadText;

// ---------------------------------------------------------------------------
// An independent reference: the same netlist integrated step by step with its own
// modified nodal analysis and Gaussian elimination, every capacitor replaced by its
// companion model (trapezoidal: g = 2C/T, backward Euler: g = C/T), the state held
// as capacitor voltages and currents. Nonlinear ports are replaced by conductances.

struct ExtraConductance
{
    // Node numbers of the netlist, where 0 is ground.
    int plus;
    int minus;
    double siemens;
};

// Solves a x = b for a row-major matrix by elimination with row interchanges and back
// substitution, working on its own copies. It does not test for a zero pivot, so the caller must
// pass a nonsingular system.
std::vector<double> solveDense(std::vector<double> a, std::vector<double> b)
{
    const std::size_t n = b.size();
    for (std::size_t col = 0; col < n; ++col)
    {
        std::size_t best = col;
        for (std::size_t r = col + 1; r < n; ++r)
            if (std::fabs(a[r * n + col]) > std::fabs(a[best * n + col]))
                best = r;
        if (best != col)
        {
            for (std::size_t k = 0; k < n; ++k)
                std::swap(a[col * n + k], a[best * n + k]);
            std::swap(b[col], b[best]);
        }
        for (std::size_t r = col + 1; r < n; ++r)
        {
            // Taken before the inner loop, whose first pass (k = col) overwrites a[r * n + col].
            const double factor = a[r * n + col] / a[col * n + col];
            for (std::size_t k = col; k < n; ++k)
                a[r * n + k] -= factor * a[col * n + k];
            b[r] -= factor * b[col];
        }
    }
    std::vector<double> x(n);
    // The index is unsigned, so test and decrement share one expression: i runs from n - 1 down to
    // 0, and an empty system skips the loop.
    for (std::size_t i = n; i-- > 0;)
    {
        double sum = b[i];
        for (std::size_t k = i + 1; k < n; ++k)
            sum -= a[i * n + k] * x[k];
        x[i] = sum / a[i * n + i];
    }
    return x;
}

class ReferenceCircuit
{
public:
    // rules: 1 = backward Euler per capacitor, in element order.
    ReferenceCircuit(const Netlist& source, std::vector<std::uint8_t> capacitorRules, double stepSeconds,
                     std::vector<ExtraConductance> conductances = {})
        : netlist(source), rules(std::move(capacitorRules)), step(stepSeconds), extras(std::move(conductances))
    {
        // Ground has no equation, so node p uses row p - 1. One branch current for each V and E
        // element follows the node voltages in the unknowns.
        nodes = netlist.nodes.size() - 1;
        size = nodes;
        for (const Element& e : netlist.elements)
            if (e.type == 'V' || e.type == 'E')
                ++size;
        // The pointers aim at elements of the member netlist, so the loop must not run over
        // source, which may be gone when advance is called. Their order has to match that of
        // rules.
        for (const Element& e : netlist.elements)
            if (e.type == 'C')
                capacitors.push_back(&e);
        voltages.assign(capacitors.size(), 0.0);
        currents.assign(capacitors.size(), 0.0);
    }

    // One step to the new time point with these declared input values; returns the outputs.
    std::vector<double> advance(const std::vector<double>& declaredInputs)
    {
        std::vector<double> a(size * size, 0.0), rhs(size, 0.0);
        // Stamps a conductance between p and q: plus g on both diagonals, minus g on both cross
        // entries. With one end at ground, only the diagonal of the other end changes.
        const auto addG = [&](int p, int q, double g) {
            if (p > 0)
                a[(p - 1) * size + (p - 1)] += g;
            if (q > 0)
                a[(q - 1) * size + (q - 1)] += g;
            if (p > 0 && q > 0)
            {
                a[(p - 1) * size + (q - 1)] -= g;
                a[(q - 1) * size + (p - 1)] -= g;
            }
        };
        const auto inject = [&](int node, double current) {
            if (node > 0)
                rhs[node - 1] += current;
        };
        // Each node leaks to ground through 1e-9 S. The circuit under test carries the same leak,
        // so the two sides would drift apart without it.
        for (std::size_t i = 0; i < nodes; ++i)
            a[i * size + i] += 1e-9;

        // branch and k advance in element order, the order in which the constructor counted the
        // branches and collected the capacitors.
        std::size_t branch = nodes;
        std::size_t k = 0;
        std::vector<double> histories(capacitors.size());
        for (const Element& e : netlist.elements)
        {
            const int p = e.nodes.size() > 0 ? e.nodes[0] : 0;
            const int q = e.nodes.size() > 1 ? e.nodes[1] : 0;
            // A negative input index means a constant from the netlist; otherwise it selects a
            // declared input.
            const auto value = [&] {
                return e.input < 0 ? e.value : declaredInputs[static_cast<std::size_t>(e.input)];
            };
            switch (e.type)
            {
                case 'R': addG(p, q, 1 / e.value); break;
                case 'C':
                {
                    // For 100 nF at a step of 1/96000 s, g is 0.0096 S with backward Euler and
                    // 0.0192 S with the trapezoidal rule.
                    const double g = (rules[k] ? 1.0 : 2.0) * e.value / step;
                    // The new current is i = g v - h. Backward Euler has h = g v(old), and the
                    // trapezoidal rule adds the old current. The history source therefore pushes h
                    // into p and draws it from q.
                    const double h = g * voltages[k] + (rules[k] ? 0.0 : currents[k]);
                    histories[k] = h;
                    addG(p, q, g);
                    inject(p, h);
                    inject(q, -h);
                    ++k;
                    break;
                }
                case 'I':
                    // The current runs from p through the source to q, so it leaves node p and
                    // enters node q.
                    inject(p, -value());
                    inject(q, value());
                    break;
                case 'V':
                case 'E':
                    // The column entries put the branch current into the balances of p and q; the
                    // row entries form v(p) - v(q) in the branch equation.
                    if (p > 0)
                    {
                        a[(p - 1) * size + branch] += 1;
                        a[branch * size + (p - 1)] += 1;
                    }
                    if (q > 0)
                    {
                        a[(q - 1) * size + branch] -= 1;
                        a[branch * size + (q - 1)] -= 1;
                    }
                    if (e.type == 'V')
                        rhs[branch] = value();
                    else
                    {
                        // The row becomes v(p) - v(q) - gain * (v(n2) - v(n3)) = 0, with n2 and n3
                        // the controlling nodes. Its right-hand side stays at zero.
                        if (e.nodes[2] > 0)
                            a[branch * size + (e.nodes[2] - 1)] -= e.value;
                        if (e.nodes[3] > 0)
                            a[branch * size + (e.nodes[3] - 1)] += e.value;
                    }
                    ++branch;
                    break;
                // Devices such as D and Q add nothing here; the conductances in extras stand in
                // for them.
                default: break;
            }
        }
        for (const ExtraConductance& extra : extras)
            addG(extra.plus, extra.minus, extra.siemens);

        const std::vector<double> x = solveDense(a, rhs);
        const auto voltage = [&](int node) { return node > 0 ? x[static_cast<std::size_t>(node - 1)] : 0.0; };
        for (std::size_t c = 0; c < capacitors.size(); ++c)
        {
            const double g = (rules[c] ? 1.0 : 2.0) * capacitors[c]->value / step;
            voltages[c] = voltage(capacitors[c]->nodes[0]) - voltage(capacitors[c]->nodes[1]);
            // Uses the stored history, which cannot be recomputed at this point because
            // voltages[c] already holds the new value.
            currents[c] = g * voltages[c] - histories[c];
        }
        std::vector<double> outputs;
        for (const Output& output : netlist.outputs)
            outputs.push_back(voltage(output.node) - voltage(output.refNode));
        return outputs;
    }

    std::vector<double> voltages;
    std::vector<double> currents;

private:
    Netlist netlist;
    std::vector<std::uint8_t> rules;
    double step;
    std::vector<ExtraConductance> extras;
    std::size_t nodes = 0;
    std::size_t size = 0;
    std::vector<const Element*> capacitors;
};

// ---------------------------------------------------------------------------
// Stepping a circuit with one of its records, the way the solver does: the state
// products of the record, with the nonlinear ports taken as conductances solved
// from v = p + portFromPort * (G v).

class RecordStepper
{
public:
    // Circuit and record are held by reference, so both must outlive the stepper. portSiemens
    // needs one entry per port, in the circuit's port order.
    RecordStepper(const Circuit& circuit, const Discretisation& record, std::vector<double> portSiemens)
        : circuit(circuit), record(record), portSiemens(std::move(portSiemens))
    {
        voltages.assign(static_cast<std::size_t>(circuit.circuitTopology().capacitorCount), 0.0);
        currents.assign(static_cast<std::size_t>(circuit.circuitTopology().capacitorCount), 0.0);
    }

    // Forms the histories from the old state, predicts the port voltages, solves for the port
    // currents, applies the update and then replaces the state. declaredInputs leaves out the
    // fixed sources, which are already folded into the offsets.
    std::vector<double> advance(const std::vector<double>& declaredInputs)
    {
        const std::size_t s = static_cast<std::size_t>(circuit.circuitTopology().capacitorCount);
        const std::size_t n = static_cast<std::size_t>(circuit.circuitTopology().portCount);
        const std::size_t y = static_cast<std::size_t>(circuit.circuitTopology().outputCount);
        const std::size_t v = declaredInputs.size();

        std::vector<double> history(s);
        for (std::size_t k = 0; k < s; ++k)
            history[k] = record.companion[k] * voltages[k] + (record.backwardEuler[k] ? 0.0 : currents[k]);

        // p = predictionOffset + predictionMatrix [h; u'], through the column copy.
        std::vector<double> operand = history;
        operand.insert(operand.end(), declaredInputs.begin(), declaredInputs.end());
        std::vector<double> prediction(n);
        // Row k of column c lies at c * stride + k. Padding can make the stride larger than the
        // row count, so it has to come from the record.
        const std::size_t predictionStride = static_cast<std::size_t>(record.predictionColumns.stride);
        for (std::size_t k = 0; k < n; ++k)
        {
            prediction[k] = record.predictionOffset[k];
            for (std::size_t c = 0; c < s + v; ++c)
                prediction[k] += record.predictionColumns.data[c * predictionStride + k] * operand[c];
        }

        // (I - Z G) v = p, then i = G v.
        std::vector<double> system(n * n);
        // Putting i = G v into v = p + Z i scales column c of Z by the conductance of port c. For
        // one port with Z = -1000 and G = 1e-3 the factor is 1 + 1 = 2, so v = p / 2.
        for (std::size_t r = 0; r < n; ++r)
            for (std::size_t c = 0; c < n; ++c)
                system[r * n + c] = (r == c ? 1.0 : 0.0) - record.portFromPort[r * n + c] * portSiemens[c];
        const std::vector<double> portVoltages = n > 0 ? solveDense(system, prediction) : std::vector<double>{};
        std::vector<double> portCurrents(n);
        for (std::size_t k = 0; k < n; ++k)
            portCurrents[k] = portSiemens[k] * portVoltages[k];

        // [h'; y] = updateOffset + updateMatrix [h; u'; i], through the column copy.
        operand.insert(operand.end(), portCurrents.begin(), portCurrents.end());
        // The first s rows are the new histories and the last y rows the outputs. operand now
        // holds s + v + n entries, one per column.
        std::vector<double> result(s + y);
        const std::size_t updateStride = static_cast<std::size_t>(record.updateColumns.stride);
        for (std::size_t r = 0; r < s + y; ++r)
        {
            result[r] = record.updateOffset[r];
            for (std::size_t c = 0; c < operand.size(); ++c)
                result[r] += record.updateColumns.data[c * updateStride + r] * operand[c];
        }

        // The same through the full-form members, with the whole input vector.
        std::vector<double> inputs(circuit.solverState().inputs.begin(),
                                   circuit.solverState().inputs.begin() + circuit.circuitTopology().fixedSourceCount);
        inputs.insert(inputs.end(), declaredInputs.begin(), declaredInputs.end());
        const std::size_t u = inputs.size();
        // Repeats the state rows from the separate blocks, where fixed sources appear as inputs
        // instead of offsets, so a wrong fold or column copy shows as a gap. Dividing by 1 +
        // |full| keeps values near zero from inflating it.
        for (std::size_t l = 0; l < s; ++l)
        {
            double full = 0;
            for (std::size_t c = 0; c < s; ++c)
                full += record.stateFromState[l * s + c] * history[c];
            for (std::size_t c = 0; c < u; ++c)
                full += record.stateFromInput[l * u + c] * inputs[c];
            for (std::size_t c = 0; c < n; ++c)
                full += record.stateFromPort[l * n + c] * portCurrents[c];
            worstFullFormGap = std::max(worstFullFormGap, std::fabs(full - result[l]) / (1 + std::fabs(full)));
        }
        for (std::size_t k = 0; k < n; ++k)
        {
            double full = 0;
            for (std::size_t c = 0; c < s; ++c)
                full += record.portFromState[k * s + c] * history[c];
            for (std::size_t c = 0; c < u; ++c)
                full += record.portFromInput[k * u + c] * inputs[c];
            worstFullFormGap = std::max(worstFullFormGap, std::fabs(full - prediction[k]) / (1 + std::fabs(full)));
        }

        for (std::size_t k = 0; k < s; ++k)
        {
            const double next = result[k];
            // next is g v for backward Euler, with scale 1 / g, and g v + i for the trapezoidal
            // rule, with scale 1 / (2 g). Take g = 2, h = 3, v = 4. Backward Euler has next = 8,
            // so v = 8 / 2 = 4 and i = 8 - 3 = 5. The trapezoidal rule has next = 13, so v = (13 +
            // 3) / 4 = 4 and i = (13 - 3) / 2 = 5.
            if (record.backwardEuler[k])
            {
                voltages[k] = record.voltageScale[k] * next;
                currents[k] = next - history[k];
            }
            else
            {
                voltages[k] = (next + history[k]) * record.voltageScale[k];
                currents[k] = (next - history[k]) * 0.5;
            }
        }
        return std::vector<double>(result.begin() + static_cast<std::ptrdiff_t>(s), result.end());
    }

    std::vector<double> voltages;
    std::vector<double> currents;
    // Largest gap over the steps so far. It is not reset, so each run needs its own stepper.
    double worstFullFormGap = 0;

private:
    const Circuit& circuit;
    const Discretisation& record;
    std::vector<double> portSiemens;
};

// A nonlinear port given by its node names, with the conductance that replaces it. A list of these
// must follow the circuit's own port order, which expectStepResponsesMatch asserts.
struct Port
{
    const char* plus;
    const char* minus;
    double siemens;
};

// Step responses of a circuit through all eight records against the reference with
// the same step and rules, to 1e-9 of each trajectory's largest magnitude.
void expectStepResponsesMatch(const std::string& text, const std::vector<Port>& ports = {}, int steps = 300)
{
    // The reference works from this parsed netlist and the records from the loaded circuit, so
    // element count and port node numbers must agree; the asserts below check that before any
    // stepping.
    const Netlist netlist = parseNetlist(text, {});
    Circuit circuit;
    circuit.load(netlist);
    circuit.stamp();
    ASSERT_EQ(static_cast<std::size_t>(circuit.circuitTopology().portCount), ports.size());
    ASSERT_EQ(circuit.circuitTopology().netlist.elements.size(), netlist.elements.size())
        << "no generated elements expected";

    std::vector<ExtraConductance> extras;
    std::vector<double> siemens;
    for (const Port& port : ports)
    {
        extras.push_back({netlist.findNode(port.plus), netlist.findNode(port.minus), port.siemens});
        siemens.push_back(port.siemens);
    }
    for (std::size_t k = 0; k < ports.size(); ++k)
    {
        ASSERT_EQ(circuit.circuitTopology().portPlus[k], extras[k].plus) << k;
        ASSERT_EQ(circuit.circuitTopology().portMinus[k], extras[k].minus) << k;
    }

    const std::size_t declared = netlist.inputs.size();
    for (int index = 0; index < 8; ++index)
    {
        Discretisation& record = CircuitParts::of(circuit).discretisations[static_cast<std::size_t>(index)];
        // Records 4 to 7 use backward Euler for each capacitor, the lower four the rules from the
        // circuit's settings. A record that is ready already is used as it stands.
        if (!record.ready)
            circuit.discretise(record, index >= 4);
        std::vector<std::uint8_t> rules = circuit.circuitSettings().capacitorBackwardEuler;
        if (index >= 4)
            std::fill(rules.begin(), rules.end(), 1);
        ASSERT_EQ(record.backwardEuler, rules);

        ReferenceCircuit reference(netlist, rules, record.step, extras);
        RecordStepper stepper(circuit, record, siemens);
        std::vector<std::vector<double>> expected, actual, expectedV, actualV;
        for (int n = 0; n < steps; ++n)
        {
            // A unit step on every declared input from the first sample on, a second
            // step halfway.
            const std::vector<double> inputs(declared, n < steps / 2 ? 1.0 : -0.5);
            expected.push_back(reference.advance(inputs));
            actual.push_back(stepper.advance(inputs));
            expectedV.push_back(reference.voltages);
            actualV.push_back(stepper.voltages);
        }
        // A failed ASSERT leaves this lambda and not the function around it, so the later
        // comparisons still run.
        const auto compare = [&](const std::vector<std::vector<double>>& want,
                                 const std::vector<std::vector<double>>& got, const char* what) {
            for (std::size_t j = 0; j < want[0].size(); ++j)
            {
                double scale = 0;
                for (const auto& sample : want)
                    scale = std::max(scale, std::fabs(sample[j]));
                // A trajectory of zeros would make the tolerance zero and prove nothing, so the
                // stimulus has to reach each output and capacitor.
                ASSERT_GT(scale, 0) << what << " " << j;
                for (std::size_t n = 0; n < want.size(); ++n)
                    ASSERT_NEAR(got[n][j], want[n][j], 1e-9 * scale)
                        << what << " " << j << " record " << index << " sample " << n;
            }
        };
        compare(expected, actual, "output");
        compare(expectedV, actualV, "capacitor");
        EXPECT_LT(stepper.worstFullFormGap, 1e-12) << index;
    }
}

// The second output is the difference n2 - n1, so an output with a reference node other than
// ground is covered.
TEST(DiscretisationReference, RcLadder)
{
    expectStepResponsesMatch("V1 in 0 input x\n"
                             "R1 in n1 1k\nC1 n1 0 100n\n"
                             "R2 n1 n2 2.2k\nC2_pole n2 0 47n\n"
                             "R3 n2 n3 4.7k\nC3 n3 0 22n\n"
                             ".output y n3\n.output mid n2 n1\n");
}

// C1 joins two nodes away from ground, so both cross entries of its conductance and both signs of
// its history source count.
TEST(DiscretisationReference, BridgedT)
{
    expectStepResponsesMatch("V1 in 0 input x\n"
                             "R1 in a 10k\nR2 a out 10k\n"
                             "C1 in out 10n\nC2 a 0 100n\n"
                             "R3 out 0 100k\n"
                             ".output y out\n");
}

// The 5 V and 1 mA sources are fixed and reach the records' update through the offsets. C2 is
// written from o to m, so the sign of its voltage matters too.
TEST(DiscretisationReference, RcNetworkBehindAControlledSource)
{
    expectStepResponsesMatch("V1 in 0 input x\nR0 in 0 10k\n"
                             "E1 e 0 in 0 2.5\n"
                             "R1 e m 1k\nC1 m 0 100n\n"
                             "R2 m o 2.2k\nC2 o m 47n\nC3 o 0 10n\n"
                             "V2 b 0 5\nR5 b m 47k\nI1 m 0 1m\n"
                             ".output y o m\n.output z o\n");
}

// Ports: a diode and a transistor stand in as conductances, which the reference
// builds as resistors; this checks every port member against the nodal solution.
TEST(DiscretisationReference, PortsTakenAsConductances)
{
    // The transistor gives two ports, a to e and a to c, after the diode's a to k. The three
    // conductances differ, so mixed-up ports would change the result.
    expectStepResponsesMatch(".model dm D\n.model n1 NPN\n"
                             "V1 in 0 input x\nV2 vcc 0 9\n"
                             "R1 in a 10k\nC1 a 0 100n\n"
                             "D1 a k dm\nR2 k 0 2.2k\n"
                             "RC vcc c 4.7k\nQ1 c a e n1\nRE e 0 1k\nC2 c 0 10n\n"
                             ".output y c\n.output z k\n",
                             {{"a", "k", 1e-3}, {"a", "e", 2e-4}, {"a", "c", 5e-5}});
}

// ---------------------------------------------------------------------------

TEST(Discretisation, CompanionOfOneCapacitor)
{
    Circuit circuit = loadText("V1 in 0 input x\nR1 in a 1k\nC1 a 0 100n\n");
    circuit.stamp();
    circuit.discretise(CircuitParts::of(circuit).discretisations[4], true);
    const double t = 1.0 / 96000;
    const double c = circuit.circuitTopology().capacitances[0];
    const Discretisation& normal = circuit.discretisation(0);
    const Discretisation& edge = circuit.discretisation(4);
    // Exact equality needs the same order of operations as in the record, hence the brackets. c is
    // read back from the topology so that both sides start from the same double.
    EXPECT_EQ(normal.companion[0], (2.0 * c) / t);
    EXPECT_DOUBLE_EQ(normal.voltageScale[0], t / (4 * c));
    EXPECT_EQ(edge.companion[0], c / t);
    EXPECT_DOUBLE_EQ(edge.voltageScale[0], t / c);
    EXPECT_EQ(normal.backwardEuler, std::vector<std::uint8_t>{0});
    EXPECT_EQ(edge.backwardEuler, std::vector<std::uint8_t>{1});

    // v(new) = (h + G u) / (G + g): the history row is 2g / (G + g) - 1 for the
    // trapezoidal rule and g / (G + g) for backward Euler.
    const double conductance = 1e-3 + 1e-9;
    const double gTrap = normal.companion[0];
    const double gEuler = edge.companion[0];
    // With g = 0.0192 the first is 0.0384 / 0.0202 - 1, about 0.901; with g = 0.0096 the second is
    // 0.0096 / 0.0106, about 0.906.
    EXPECT_NEAR(normal.stateFromState[0], 2 * gTrap / (conductance + gTrap) - 1, 1e-14);
    EXPECT_NEAR(edge.stateFromState[0], gEuler / (conductance + gEuler), 1e-14);
}

// Without capacitors the update has just the output row. Its offset and stride are padded from one
// row to two, while updateMatrix stays unpadded.
TEST(Discretisation, CircuitWithoutCapacitors)
{
    Circuit circuit = loadText("V1 in 0 input x\nR1 in o 1k\nR2 o 0 1k\n.output y o\n");
    circuit.stamp();
    const Discretisation& record = circuit.discretisation(0);
    EXPECT_TRUE(record.companion.empty());
    EXPECT_TRUE(record.voltageScale.empty());
    EXPECT_TRUE(record.stateFromState.empty());
    EXPECT_TRUE(record.stateOffset.empty());
    ASSERT_EQ(record.updateMatrix.size(), 1u);                        // one output row, one input column
    EXPECT_NEAR(record.updateMatrix[0], 1e-3 / (2e-3 + 1e-9), 1e-15); // the divider with the leak
    EXPECT_EQ(record.updateOffset.size(), 2u);
    EXPECT_EQ(record.updateColumns.stride, 2);
}

TEST(Discretisation, CircuitWithoutPorts)
{
    Circuit circuit = loadText("V1 in 0 input x\nR1 in o 1k\nC1 o 0 1n\nC2 o 0 2n\n.output y o\n");
    circuit.stamp();
    for (int index = 0; index < 8; ++index)
    {
        Discretisation& record = CircuitParts::of(circuit).discretisations[static_cast<std::size_t>(index)];
        if (!record.ready)
            circuit.discretise(record, index >= 4);
        EXPECT_TRUE(record.portFromPort.empty());
        EXPECT_TRUE(record.portFromState.empty());
        EXPECT_TRUE(record.stateFromPort.empty());
        EXPECT_TRUE(record.predictionOffset.empty());
        EXPECT_TRUE(record.predictionMatrix.empty());
        EXPECT_TRUE(record.couplingScale.empty());
        EXPECT_TRUE(record.activeSlot.empty());
        EXPECT_EQ(record.updateColumns.cols, 2 + 1); // histories and the input only
        // Rows are two states and one output; columns are two histories and one input.
        EXPECT_EQ(record.updateMatrix.size(), 3u * 3u);
    }
}

// Three diodes give three ports, and the offset and column copies are padded to four rows. The
// spare row holds zeros, so it adds nothing to a product that runs over the full stride.
TEST(Discretisation, OddPortCountsArePadded)
{
    Circuit circuit = loadText(".model dm D\nV1 in 0 input x\nR1 in a 1k\nC1 a 0 1n\n"
                               "D1 a 0 dm\nD2 a b dm\nR2 b 0 1k\nD3 b 0 dm\n");
    circuit.stamp();
    const Discretisation& record = circuit.discretisation(0);
    ASSERT_EQ(circuit.circuitTopology().portCount, 3);
    ASSERT_EQ(record.predictionOffset.size(), 4u);
    EXPECT_EQ(record.predictionOffset[3], 0);
    EXPECT_EQ(record.predictionColumns.rows, 3);
    EXPECT_EQ(record.predictionColumns.cols, 2);
    EXPECT_EQ(record.predictionColumns.stride, 4);
    EXPECT_EQ(record.portFromPortColumns.stride, 4);
    ASSERT_EQ(record.portFromPortColumns.data.size(), 12u);
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_EQ(record.portFromPortColumns.data[static_cast<std::size_t>(4 * c + 3)], 0);
        // Three passes meet two prediction columns, so c % 2 keeps the index in range: entries 3,
        // 7 and 3 again.
        EXPECT_EQ(record.predictionColumns.data[static_cast<std::size_t>(4 * (c % 2) + 3)], 0);
        // Collects the expected couplingScale, the largest magnitude in column c of portFromPort.
        double largest = 0;
        for (int r = 0; r < 3; ++r)
        {
            const double z = at(record.portFromPort, 3, r, c);
            EXPECT_EQ(record.portFromPortColumns.data[static_cast<std::size_t>(4 * c + r)], z);
            EXPECT_EQ(at(record.portFromPortTransposed, 3, c, r), z);
            largest = std::max(largest, std::fabs(z));
        }
        EXPECT_EQ(record.couplingScale[static_cast<std::size_t>(c)], largest);
    }
    // The Newton workspace starts empty.
    EXPECT_EQ(record.activeSlot, (std::vector<int>{-1, -1, -1}));
    EXPECT_EQ(record.activeCount, 0);
    EXPECT_FALSE(record.activeFactorised);
    EXPECT_EQ(record.activeJacobian, std::vector<double>(9, 0.0));
    EXPECT_EQ(record.jacobianWork.size(), 9u);
    // Each port draws current away from its plus node, so it sees a negative resistance.
    EXPECT_LT(at(record.portFromPort, 3, 0, 0), 0);
    // Row layout of the column copies.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(record.predictionColumns.data[static_cast<std::size_t>(4 * c + r)],
                      at(record.predictionMatrix, 2, r, c));
}

// V1 and I1 have constant values, so their products with the input blocks must end up in the
// offsets, leaving the history of C1 as the one update column.
TEST(Discretisation, FixedSourcesFoldIntoTheOffsets)
{
    Circuit circuit = loadText("V1 a 0 5\nR1 a b 1k\nC1 b 0 1n\nI1 0 b 2m\nR2 b 0 1k\n.output y b\n");
    circuit.stamp();
    const Discretisation& record = circuit.discretisation(0);
    ASSERT_EQ(circuit.circuitTopology().fixedSourceCount, 2);
    ASSERT_EQ(circuit.circuitTopology().inputCount, 2);
    // No declared inputs: the prediction and update matrices have no input columns.
    EXPECT_EQ(record.updateColumns.cols, 1);
    EXPECT_EQ(record.updateMatrix.size(), 2u);
    // Summed from zero in source order, because EXPECT_EQ asks for the same rounding as the
    // record's own sum.
    double state = 0.0;
    state += record.stateFromInput[0] * 5;
    state += record.stateFromInput[1] * 2e-3;
    EXPECT_EQ(record.stateOffset[0], state);
    EXPECT_EQ(record.updateOffset[0], state);
    double output = 0.0;
    output += record.outputFromInput[0] * 5;
    output += record.outputFromInput[1] * 2e-3;
    EXPECT_EQ(record.outputOffset[0], output);
    EXPECT_EQ(record.updateOffset[1], output);
    // From zero history: node b between the 5 V divider, the 2 mA source, the leak
    // and the capacitor's companion conductance.
    const double g = record.companion[0];
    // With g = 1.92e-4, as for 1 nF at 1/96000 s under the trapezoidal rule, this is 7e-3 /
    // 2.192e-3, about 3.19 V.
    EXPECT_NEAR(output, (5e-3 + 2e-3) / (2e-3 + 1e-9 + g), 1e-12);
}

// Columns are stored one after another, each padded with zeros to an even length. Three rows give
// stride 4 with one zero per column, and four rows need no padding. With no rows, data is empty
// and the stride 0, but cols keeps its 5.
TEST(Discretisation, ColumnMatrixLayout)
{
    const double rowMajor[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ColumnMatrix odd;
    odd.assignRowMajor(rowMajor, 3, 2);
    EXPECT_EQ(odd.stride, 4);
    EXPECT_EQ(odd.data, (std::vector<double>{1, 3, 5, 0, 2, 4, 6, 0}));
    ColumnMatrix even;
    even.assignRowMajor(rowMajor, 4, 2);
    EXPECT_EQ(even.stride, 4);
    EXPECT_EQ(even.data, (std::vector<double>{1, 3, 5, 7, 2, 4, 6, 8}));
    ColumnMatrix empty;
    empty.assignRowMajor(rowMajor, 0, 5);
    EXPECT_EQ(empty.stride, 0);
    EXPECT_EQ(empty.cols, 5);
    EXPECT_TRUE(empty.data.empty());
}

} // namespace
