/*
 * Checks single time steps at the level of their internal state: which ring rows they use, which
 * flags they set or clear, and what survives a failure. The tests stamp a loaded netlist and call
 * timeStep directly with a depth: 0 is a main step over the full interval, 1 and 2 are side steps
 * of a quarter and a sixteenth. Main steps carry the capacitor history in the ring and let the
 * capacitor voltages and currents go stale. A side step works from refreshed ones and invalidates
 * the ring, so the next main step must form its history anew.
 */
#include "engine/circuit/CircuitParts.h"
#include "tests/support/SolverTestSupport.h"

#include <cmath>

using namespace vo808::circuit;
using testkit::expectSameSolution;
using testkit::loadText;
using testkit::sameBits;
using testkit::setInput;

namespace {

// Two capacitors and no nonlinear ports, so steps on this circuit need no Newton iteration and can
// be checked against plain matrix arithmetic.
const char* const rcLadderText = "VIN in 0 input in\nR1 in a 1k\nC1 a 0 100n\nR2 a b 2k\nC2 b 0 47n\n"
                                 ".output out b\n";

// The tests bypass advance(), so the circuit is stamped here; record 0 must be built before a test
// reads its companion values or takes a step.
Circuit stampedCircuit(const char* text)
{
    Circuit c = loadText(text);
    c.stamp();
    return c;
}

// Returns a copy, because a later step may overwrite the row. Rows lie ringStride doubles apart,
// and count must not exceed that stride.
std::vector<double> ringRow(const Circuit& c, int row, int count)
{
    const double* begin = c.solverState().ring.data() + static_cast<long>(row) * c.solverState().ringStride;
    return std::vector<double>(begin, begin + count);
}

} // namespace

TEST(TimeStep, MainStepsTurnTheRingByIndex)
{
    Circuit c = stampedCircuit(testkit::diodeRcText);
    CircuitParts::of(c).state.capacitorVoltages[0] = 0.25;
    setInput(c, "in", 1.0);

    // The first step forms the history from the capacitor voltages, writes row 1 and
    // keeps what it started from in row 2.
    const double h0 = 0.25 * c.discretisation(0).companion[0] + 0;
    ASSERT_TRUE(c.timeStep(0, c.solverState().inputs.data()));
    // The triple is current, next, previous. Each main step moves next to current, previous to
    // next and current to previous, so no row is copied: (1,0,2), (0,2,1), (2,1,0), then (1,0,2)
    // again.
    EXPECT_EQ((std::vector<int>{c.solverState().ringCurrent, c.solverState().ringNext, c.solverState().ringPrevious}),
              (std::vector<int>{1, 0, 2}));
    // Compared exactly: the history is voltage times companion plus current, and the capacitor
    // current is still 0 here.
    EXPECT_EQ(ringRow(c, 2, 1)[0], h0);
    EXPECT_TRUE(c.solverState().ringValid);
    EXPECT_TRUE(c.solverState().capacitorStateStale);
    EXPECT_TRUE(c.solverState().predictorReady);
    // A ring row holds more than capacitor state: in row 1 the output sits at element 1, behind
    // the state at element 0.
    EXPECT_EQ(c.solverState().outputs[0],
              c.solverState().ring[static_cast<std::size_t>(c.solverState().ringStride) * 1 + 1]);

    // The second takes row 1 as it is; from then on the indices turn with period 3.
    const std::vector<double> row1 = ringRow(c, 1, 1);
    ASSERT_TRUE(c.timeStep(0, c.solverState().inputs.data()));
    EXPECT_EQ((std::vector<int>{c.solverState().ringCurrent, c.solverState().ringNext, c.solverState().ringPrevious}),
              (std::vector<int>{0, 2, 1}));
    // Row 1 was the start of the second step and must come through unchanged, since it now serves
    // as the previous row.
    EXPECT_EQ(ringRow(c, 1, 1), row1);
    ASSERT_TRUE(c.timeStep(0, c.solverState().inputs.data()));
    EXPECT_EQ((std::vector<int>{c.solverState().ringCurrent, c.solverState().ringNext, c.solverState().ringPrevious}),
              (std::vector<int>{2, 1, 0}));
    ASSERT_TRUE(c.timeStep(0, c.solverState().inputs.data()));
    EXPECT_EQ((std::vector<int>{c.solverState().ringCurrent, c.solverState().ringNext, c.solverState().ringPrevious}),
              (std::vector<int>{1, 0, 2}));
}

TEST(TimeStep, SideStepWorksFromTheCapacitorState)
{
    Circuit c = stampedCircuit(rcLadderText);
    setInput(c, "in", 1.0);
    for (int k = 0; k < 5; ++k)
        ASSERT_TRUE(c.timeStep(0, c.solverState().inputs.data()));

    // The main steps left the capacitor voltages and currents stale. The copy is refreshed by hand
    // to get the side step's starting point, while c itself must do that refresh inside timeStep.
    Circuit expected = c;
    expected.refreshHistory();
    const int current = c.solverState().ringCurrent;
    const int next = c.solverState().ringNext;
    const int previous = c.solverState().ringPrevious;
    ASSERT_TRUE(c.timeStep(1, c.solverState().inputs.data()));
    EXPECT_FALSE(c.solverState().ringValid);
    EXPECT_FALSE(c.solverState().capacitorStateStale);
    EXPECT_FALSE(c.solverState().predictorReady);
    // A side step does not write its result to the ring, so the indices stay put and only
    // ringValid tells the next main step not to trust the rows.
    EXPECT_EQ((std::vector<int>{c.solverState().ringCurrent, c.solverState().ringNext, c.solverState().ringPrevious}),
              (std::vector<int>{current, next, previous}));

    // The depth-1 step is the quarter-step companion model applied to the refreshed
    // capacitor state: check it against the record's matrices directly.
    const Discretisation& d1 = c.discretisation(1);
    ASSERT_TRUE(d1.ready);
    EXPECT_EQ(d1.step, c.discretisation(0).step * 0.25);
    const int S = c.circuitTopology().capacitorCount;
    std::vector<double> h(static_cast<std::size_t>(S));
    // The history term of each capacitor is companion * voltage + current, using the companion
    // values of the quarter-step record; those of record 0 belong to a different step length.
    for (int k = 0; k < S; ++k)
        h[static_cast<std::size_t>(k)] = expected.solverState().capacitorVoltages[static_cast<std::size_t>(k)]
                                             * d1.companion[static_cast<std::size_t>(k)]
                                         + expected.solverState().capacitorCurrents[static_cast<std::size_t>(k)];
    for (int k = 0; k < S; ++k)
    {
        // The new state is the record's constant, plus its row-major S by S matrix times h, plus
        // the input's contribution.
        double next = d1.stateOffset[static_cast<std::size_t>(k)];
        for (int j = 0; j < S; ++j)
            next += d1.stateFromState[static_cast<std::size_t>(k * S + j)] * h[static_cast<std::size_t>(j)];
        // Column 0 is the input "in", and the factor 1.0 is the level set at the top of the test.
        next += d1.stateFromInput[static_cast<std::size_t>(k * c.circuitTopology().inputCount + 0)] * 1.0;
        // With next = companion * v + i and i = companion * v - h, half the sum of next and h is
        // companion * v and half their difference is i. voltageScale therefore takes in both the
        // halving and the division by the companion value.
        EXPECT_NEAR(c.solverState().capacitorVoltages[static_cast<std::size_t>(k)],
                    (next + h[static_cast<std::size_t>(k)]) * d1.voltageScale[static_cast<std::size_t>(k)], 1e-12);
        EXPECT_NEAR(c.solverState().capacitorCurrents[static_cast<std::size_t>(k)],
                    (next - h[static_cast<std::size_t>(k)]) * 0.5, 1e-12);
    }

    // The next main step forms its history from the capacitor state in the depth-0
    // record's terms.
    ASSERT_TRUE(c.timeStep(0, c.solverState().inputs.data()));
    EXPECT_TRUE(c.solverState().ringValid);
    // The capacitor voltages and currents read here are still those the side step left, because a
    // main step only marks them stale. They are thus the values this step started from, and a
    // tolerance of 0 demands an exact match.
    EXPECT_NEAR(ringRow(c, c.solverState().ringPrevious, 1)[0],
                c.discretisation(0).companion[0] * (c.solverState().capacitorVoltages[0])
                    + c.solverState().capacitorCurrents[0],
                0);
}

TEST(TimeStep, EdgeSetRecordIsBuiltOnFirstUseWithBackwardEuler)
{
    Circuit c = stampedCircuit(rcLadderText);
    // Records 4 and up form the edge set, so depth 2 uses record 6 there and record 2 otherwise.
    ASSERT_FALSE(c.discretisation(6).ready);
    CircuitParts::of(c).state.edgeSet = true;
    ASSERT_TRUE(c.timeStep(2, c.solverState().inputs.data()));
    // The flag belongs to the caller: timeStep does not clear it, and left on it would put the
    // later main step in the edge set too.
    CircuitParts::of(c).state.edgeSet = false;
    EXPECT_TRUE(c.discretisation(6).ready);
    // One flag per capacitor, so both capacitors of the ladder use backward Euler.
    EXPECT_EQ(c.discretisation(6).backwardEuler, (std::vector<std::uint8_t>{1, 1}));
    EXPECT_EQ(c.discretisation(6).step, c.discretisation(0).step / 16);
    EXPECT_FALSE(c.discretisation(2).ready);
    const Discretisation record6 = c.discretisation(6);
    ASSERT_TRUE(c.timeStep(0, c.solverState().inputs.data()));
    // The copy taken before the main step shows that stepping with another record does not rebuild
    // or alter this one.
    EXPECT_TRUE(sameBits(c.discretisation(6).updateColumns.data, record6.updateColumns.data));
}

TEST(TimeStep, FailedStepLeavesTheSolutionAlone)
{
    Circuit c = stampedCircuit(testkit::diodeRcText);
    setInput(c, "in", 2.0);
    for (int k = 0; k < 3; ++k)
        ASSERT_TRUE(c.timeStep(0, c.solverState().inputs.data()));
    const Circuit before = c;
    const std::uint32_t steps = static_cast<std::uint32_t>(c.solverState().predictorSteps);

    // A tolerance of 0 cannot be met.
    CircuitParts::of(c).state.tolerance = 0;
    // The input moves as well, so a step that wrote any part of its result before failing would
    // show up as a difference.
    setInput(c, "in", 3.0);
    EXPECT_FALSE(c.timeStep(0, c.solverState().inputs.data()));
    expectSameSolution(c, before);
    // The solution survives, but what was derived from it does not: the prediction, the device
    // evaluations and the active factorisation are all marked unusable, and the failed step is
    // left out of the predictor statistics.
    EXPECT_FALSE(c.solverState().predictorReady);
    EXPECT_FALSE(c.solverState().devicesFresh);
    EXPECT_FALSE(c.discretisation(0).activeFactorised);
    EXPECT_EQ(static_cast<std::uint32_t>(c.solverState().predictorSteps), steps);
    EXPECT_TRUE(sameBits(c.solverState().previousPortVoltages, before.solverState().previousPortVoltages));

    // The same for a side step.
    EXPECT_FALSE(c.timeStep(2, c.solverState().inputs.data()));
    EXPECT_TRUE(sameBits(c.solverState().outputs, before.solverState().outputs));
    EXPECT_TRUE(sameBits(c.solverState().portVoltages, before.solverState().portVoltages));
}

TEST(TimeStep, PredictionStartsEachPortByItsKind)
{
    // A diode (junction), an op-amp output stage (clamp port, free port).
    Circuit c = stampedCircuit(".model dx D(IS=1e-14)\nVIN in 0 input in\nR1 in a 1k\nD1 a 0 dx\n"
                               "R2 m 0 10k\nR3 m out 100k\nX1 a m out opamp 3meg 1e5 13.5\n.output out out\n");
    ASSERT_EQ(c.circuitTopology().portCount, 3);
    ASSERT_EQ(c.circuitTopology().portLimitKinds, (std::vector<std::uint8_t>{Junction, Clamp, Free}));
    // A fixed limit makes the junction cases definite: an extrapolated 0.55 lies below 0.73 and
    // 1.8 lies above it.
    CircuitParts::of(c).topology.portLimit[0] = 0.73;
    // With an infinite tolerance Newton accepts its start, so the step leaves the
    // predicted voltages in place.
    CircuitParts::of(c).state.tolerance = INFINITY;
    // Sets the last two port voltage vectors and returns where Newton started. The flags are set
    // on every call because the step before may have changed them.
    const auto predicted = [&c](double now, double before) {
        CircuitParts::of(c).state.portVoltages = {now, 0.2, 1.0};
        CircuitParts::of(c).state.previousPortVoltages = {before, 0.1, 0.25};
        CircuitParts::of(c).state.predictorReady = true;
        CircuitParts::of(c).state.usePredictor = true;
        CircuitParts::of(c).state.predictorTrial = false;
        EXPECT_TRUE(c.timeStep(0, c.solverState().inputs.data()));
        return c.solverState().portVoltages;
    };
    const double vt = 0.025864186;
    // Below the limit a junction is extrapolated linearly: 2 * 0.5 - 0.45 = 0.55.
    EXPECT_NEAR(predicted(0.5, 0.45)[0], 0.55, 1e-15);
    // Plain extrapolation would give 1.8, above the limit, so the rise of 1.2 is compressed
    // logarithmically to about 0.0998.
    EXPECT_NEAR(predicted(0.6, -0.6)[0], 0.6 + vt * std::log(1.2 / vt + 1), 1e-15);
    EXPECT_NEAR(predicted(0.6, -0.6)[0], 0.6998, 1e-4);
    // Extrapolation gives 2 * 0.6 - 2.4 = -1.2, and the start is held at -1.0.
    EXPECT_EQ(predicted(0.6, 2.4)[0], -1.0);
    const std::vector<double> v = predicted(0.5, 0.45);
    EXPECT_EQ(v[1], 0.2);  // the clamp port starts from its last value
    EXPECT_EQ(v[2], 1.75); // the free port from the extrapolation 2v - w

    // During a trial the opposite choice applies: no prediction.
    CircuitParts::of(c).state.portVoltages = {0.5, 0.2, 1.0};
    CircuitParts::of(c).state.previousPortVoltages = {0.45, 0.1, 0.25};
    CircuitParts::of(c).state.predictorTrial = true;
    CircuitParts::of(c).state.predictorReady = true;
    ASSERT_TRUE(c.timeStep(0, c.solverState().inputs.data()));
    // usePredictor is still true from the calls above, so the trial inverts it. With prediction
    // the first and third ports would have started at 0.55 and 1.75.
    EXPECT_EQ(c.solverState().portVoltages, (std::vector<double>{0.5, 0.2, 1.0}));
}

TEST(TimeStep, PredictorPeriodsSettleAndTrial)
{
    Circuit c = stampedCircuit(testkit::diodeRcText);
    CircuitParts::of(c).state.tolerance = INFINITY; // no Newton iterations: the means are set by hand below
    // One step short of the settled period of 16384, so the next step closes it.
    for (int k = 0; k < 16383; ++k)
        ASSERT_TRUE(c.timeStep(0, c.solverState().inputs.data()));
    EXPECT_FALSE(c.solverState().predictorTrial);
    EXPECT_EQ(c.solverState().predictorSteps, 16383);
    // The closing step adds no iterations of its own, so the mean comes out at exactly 20.0 and
    // becomes the baseline of the trial.
    CircuitParts::of(c).state.predictorIterations = 16384 * 20;
    ASSERT_TRUE(c.timeStep(0, c.solverState().inputs.data()));
    EXPECT_TRUE(c.solverState().predictorTrial);
    EXPECT_EQ(c.solverState().predictorBaseline, 20.0);
    EXPECT_EQ(c.solverState().predictorSteps, 0);
    EXPECT_FALSE(c.solverState().usePredictor);

    // A trial mean of exactly 0.95 times the baseline keeps the settled choice.
    ASSERT_EQ(0.95 * 20.0, 19.0);
    // Places the circuit one step before the end of a 1024-step trial with a chosen iteration
    // total, then takes the step that decides it.
    const auto trial = [&c](std::int32_t iterations) {
        CircuitParts::of(c).state.predictorTrial = true;
        CircuitParts::of(c).state.predictorBaseline = 20.0;
        CircuitParts::of(c).state.predictorSteps = 1023;
        CircuitParts::of(c).state.predictorIterations = iterations;
        EXPECT_TRUE(c.timeStep(0, c.solverState().inputs.data()));
        EXPECT_FALSE(c.solverState().predictorTrial);
        EXPECT_EQ(c.solverState().predictorSteps, 0);
    };
    trial(1024 * 19);
    EXPECT_FALSE(c.solverState().usePredictor);
    // One iteration fewer gives a mean of about 18.999, under the threshold of 19, so the trial's
    // choice wins and usePredictor flips from false to true.
    trial(1024 * 19 - 1);
    EXPECT_TRUE(c.solverState().usePredictor);

    // Side steps do not count.
    CircuitParts::of(c).state.predictorSteps = 5;
    ASSERT_TRUE(c.timeStep(1, c.solverState().inputs.data()));
    EXPECT_EQ(c.solverState().predictorSteps, 5);
}

TEST(TimeStep, CircuitsWithoutCapacitorsOrWithoutPorts)
{
    // No capacitors: the ports come from the constant and the inputs alone.
    Circuit clipper = stampedCircuit(".model dx D(IS=1e-14)\nVIN in 0 input in\nR1 in a 1k\nD1 a 0 dx\nD2 0 a dx\n"
                                     ".output out a\n");
    ASSERT_EQ(clipper.circuitTopology().capacitorCount, 0);
    setInput(clipper, "in", 5.0);
    ASSERT_TRUE(clipper.timeStep(0, clipper.solverState().inputs.data()));
    // The two opposed diodes hold the 5 V input to about one forward drop.
    EXPECT_NEAR(clipper.solverState().outputs[0], 0.7, 0.1);
    // The ring turns in the same order even with no capacitor state to carry.
    EXPECT_EQ(clipper.solverState().ringCurrent, 1);
    ASSERT_TRUE(clipper.timeStep(0, clipper.solverState().inputs.data()));
    EXPECT_EQ(clipper.solverState().ringCurrent, 0);

    // No ports: always succeeds, the predictor statistics count with no iterations.
    Circuit ladder = stampedCircuit(rcLadderText);
    setInput(ladder, "in", 1.0);
    // These flags are set on purpose, so that the step has to cope with them on a circuit that has
    // nothing to predict, and has to clear devicesFresh.
    CircuitParts::of(ladder).state.predictorReady = true;
    CircuitParts::of(ladder).state.devicesFresh = true;
    CircuitParts::of(ladder).state.usePredictor = true;
    ASSERT_TRUE(ladder.timeStep(0, ladder.solverState().inputs.data()));
    EXPECT_FALSE(ladder.solverState().devicesFresh);
    EXPECT_EQ(ladder.solverState().predictorSteps, 1);
    EXPECT_EQ(ladder.solverState().predictorIterations, 0);
    EXPECT_GT(ladder.solverState().outputs[0], 0.0);
}
