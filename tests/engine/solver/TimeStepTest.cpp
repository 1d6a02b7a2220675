#include "tests/support/SolverTestSupport.h"

#include <cmath>

using namespace vo808::circuit;
using testkit::expectSameSolution;
using testkit::loadText;
using testkit::sameBits;
using testkit::setInput;

namespace {

const char* const rcLadderText = "VIN in 0 input in\nR1 in a 1k\nC1 a 0 100n\nR2 a b 2k\nC2 b 0 47n\n"
                                 ".output out b\n";

Circuit stampedCircuit(const char* text)
{
    Circuit c = loadText(text);
    c.stamp();
    return c;
}

std::vector<double> ringRow(const Circuit& c, int row, int count)
{
    const double* begin = c.state.ring.data() + static_cast<long>(row) * c.state.ringStride;
    return std::vector<double>(begin, begin + count);
}

} // namespace

TEST(TimeStep, MainStepsTurnTheRingByIndex)
{
    Circuit c = stampedCircuit(testkit::diodeRcText);
    c.state.capacitorVoltages[0] = 0.25;
    setInput(c, "in", 1.0);

    // The first step forms the history from the capacitor voltages, writes row 1 and
    // keeps what it started from in row 2.
    const double h0 = 0.25 * c.discretisations[0].companion[0] + 0;
    ASSERT_TRUE(c.stepOnce(0, c.state.inputs.data()));
    EXPECT_EQ((std::vector<int>{c.state.ringCurrent, c.state.ringNext, c.state.ringPrevious}),
              (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(ringRow(c, 2, 1)[0], h0);
    EXPECT_TRUE(c.state.ringValid);
    EXPECT_TRUE(c.state.capacitorStateStale);
    EXPECT_TRUE(c.state.predictorReady);
    EXPECT_EQ(c.state.outputs[0], c.state.ring[static_cast<std::size_t>(c.state.ringStride) * 1 + 1]);

    // The second takes row 1 as it is; from then on the indices turn with period 3.
    const std::vector<double> row1 = ringRow(c, 1, 1);
    ASSERT_TRUE(c.stepOnce(0, c.state.inputs.data()));
    EXPECT_EQ((std::vector<int>{c.state.ringCurrent, c.state.ringNext, c.state.ringPrevious}),
              (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(ringRow(c, 1, 1), row1);
    ASSERT_TRUE(c.stepOnce(0, c.state.inputs.data()));
    EXPECT_EQ((std::vector<int>{c.state.ringCurrent, c.state.ringNext, c.state.ringPrevious}),
              (std::vector<int>{2, 1, 0}));
    ASSERT_TRUE(c.stepOnce(0, c.state.inputs.data()));
    EXPECT_EQ((std::vector<int>{c.state.ringCurrent, c.state.ringNext, c.state.ringPrevious}),
              (std::vector<int>{1, 0, 2}));
}

TEST(TimeStep, SideStepWorksFromTheCapacitorState)
{
    Circuit c = stampedCircuit(rcLadderText);
    setInput(c, "in", 1.0);
    for (int k = 0; k < 5; ++k)
        ASSERT_TRUE(c.stepOnce(0, c.state.inputs.data()));

    Circuit expected = c;
    expected.refreshHistory();
    const int current = c.state.ringCurrent;
    const int next = c.state.ringNext;
    const int previous = c.state.ringPrevious;
    ASSERT_TRUE(c.stepOnce(1, c.state.inputs.data()));
    EXPECT_FALSE(c.state.ringValid);
    EXPECT_FALSE(c.state.capacitorStateStale);
    EXPECT_FALSE(c.state.predictorReady);
    EXPECT_EQ((std::vector<int>{c.state.ringCurrent, c.state.ringNext, c.state.ringPrevious}),
              (std::vector<int>{current, next, previous}));

    // The depth-1 step is the quarter-step companion model applied to the refreshed
    // capacitor state: check it against the record's matrices directly.
    const Discretisation& d1 = c.discretisations[1];
    ASSERT_TRUE(d1.ready);
    EXPECT_EQ(d1.step, c.discretisations[0].step * 0.25);
    const int S = c.topology.capacitorCount;
    std::vector<double> h(static_cast<std::size_t>(S));
    for (int k = 0; k < S; ++k)
        h[static_cast<std::size_t>(k)] =
            expected.state.capacitorVoltages[static_cast<std::size_t>(k)] * d1.companion[static_cast<std::size_t>(k)]
            + expected.state.capacitorCurrents[static_cast<std::size_t>(k)];
    for (int k = 0; k < S; ++k)
    {
        double next = d1.stateOffset[static_cast<std::size_t>(k)];
        for (int j = 0; j < S; ++j)
            next += d1.stateFromState[static_cast<std::size_t>(k * S + j)] * h[static_cast<std::size_t>(j)];
        next += d1.stateFromInput[static_cast<std::size_t>(k * c.topology.inputCount + 0)] * 1.0;
        EXPECT_NEAR(c.state.capacitorVoltages[static_cast<std::size_t>(k)],
                    (next + h[static_cast<std::size_t>(k)]) * d1.voltageScale[static_cast<std::size_t>(k)], 1e-12);
        EXPECT_NEAR(c.state.capacitorCurrents[static_cast<std::size_t>(k)],
                    (next - h[static_cast<std::size_t>(k)]) * 0.5, 1e-12);
    }

    // The next main step forms its history from the capacitor state in the depth-0
    // record's terms.
    ASSERT_TRUE(c.stepOnce(0, c.state.inputs.data()));
    EXPECT_TRUE(c.state.ringValid);
    EXPECT_NEAR(ringRow(c, c.state.ringPrevious, 1)[0],
                c.discretisations[0].companion[0] * (c.state.capacitorVoltages[0]) + c.state.capacitorCurrents[0], 0);
}

TEST(TimeStep, EdgeSetRecordIsBuiltOnFirstUseWithBackwardEuler)
{
    Circuit c = stampedCircuit(rcLadderText);
    ASSERT_FALSE(c.discretisations[6].ready);
    c.state.edgeSet = true;
    ASSERT_TRUE(c.stepOnce(2, c.state.inputs.data()));
    c.state.edgeSet = false;
    EXPECT_TRUE(c.discretisations[6].ready);
    EXPECT_EQ(c.discretisations[6].backwardEuler, (std::vector<std::uint8_t>{1, 1}));
    EXPECT_EQ(c.discretisations[6].step, c.discretisations[0].step / 16);
    EXPECT_FALSE(c.discretisations[2].ready);
    const Discretisation record6 = c.discretisations[6];
    ASSERT_TRUE(c.stepOnce(0, c.state.inputs.data()));
    EXPECT_TRUE(sameBits(c.discretisations[6].updateColumns.data, record6.updateColumns.data));
}

TEST(TimeStep, FailedStepLeavesTheSolutionAlone)
{
    Circuit c = stampedCircuit(testkit::diodeRcText);
    setInput(c, "in", 2.0);
    for (int k = 0; k < 3; ++k)
        ASSERT_TRUE(c.stepOnce(0, c.state.inputs.data()));
    const Circuit before = c;
    const std::uint32_t steps = static_cast<std::uint32_t>(c.state.predictorSteps);

    // A tolerance of 0 cannot be met.
    c.state.tolerance = 0;
    setInput(c, "in", 3.0);
    EXPECT_FALSE(c.stepOnce(0, c.state.inputs.data()));
    expectSameSolution(c, before);
    EXPECT_FALSE(c.state.predictorReady);
    EXPECT_FALSE(c.state.devicesFresh);
    EXPECT_FALSE(c.discretisations[0].activeFactorised);
    EXPECT_EQ(static_cast<std::uint32_t>(c.state.predictorSteps), steps);
    EXPECT_TRUE(sameBits(c.state.previousPortVoltages, before.state.previousPortVoltages));

    // The same for a side step.
    EXPECT_FALSE(c.stepOnce(2, c.state.inputs.data()));
    EXPECT_TRUE(sameBits(c.state.outputs, before.state.outputs));
    EXPECT_TRUE(sameBits(c.state.portVoltages, before.state.portVoltages));
}

TEST(TimeStep, PredictionStartsEachPortByItsKind)
{
    // A diode (junction), an op-amp output stage (clamp port, free port).
    Circuit c = stampedCircuit(".model dx D(IS=1e-14)\nVIN in 0 input in\nR1 in a 1k\nD1 a 0 dx\n"
                               "R2 m 0 10k\nR3 m out 100k\nX1 a m out opamp 3meg 1e5 13.5\n.output out out\n");
    ASSERT_EQ(c.topology.portCount, 3);
    ASSERT_EQ(c.topology.portLimitKinds, (std::vector<std::uint8_t>{Junction, Clamp, Free}));
    c.topology.portLimit[0] = 0.73;
    // With an infinite tolerance Newton accepts its start, so the step leaves the
    // predicted voltages in place.
    c.state.tolerance = INFINITY;
    const auto predicted = [&c](double now, double before) {
        c.state.portVoltages = {now, 0.2, 1.0};
        c.state.previousPortVoltages = {before, 0.1, 0.25};
        c.state.predictorReady = true;
        c.state.usePredictor = true;
        c.state.predictorTrial = false;
        EXPECT_TRUE(c.stepOnce(0, c.state.inputs.data()));
        return c.state.portVoltages;
    };
    const double vt = 0.025864186;
    EXPECT_NEAR(predicted(0.5, 0.45)[0], 0.55, 1e-15);
    EXPECT_NEAR(predicted(0.6, -0.6)[0], 0.6 + vt * std::log(1.2 / vt + 1), 1e-15);
    EXPECT_NEAR(predicted(0.6, -0.6)[0], 0.6998, 1e-4);
    EXPECT_EQ(predicted(0.6, 2.4)[0], -1.0);
    const std::vector<double> v = predicted(0.5, 0.45);
    EXPECT_EQ(v[1], 0.2);  // the clamp port starts from its last value
    EXPECT_EQ(v[2], 1.75); // the free port from the extrapolation 2v - w

    // During a trial the opposite choice applies: no prediction.
    c.state.portVoltages = {0.5, 0.2, 1.0};
    c.state.previousPortVoltages = {0.45, 0.1, 0.25};
    c.state.predictorTrial = true;
    c.state.predictorReady = true;
    ASSERT_TRUE(c.stepOnce(0, c.state.inputs.data()));
    EXPECT_EQ(c.state.portVoltages, (std::vector<double>{0.5, 0.2, 1.0}));
}

TEST(TimeStep, PredictorPeriodsSettleAndTrial)
{
    Circuit c = stampedCircuit(testkit::diodeRcText);
    c.state.tolerance = INFINITY; // no Newton iterations: the means are set by hand below
    for (int k = 0; k < 16383; ++k)
        ASSERT_TRUE(c.stepOnce(0, c.state.inputs.data()));
    EXPECT_FALSE(c.state.predictorTrial);
    EXPECT_EQ(c.state.predictorSteps, 16383);
    c.state.predictorIterations = 16384 * 20;
    ASSERT_TRUE(c.stepOnce(0, c.state.inputs.data()));
    EXPECT_TRUE(c.state.predictorTrial);
    EXPECT_EQ(c.state.predictorBaseline, 20.0);
    EXPECT_EQ(c.state.predictorSteps, 0);
    EXPECT_FALSE(c.state.usePredictor);

    // A trial mean of exactly 0.95 times the baseline keeps the settled choice.
    ASSERT_EQ(0.95 * 20.0, 19.0);
    const auto trial = [&c](std::int32_t iterations) {
        c.state.predictorTrial = true;
        c.state.predictorBaseline = 20.0;
        c.state.predictorSteps = 1023;
        c.state.predictorIterations = iterations;
        EXPECT_TRUE(c.stepOnce(0, c.state.inputs.data()));
        EXPECT_FALSE(c.state.predictorTrial);
        EXPECT_EQ(c.state.predictorSteps, 0);
    };
    trial(1024 * 19);
    EXPECT_FALSE(c.state.usePredictor);
    trial(1024 * 19 - 1);
    EXPECT_TRUE(c.state.usePredictor);

    // Side steps do not count.
    c.state.predictorSteps = 5;
    ASSERT_TRUE(c.stepOnce(1, c.state.inputs.data()));
    EXPECT_EQ(c.state.predictorSteps, 5);
}

TEST(TimeStep, CircuitsWithoutCapacitorsOrWithoutPorts)
{
    // No capacitors: the ports come from the constant and the inputs alone.
    Circuit clipper = stampedCircuit(".model dx D(IS=1e-14)\nVIN in 0 input in\nR1 in a 1k\nD1 a 0 dx\nD2 0 a dx\n"
                                     ".output out a\n");
    ASSERT_EQ(clipper.topology.capacitorCount, 0);
    setInput(clipper, "in", 5.0);
    ASSERT_TRUE(clipper.stepOnce(0, clipper.state.inputs.data()));
    EXPECT_NEAR(clipper.state.outputs[0], 0.7, 0.1);
    EXPECT_EQ(clipper.state.ringCurrent, 1);
    ASSERT_TRUE(clipper.stepOnce(0, clipper.state.inputs.data()));
    EXPECT_EQ(clipper.state.ringCurrent, 0);

    // No ports: always succeeds, the predictor statistics count with no iterations.
    Circuit ladder = stampedCircuit(rcLadderText);
    setInput(ladder, "in", 1.0);
    ladder.state.predictorReady = true;
    ladder.state.devicesFresh = true;
    ladder.state.usePredictor = true;
    ASSERT_TRUE(ladder.stepOnce(0, ladder.state.inputs.data()));
    EXPECT_FALSE(ladder.state.devicesFresh);
    EXPECT_EQ(ladder.state.predictorSteps, 1);
    EXPECT_EQ(ladder.state.predictorIterations, 0);
    EXPECT_GT(ladder.state.outputs[0], 0.0);
}
