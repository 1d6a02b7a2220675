#include "engine/circuit/CircuitParts.h"
#include "tests/support/SolverTestSupport.h"

#include <cmath>

using namespace vo808::circuit;
using testkit::loadText;
using testkit::sameBits;
using testkit::setInput;

TEST(DcOperatingPoint, LinearCircuitGivesTheNodalSolution)
{
    // Capacitors are open at DC; node b sits behind C1 and reaches ground only
    // through R3, c only through the minimum conductances.
    Circuit c = loadText("VIN in 0 input in\nR1 in a 1k\nR2 a 0 3k\nC1 a b 1u\nR3 b 0 10k\nC2 a x 1u\nC3 x 0 1u\n"
                         ".output out a\n.output back b\n.output float x\n");
    setInput(c, "in", 4.0);
    ASSERT_TRUE(c.solveDc());
    // Every node carries the stamp's 1e-9 S leak and the operating point's 1e-12 S.
    const double leak = 1e-9 + 1e-12;
    const double a = 4.0 / 1000 / (1.0 / 1000 + 1.0 / 3000 + leak);
    EXPECT_NEAR(c.solverState().outputs[0], a, 1e-12);
    EXPECT_NEAR(c.solverState().outputs[1], 0.0, 1e-8);
    EXPECT_NEAR(c.solverState().outputs[2], 0.0, 1e-3);
    EXPECT_TRUE(c.solverState().portVoltages.empty());
    EXPECT_TRUE(c.solverState().portCurrents.empty());

    // Each capacitor holds V(first) - V(second); its history row is g times that,
    // its current 0.
    ASSERT_EQ(c.circuitTopology().capacitorCount, 3);
    EXPECT_NEAR(c.solverState().capacitorVoltages[0], a, 1e-12);
    EXPECT_EQ(c.solverState().capacitorVoltages[0], c.solverState().outputs[0] - c.solverState().outputs[1]);
    EXPECT_EQ(c.solverState().capacitorVoltages[1], c.solverState().outputs[0] - c.solverState().outputs[2]);
    for (int k = 0; k < c.circuitTopology().capacitorCount; ++k)
    {
        const std::size_t s = static_cast<std::size_t>(k);
        EXPECT_EQ(c.solverState().capacitorCurrents[s], 0.0);
        EXPECT_EQ(c.solverState()
                      .ring[static_cast<std::size_t>(c.solverState().ringPrevious * c.solverState().ringStride) + s],
                  c.discretisation(0).companion[s] * c.solverState().capacitorVoltages[s]);
    }
    EXPECT_FALSE(c.solverState().ringValid);
    EXPECT_FALSE(c.solverState().capacitorStateStale);
    EXPECT_EQ(c.solverState().previousInputs, c.solverState().inputs);

    // Stepping on from the operating point stays there.
    for (int k = 0; k < 100; ++k)
        c.advance();
    EXPECT_NEAR(c.solverState().outputs[0], 4.0 / 1000 / (1.0 / 1000 + 1.0 / 3000 + 1e-9), 1e-9);
}

TEST(DcOperatingPoint, InstallsTheStateTimeSteppingStartsFrom)
{
    Circuit c = loadText(testkit::diodeRcText);
    setInput(c, "in", 5.0);
    for (int k = 0; k < 10; ++k)
        c.advance();
    CircuitParts::of(c).discretisations[5].activeFactorised = true;
    CircuitParts::of(c).linear.retryCountdown = 7;
    CircuitParts::of(c).state.softening = 1.0;
    const std::vector<double> prior = c.solverState().previousPortVoltages;

    ASSERT_TRUE(c.solveDc());
    // 5 V through 1k into the diode: the node voltage follows linearly from the final
    // port current, the port voltage is Newton's and agrees with it to the tolerance,
    // and the port current is the diode's at the port voltage.
    const double v = c.solverState().outputs[0];
    EXPECT_NEAR(c.solverState().portCurrents[0] + (1e-9 + 1e-12) * v, (5 - v) / 1000, 1e-15);
    EXPECT_NEAR(c.solverState().portVoltages[0], v, c.solverState().tolerance);
    std::vector<double> current(1), slope(1);
    c.evalDevices(c.solverState().portVoltages.data(), current.data(), slope.data());
    EXPECT_EQ(c.solverState().portCurrents[0], current[0]);
    EXPECT_FALSE(c.solverState().devicesFresh);
    EXPECT_EQ(c.linearMode().retryCountdown, 0);
    for (int r = 0; r < 4; ++r)
        EXPECT_FALSE(c.discretisation(static_cast<std::size_t>(r)).activeFactorised) << r;
    EXPECT_TRUE(c.discretisation(5).activeFactorised);
    EXPECT_EQ(c.solverState().previousPortVoltages, prior); // the predictor's memory stays
    EXPECT_EQ(c.solverState().softening, 1.0);

    // The next sample starts at rest at the operating point.
    c.advance();
    EXPECT_NEAR(c.solverState().outputs[0], v, 1e-9);
}

TEST(DcOperatingPoint, SingularMatrixAndFailedNewton)
{
    // An integrator around an ideal op-amp has no DC point (the capacitor is open and
    // the input current has nowhere to go), although every time step is regular.
    Circuit c = loadText("VIN in 0 input in\nR1 in m 10k\nC1 m out 1n\nX1 0 m out opamp\n.output out out\n");
    c.stamp();
    CircuitParts::of(c).state.outputs[0] = 0.125;
    const std::vector<double> outputs = c.solverState().outputs;
    EXPECT_FALSE(c.solveDc());
    EXPECT_EQ(c.solverState().outputs, outputs);

    // A Newton that cannot converge (tolerance 0): false after all three attempts,
    // the solution untouched and the softening back at 1.
    Circuit stuck = loadText(testkit::diodeRcText);
    setInput(stuck, "in", 2.0);
    for (int k = 0; k < 5; ++k)
        stuck.advance();
    const Circuit before = stuck;
    CircuitParts::of(stuck).state.tolerance = 0;
    ASSERT_TRUE(stuck.solverState().devicesFresh);
    EXPECT_FALSE(stuck.solveDc());
    EXPECT_EQ(stuck.solverState().softening, 1.0);
    // The devices were last evaluated away from the port voltages.
    EXPECT_FALSE(stuck.solverState().devicesFresh);
    testkit::expectSameSolution(stuck, before);
    EXPECT_TRUE(sameBits(stuck.solverState().previousInputs, before.solverState().previousInputs));
}

TEST(DcOperatingPoint, HardCircuitFallsBackOnSteppingAndSoftening)
{
    // A comparator with negative feedback: the operating point lies inside its
    // transition, a few vg wide, where the direct solve from 0 V keeps jumping
    // between the saturated states and fails.
    Circuit c = loadText("VCC vcc 0 5\nVIN in 0 input in\nB1 in m out 0 comparator vg=1m\nRPU vcc out 1k\n"
                         "RF out m 10k\nRM m 0 10k\n.output out out\n.output m m\n");
    setInput(c, "in", 2.3);
    ASSERT_TRUE(c.solveDc());
    EXPECT_GT(c.solverCounters().newtonIterations, 200u); // more than the direct attempt may take
    EXPECT_EQ(c.solverState().softening, 1.0);

    // The point satisfies the circuit: the sink current the comparator's law gives
    // at the input difference is what the pull-up leaves over.
    const double out = c.solverState().outputs[0];
    const double m = c.solverState().outputs[1];
    EXPECT_NEAR(m, out / 2, 1e-4); // the node leaks pull m down by 1e-5 of it
    const double sigma = 1 / (1 + std::exp((2.3 - m) / 1e-3));
    const double sink = 0.016 * sigma * std::tanh(out / 0.15);
    EXPECT_NEAR(sink, (5 - out) / 1000 - out / 20000, 0.02 * sink);
    EXPECT_GT(sink, 1e-5);
}
