#include "engine/circuit/CircuitParts.h"
#include "tests/support/SolverTestSupport.h"

#include <cmath>
#include <stdexcept>

using namespace vo808::circuit;
using testkit::expectSameSolution;
using testkit::loadText;
using testkit::sameBits;
using testkit::setInput;

namespace {

// The k-th of four points between two input vectors, as the step control forms it.
std::vector<double> interpolated(const std::vector<double>& from, const std::vector<double>& to, int k, int fixed)
{
    std::vector<double> out = from;
    for (std::size_t i = static_cast<std::size_t>(fixed); i < from.size(); ++i)
        out[i] = (to[i] - from[i]) * k * 0.25 + from[i];
    return out;
}

// A record that can never converge: its port voltages at zero current lie at 1e31 V.
void spoil(Circuit& c, int record)
{
    Discretisation& d = CircuitParts::of(c).discretisations[static_cast<std::size_t>(record)];
    if (!d.ready)
        c.discretise(d, record >= 4);
    d.predictionOffset[0] = 1e31;
}

// A diode behind an RC, stepped into a running state, with its input moving. These
// tests follow the Newton paths, so the circuit is kept out of linear mode.
Circuit runningDiodeCircuit()
{
    Circuit c = loadText(testkit::diodeRcText);
    for (int k = 0; k < 20; ++k)
    {
        setInput(c, "in", std::sin(0.3 * k));
        c.advance();
    }
    if (c.linearMode().active)
        c.leaveLinearMode();
    CircuitParts::of(c).linear.retryCountdown = 1 << 30;
    return c;
}

// The manual equivalent of four quarter steps at depth 1, each in the edge set while
// edge quarters remain.
void manualQuarterSteps(Circuit& c, int& edgeQuarters)
{
    const std::vector<double> from = c.solverState().previousInputs;
    for (int k = 1; k <= 4; ++k)
    {
        CircuitParts::of(c).state.edgeSet = edgeQuarters > 0;
        if (edgeQuarters > 0)
            --edgeQuarters;
        ASSERT_TRUE(
            c.timeStep(1, interpolated(from, c.solverState().inputs, k, c.circuitTopology().fixedSourceCount).data()));
        CircuitParts::of(c).state.edgeSet = false;
    }
    CircuitParts::of(c).state.previousInputs = CircuitParts::of(c).state.inputs;
}

} // namespace

TEST(StepControl, JumpSampleSettlesInSixteenStepsThenQuarterStepsFollowTheEdgeCount)
{
    Circuit c = runningDiodeCircuit();
    setInput(c, "in", 4.0);
    CircuitParts::of(c).state.inputJump = true;
    CircuitParts::of(c).state.edgeSubsteps = 6;
    CircuitParts::of(c).state.substepCountdown = 3;

    Circuit manual = c;
    for (int k = 0; k < 16; ++k)
    {
        CircuitParts::of(manual).state.edgeSet = true; // 6 edge quarters cover all four groups
        ASSERT_TRUE(manual.timeStep(2, manual.solverState().inputs.data()));
        CircuitParts::of(manual).state.edgeSet = false;
    }
    CircuitParts::of(manual).state.previousInputs = CircuitParts::of(manual).state.inputs;

    c.advance();
    expectSameSolution(c, manual);
    EXPECT_FALSE(c.solverState().inputJump);
    EXPECT_EQ(c.solverState().edgeSubsteps, 2);
    EXPECT_EQ(c.solverState().substepCountdown, 2);
    EXPECT_EQ(c.solverState().previousInputs, c.solverState().inputs);

    // The next sample is quarter-stepped: quarters 1 and 2 in the edge set.
    setInput(c, "in", 3.0);
    setInput(manual, "in", 3.0);
    int edgeQuarters = 2;
    manualQuarterSteps(manual, edgeQuarters);
    c.advance();
    expectSameSolution(c, manual);
    EXPECT_EQ(c.solverState().edgeSubsteps, 0);
    EXPECT_EQ(c.solverState().substepCountdown, 1);
    EXPECT_EQ(c.solverCounters().failedSteps, 0u);

    // An edge count alone forces quarter steps and leaves the substep count at 0.
    CircuitParts::of(c).state.substepCountdown = 0;
    CircuitParts::of(c).state.edgeSubsteps = 1;
    manual = c;
    setInput(c, "in", 2.5);
    setInput(manual, "in", 2.5);
    edgeQuarters = 1;
    manualQuarterSteps(manual, edgeQuarters);
    c.advance();
    expectSameSolution(c, manual);
    EXPECT_EQ(c.solverState().substepCountdown, 0);
    EXPECT_EQ(c.solverState().edgeSubsteps, 0);
}

TEST(StepControl, FailedFullStepIsRedoneAsQuarterStepsAndTheNext32Follow)
{
    Circuit c = runningDiodeCircuit();
    spoil(c, 0);
    Circuit manual = c;
    const std::uint32_t substepped = c.solverCounters().substepSamples;
    for (int sample = 0; sample < 34; ++sample)
    {
        setInput(c, "in", 0.5 + 0.1 * sample);
        setInput(manual, "in", 0.5 + 0.1 * sample);
        int noEdges = 0;
        manualQuarterSteps(manual, noEdges);
        c.advance();
        SCOPED_TRACE(sample);
        expectSameSolution(c, manual);
        // The count is set to 32 by the failure and reaches 0 on the 32nd sample
        // after it; the sample after that tries a full step again, which fails again.
        if (sample == 0 || sample == 33)
            EXPECT_EQ(c.solverState().substepCountdown, 32);
        else
            EXPECT_EQ(c.solverState().substepCountdown, 32 - sample);
    }
    EXPECT_EQ(c.solverCounters().substepSamples - substepped, 34u);
    EXPECT_EQ(c.solverCounters().failedSteps, 0u);
}

TEST(StepControl, FailingSubstepsSplitIntoFourOfTheNextDepth)
{
    Circuit c = runningDiodeCircuit();
    spoil(c, 0);
    spoil(c, 1);
    Circuit manual = c;
    setInput(c, "in", 1.5);
    setInput(manual, "in", 1.5);

    // Every quarter splits into four sixteenths, the inputs interpolated inside it.
    const std::vector<double> from = manual.solverState().previousInputs;
    for (int k = 1; k <= 4; ++k)
    {
        const std::vector<double> start =
            interpolated(from, manual.solverState().inputs, k - 1, manual.circuitTopology().fixedSourceCount);
        const std::vector<double> quarterStart = k == 1 ? from : start;
        const std::vector<double> quarterEnd =
            interpolated(from, manual.solverState().inputs, k, manual.circuitTopology().fixedSourceCount);
        for (int j = 1; j <= 4; ++j)
            ASSERT_TRUE(manual.timeStep(
                2, interpolated(quarterStart, quarterEnd, j, manual.circuitTopology().fixedSourceCount).data()));
    }
    c.advance();
    expectSameSolution(c, manual);
    EXPECT_EQ(c.solverCounters().failedSteps, 0u);
    EXPECT_FALSE(c.solverState().ringValid);
}

TEST(StepControl, SampleFailsOnlyAfterTheSoftenedRetriesAndCarriesOn)
{
    Circuit c = runningDiodeCircuit();
    for (int record = 0; record < 4; ++record)
        spoil(c, record);
    const Circuit before = c;
    setInput(c, "in", 2.0);
    c.advance();
    EXPECT_EQ(c.solverCounters().failedSteps, 1u);
    EXPECT_EQ(c.solverState().softening, 1.0);
    EXPECT_FALSE(c.solverState().edgeSet);
    EXPECT_EQ(c.solverCounters().rescuedSteps, 0u);
    EXPECT_FALSE(c.solverState().stepFault);
    EXPECT_TRUE(sameBits(c.solverState().outputs, before.solverState().outputs));
    EXPECT_TRUE(sameBits(c.solverState().portVoltages, before.solverState().portVoltages));
    EXPECT_EQ(c.solverState().previousInputs, c.solverState().inputs);
    EXPECT_EQ(c.solverCounters().stepCount, before.solverCounters().stepCount + 1);
    EXPECT_EQ(c.solverState().substepCountdown, 32);
}

TEST(StepControl, FourthInterpolatedInputIsComputedNotCopied)
{
    // Input pairs whose fourth point (to - from) * 4 * 0.25 + from differs in its
    // bits from to itself.
    double from = 0;
    double to = 0;
    for (int a = 1; a < 1000 && from == to; ++a)
    {
        const double x = a * 0.1;
        const double y = a * 0.7 + 0.3;
        if ((y - x) * 4 * 0.25 + x != y)
        {
            from = x;
            to = y;
        }
    }
    ASSERT_NE(from, to);

    Circuit c = runningDiodeCircuit();
    CircuitParts::of(c).state.substepCountdown = 1;
    setInput(c, "in", from);
    c.advance(); // quarter-stepped; the inputs reach previousInputs
    CircuitParts::of(c).state.substepCountdown = 1;
    setInput(c, "in", to);
    c.advance();
    const std::size_t in =
        static_cast<std::size_t>(c.circuitTopology().fixedSourceCount + c.circuitTopology().netlist.findInput("in"));
    EXPECT_EQ(c.solverScratch().quarterEnd[in], (to - from) * 4 * 0.25 + from);
    EXPECT_NE(c.solverScratch().quarterEnd[in], to);
}

TEST(StepControl, CircuitWithoutPortsUsesTheCachedProductWhenQuiet)
{
    Circuit c = loadText("VIN in 0 input in\nR1 in a 1k\nC1 a 0 100n\nR2 a b 2k\nC2 b 0 47n\n.output out b\n");
    Circuit kernel = c;
    kernel.stamp();
    for (int k = 0; k < 10; ++k)
    {
        setInput(c, "in", std::cos(0.2 * k));
        setInput(kernel, "in", std::cos(0.2 * k));
        c.advance();
        ASSERT_TRUE(kernel.timeStep(0, kernel.solverState().inputs.data()));
        expectSameSolution(c, kernel);
    }
    // Only the first sample after loading took a kernel step.
    EXPECT_EQ(c.solverState().predictorSteps, 1);
    EXPECT_EQ(kernel.solverState().predictorSteps, 10);

    // After a jump sample the next one takes a kernel step, then the product again.
    CircuitParts::of(c).state.inputJump = true;
    c.advance();
    EXPECT_FALSE(c.solverState().ringValid);
    c.advance();
    EXPECT_EQ(c.solverState().predictorSteps, 2);
    c.advance();
    EXPECT_EQ(c.solverState().predictorSteps, 2);
}

TEST(StepControl, NoExceptionLeavesStep)
{
    // Two voltage sources in parallel: the stamp itself fails.
    Circuit loop = loadText("VIN in 0 input in\nV2 in 0 1\nR1 in 0 1k\n.output out in\n");
    setInput(loop, "in", 0.5);
    EXPECT_NO_THROW(loop.advance());
    EXPECT_TRUE(loop.solverState().stepFault);
    EXPECT_TRUE(loop.circuitSettings().dirty);
    EXPECT_EQ(loop.solverCounters().failedSteps, 1u);
    EXPECT_EQ(loop.solverCounters().stepCount, 1u);
    EXPECT_EQ(loop.solverState().outputs, std::vector<double>{0.0});
    EXPECT_EQ(loop.solverState().previousInputs, loop.solverState().inputs);

    // A record needed only for the quarter steps cannot be built: the outputs stay
    // as they were before the sample, and nothing is left in the edge set or softened.
    Circuit c = runningDiodeCircuit();
    spoil(c, 0);
    std::fill(CircuitParts::of(c).matrices.conductance.begin(), CircuitParts::of(c).matrices.conductance.end(), 0.0);
    const std::vector<double> outputs = c.solverState().outputs;
    CircuitParts::of(c).state.edgeSubsteps = 0;
    setInput(c, "in", 3.0);
    EXPECT_NO_THROW(c.advance());
    EXPECT_TRUE(c.solverState().stepFault);
    EXPECT_EQ(c.solverCounters().failedSteps, 1u);
    EXPECT_TRUE(sameBits(c.solverState().outputs, outputs));
    EXPECT_FALSE(c.solverState().edgeSet);
    EXPECT_EQ(c.solverState().softening, 1.0);
    EXPECT_EQ(c.solverState().previousInputs, c.solverState().inputs);

    // The public substep operations still report the error to a direct caller.
    EXPECT_THROW(c.quarterSteps(1, c.solverState().previousInputs.data(), c.solverState().inputs.data()),
                 std::runtime_error);
}

namespace {

// A sample whose input is not a number fails instead of converging on it, so the
// circuit's state stays finite and the next good sample plays on from it.
TEST(StepControl, AnInputThatIsNotANumberFailsTheSampleAndLeavesTheStateFinite)
{
    Circuit c = runningDiodeCircuit();
    const std::uint32_t failedBefore = c.solverCounters().failedSteps;
    setInput(c, "in", std::nan(""));
    c.advance();
    EXPECT_EQ(c.solverCounters().failedSteps, failedBefore + 1);

    setInput(c, "in", 0.5);
    for (int k = 0; k < 40; ++k)
        c.advance();
    c.refreshHistory();
    for (const double v : c.solverState().capacitorVoltages)
        EXPECT_TRUE(std::isfinite(v));
    for (const double v : c.solverState().outputs)
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_FALSE(c.solverState().stepFault); // a bad input passes; the circuit is sound

    // A state that is no number cannot recover: the failed sample marks the circuit.
    std::fill(CircuitParts::of(c).state.portVoltages.begin(), CircuitParts::of(c).state.portVoltages.end(),
              std::nan(""));
    std::fill(CircuitParts::of(c).state.ring.begin(), CircuitParts::of(c).state.ring.end(), std::nan(""));
    c.advance();
    EXPECT_TRUE(c.solverState().stepFault);
}

} // namespace
