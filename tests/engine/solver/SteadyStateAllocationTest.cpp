// Stepping allocates nothing once every record a circuit steps with is built: not
// the Newton members of any size, not the substeps after a failure or a trigger, not
// the softened retries, and not linear mode once it has been entered the first time
// (its steps, its exits and its later entries).

#include "engine/circuit/CircuitParts.h"
#include "tests/support/DecayingCircuits.h"
#include "tests/support/SolverTestSupport.h"

#include "tests/support/AllocationCounter.h"

#include <cmath>
#include <string>

using namespace vo808::circuit;
using testkit::loadText;
using testkit::setInput;

namespace {

std::string diodeLadderText(int n)
{
    std::string text = ".model dx D(IS=1e-14)\nVIN in 0 input in\n";
    std::string previous = "in";
    for (int k = 0; k < n; ++k)
    {
        const std::string node = "n" + std::to_string(k);
        text += "R" + std::to_string(k) + " " + previous + " " + node + " 1k\nC" + std::to_string(k) + " " + node
                + " 0 10n\nD" + std::to_string(k) + " " + node + " 0 dx\n";
        previous = node;
    }
    return text + ".output out " + previous + "\n";
}

// One second's worth of the sample paths: quiet samples, a trigger with edge
// substeps, the quarter steps that follow, and a sample whose full step fails.
void exercise(Circuit& c, int samples, int& phase)
{
    for (int k = 0; k < samples; ++k, ++phase)
    {
        setInput(c, "in", 2.0 * std::sin(0.01 * phase) + (phase % 400 < 200 ? 1.0 : -1.0));
        if (phase % 400 == 0 || phase % 400 == 200)
        {
            CircuitParts::of(c).state.inputJump = true;
            CircuitParts::of(c).state.edgeSubsteps = 6;
            CircuitParts::of(c).state.substepCountdown = 4;
        }
        c.advance();
    }
}

} // namespace

TEST(SteadyStateAllocation, SteppingAllocatesNothing)
{
    const std::string texts[] = {
        diodeLadderText(1),  diodeLadderText(3),       diodeLadderText(8),
        diodeLadderText(12), diodeLadderText(13),      diodeLadderText(16),
        diodeLadderText(20), testkit::everyDeviceText, "VIN in 0 input in\nR1 in a 1k\nC1 a 0 100n\n.output out a\n"};
    for (const std::string& text : texts)
    {
        Circuit c = loadText(text);
        c.setName("allocation");
        setInput(c, "in", 0.0);
        ASSERT_TRUE(c.solveDc());
        int phase = 0;
        exercise(c, 1000, phase);
        // Spoil the four normal records so that failing samples run the splits and
        // the softened retries too.
        Circuit failing = c;
        for (const int record : {0, 1, 2, 3})
        {
            Discretisation& d = CircuitParts::of(failing).discretisations[static_cast<std::size_t>(record)];
            if (!d.ready)
                failing.discretise(d, false);
            if (failing.circuitTopology().portCount > 0)
                d.predictionOffset[0] = 1e31;
        }
        failing.advance();

        testkit::startCountingAllocations();
        exercise(c, 2000, phase);
        for (int k = 0; k < 10; ++k)
            failing.advance();
        const long allocations = testkit::stopCountingAllocations();
        EXPECT_EQ(allocations, 0) << c.circuitTopology().portCount << " ports";
        EXPECT_EQ(c.solverCounters().failedSteps, 0u) << c.circuitTopology().portCount << " ports";
        if (failing.circuitTopology().portCount > 0)
        {
            EXPECT_EQ(failing.solverCounters().failedSteps, 11u);
        }
    }
}

TEST(SteadyStateAllocation, LinearModeAllocatesNothingOnceEntered)
{
    using namespace testkit::decaying_circuits;
    for (const Strike& strike : strikes)
    {
        SCOPED_TRACE(strike.name);
        Circuit c = load(strike);
        c.solveDc();
        // One strike builds every record and enters linear mode for the first time.
        const long second = std::lround(c.circuitSettings().sampleRate);
        run(c, strike, 0, second / 2, nullptr);
        ASSERT_GT(c.solverCounters().linearEntries, 0u);

        // A second strike and its decay: the stays end, linear mode is entered again,
        // by the full step and the tick's fast step alike.
        const std::uint32_t entries = c.solverCounters().linearEntries;
        const std::uint32_t linearSteps = c.solverCounters().linearSteps;
        testkit::startCountingAllocations();
        run(c, strike, 0, second, nullptr);
        const long allocations = testkit::stopCountingAllocations();
        EXPECT_EQ(allocations, 0);
        EXPECT_GT(c.solverCounters().linearEntries, entries + 1);
        EXPECT_GT(c.solverCounters().linearSteps, linearSteps + static_cast<std::uint32_t>(second / 2));
        EXPECT_EQ(c.solverCounters().failedSteps, 0u);
    }
}
