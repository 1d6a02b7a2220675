#include "engine/circuit/CircuitParts.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/CircuitTestSupport.h"
#include "tests/support/ScopedSwitch.h"

#include "engine/circuit/LinkedCircuit.h"
#include "engine/circuit/LinkedCircuitParts.h"
#include "engine/voices/NodeTable.h"
#include "engine/circuit/EngineSwitches.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <string>
#include <type_traits>

namespace {

using namespace vo808::circuit;
using testkit::loadBound;
using vo808::NodeTable;

// A linked circuit steps only through tick, inside the node table: Circuit's own
// steps and counters, and the circuit as a whole, are not open to its users.
template <typename C>
concept StepsOffTheTable = requires(C& circuit)
{
    circuit.advance();
};
template <typename C>
concept ShowsSolverCounters = requires(const C& circuit)
{
    circuit.solverCounters();
};
static_assert(StepsOffTheTable<Circuit> && !StepsOffTheTable<LinkedCircuit>);
static_assert(ShowsSolverCounters<Circuit> && !ShowsSolverCounters<LinkedCircuit>);
static_assert(!std::is_convertible_v<LinkedCircuit&, Circuit&>);
static_assert(!std::is_convertible_v<const LinkedCircuit&, const Circuit&>);

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// out = (in + 5) / 2 at once (less a hair for the solver's 1 gigohm shunts): no
// state, so every output movement is the input's.
const char* const offsetDivider = "VB b 0 5\nV1 x 0 input in\nR1 x a 1k\nR2 a b 1k\n.output out a\n";
// out = in / 2, its input named like a signal from another part of the voice.
const char* const wakeDivider = "V1 x 0 input @x\nR1 x a 1k\nR2 a 0 1k\n.output out a\n";

std::string capacitorCircuit(const std::string& farads)
{
    return "V1 x 0 input in\nR1 x a 1k\nC1 a 0 " + farads + "\n";
}

// Ticks until the circuit sleeps; the number of ticks taken, or -1 after `most`.
int ticksUntilAsleep(LinkedCircuit& circuit, NodeTable& nodes, int quietLimit, int most = 10000)
{
    for (int n = 1; n <= most; ++n)
    {
        circuit.tick(nodes.values(), quietLimit);
        if (!circuit.isAwake())
            return n;
    }
    return -1;
}

TEST(LinkedCircuitTick, InputsAndOutputsGoThroughTheTable)
{
    NodeTable nodes;
    LinkedCircuit circuit = loadBound(offsetDivider, nodes);
    const int unrelated = nodes.slotFor("unrelated");
    const int in = nodes.slotFor("in");
    const int out = nodes.slotFor("out");
    nodes[unrelated] = 7.0;

    nodes[in] = 3.0;
    circuit.tick(nodes.values(), 1000);
    EXPECT_EQ(circuit.circuitTopology().fixedSourceCount, 1);
    EXPECT_EQ(circuit.solverState().inputs[1], 3.0); // declared inputs follow the fixed sources
    EXPECT_NEAR(nodes[out], 4.0, 1e-5);
    EXPECT_EQ(nodes[unrelated], 7.0);
    EXPECT_EQ(LinkedCircuitParts::ticks(circuit), 1u);
    EXPECT_EQ(LinkedCircuitParts::circuit(circuit).solverCounters().stepCount, 1u);

    nodes[in] = -1.0;
    circuit.tick(nodes.values(), 1000);
    EXPECT_NEAR(nodes[out], 2.0, 1e-5);
    EXPECT_EQ(LinkedCircuitParts::ticks(circuit), 2u);
    EXPECT_EQ(LinkedCircuitParts::circuit(circuit).solverCounters().stepCount, 2u);
}

TEST(LinkedCircuitTick, FallsAsleepAfterTheQuietLimit)
{
    // A limit of 1 or less ends the run at its first quiet sample.
    for (const int limit : {-3, 0, 1, 2, 5})
    {
        SCOPED_TRACE(limit);
        NodeTable nodes;
        LinkedCircuit circuit = loadBound(offsetDivider, nodes);
        const int out = nodes.slotFor("out");
        nodes[nodes.slotFor("in")] = 1.0;
        const int expected = limit < 1 ? 1 : limit;
        EXPECT_EQ(ticksUntilAsleep(circuit, nodes, limit), expected);
        EXPECT_EQ(LinkedCircuitParts::quietRunLength(circuit), expected);
        EXPECT_EQ(LinkedCircuitParts::ticks(circuit), static_cast<unsigned>(expected));

        // Without wake nodes nothing in the table wakes it, and the table keeps what
        // it holds: the sleeping circuit neither reads nor writes it.
        nodes[nodes.slotFor("in")] = 100.0;
        nodes[out] = -1.0;
        for (int n = 0; n < 5; ++n)
            circuit.tick(nodes.values(), limit);
        EXPECT_FALSE(circuit.isAwake());
        EXPECT_EQ(nodes[out], -1.0);
        EXPECT_EQ(LinkedCircuitParts::ticks(circuit), static_cast<unsigned>(expected));
        EXPECT_EQ(LinkedCircuitParts::circuit(circuit).solverCounters().stepCount, static_cast<unsigned>(expected));
        EXPECT_EQ(LinkedCircuitParts::quietRunLength(circuit), expected);
    }
}

TEST(LinkedCircuitTick, AWakeNodeMustMoveMoreThanTwentyMillivolts)
{
    NodeTable nodes;
    LinkedCircuit circuit = loadBound(wakeDivider, nodes);
    const int wake = nodes.slotFor("board.x");
    const int out = nodes.slotFor("out");
    ASSERT_EQ(circuit.wakeNodes(), std::vector<std::int32_t>{wake});

    EXPECT_EQ(ticksUntilAsleep(circuit, nodes, 3), 3);
    EXPECT_EQ(LinkedCircuitParts::wakeReference(circuit), std::vector<double>{0.0});

    for (const double held : {0.02, -0.02})
    {
        nodes[wake] = held;
        circuit.tick(nodes.values(), 3);
        EXPECT_FALSE(circuit.isAwake()) << held;
    }
    EXPECT_EQ(LinkedCircuitParts::circuit(circuit).solverCounters().stepCount, 3u);

    // A larger movement wakes the circuit, and the same call steps the sample.
    nodes[wake] = std::nextafter(0.02, 1.0);
    circuit.tick(nodes.values(), 3);
    EXPECT_TRUE(circuit.isAwake());
    EXPECT_EQ(LinkedCircuitParts::circuit(circuit).solverCounters().stepCount, 4u);
    EXPECT_EQ(LinkedCircuitParts::ticks(circuit), 4u);
    EXPECT_NEAR(nodes[out], 0.01, 1e-7);
    EXPECT_EQ(LinkedCircuitParts::quietRunLength(circuit), 1); // woke with a fresh run, whose first sample was quiet

    // The next sleep takes the wake node's present value as its reference: one loud
    // sample, then a run of three.
    nodes[wake] = 0.5;
    EXPECT_EQ(ticksUntilAsleep(circuit, nodes, 3), 4);
    EXPECT_EQ(LinkedCircuitParts::wakeReference(circuit), std::vector<double>{0.5});
    nodes[wake] = 0.51;
    circuit.tick(nodes.values(), 3);
    EXPECT_FALSE(circuit.isAwake());
    nodes[wake] = 0.47;
    circuit.tick(nodes.values(), 3);
    EXPECT_TRUE(circuit.isAwake());
}

TEST(LinkedCircuitTick, AnOutputMovingByExactlyTheThresholdIsQuiet)
{
    NodeTable nodes;
    LinkedCircuit start = loadBound(wakeDivider, nodes);
    const int in = nodes.slotFor("board.x");
    start.tick(nodes.values(), 100); // the run starts at input 0

    // The exact movement that input 1 gives, from a copy of the same circuit.
    LinkedCircuit scratch = start;
    CircuitParts::of(LinkedCircuitParts::circuit(scratch)).state.inputs[0] = 1.0;
    LinkedCircuitParts::circuit(scratch).advance();
    const double movement = std::fabs(scratch.solverState().outputs[0] - start.solverState().outputs[0]);
    ASSERT_GT(movement, 0.4);

    LinkedCircuit atThreshold = start;
    atThreshold.setQuietThreshold(movement);
    LinkedCircuit belowIt = start;
    belowIt.setQuietThreshold(std::nextafter(movement, 0.0));
    nodes[in] = 1.0;
    atThreshold.tick(nodes.values(), 100);
    belowIt.tick(nodes.values(), 100);
    EXPECT_EQ(LinkedCircuitParts::quietRunLength(atThreshold), 2);
    EXPECT_EQ(LinkedCircuitParts::quietRunLength(belowIt), 0);
}

TEST(LinkedCircuitTick, AQuietRunMeasuresFromItsFirstSample)
{
    NodeTable nodes;
    LinkedCircuit circuit = loadBound(wakeDivider, nodes);
    circuit.setQuietThreshold(1e-3);
    const int in = nodes.slotFor("board.x");

    // The output creeps by 0.3 mV a sample: never loud from one sample to the next,
    // but 1.2 mV from the run's start after four samples.
    std::vector<int> runs;
    for (int n = 0; n < 7; ++n)
    {
        nodes[in] = 0.6e-3 * n;
        circuit.tick(nodes.values(), 100);
        runs.push_back(LinkedCircuitParts::quietRunLength(circuit));
    }
    EXPECT_EQ(runs, (std::vector<int>{1, 2, 3, 4, 0, 1, 2}));
}

TEST(LinkedCircuitTick, MaskedOutputsSwingFreelyOnlyWhenMaskingIsOn)
{
    // "@a" is a board output (flagged in the mask); "steady" sits on a fixed source.
    const char* const text = "VB b 0 1\nV1 x 0 input in\nR1 x a 1k\nR2 a 0 1k\n.output @a a\n.output steady b\n";
    for (const bool masking : {false, true})
    {
        SCOPED_TRACE(masking);
        NodeTable nodes;
        LinkedCircuit circuit = loadBound(text, nodes);
        ASSERT_EQ(LinkedCircuitParts::quietMask(circuit), (std::vector<bool>{true, false}));
        circuit.setSleepy(masking);
        const int in = nodes.slotFor("in");
        int asleepAfter = -1;
        for (int n = 1; n <= 20 && asleepAfter < 0; ++n)
        {
            nodes[in] = n % 2 == 0 ? 1.0 : -1.0;
            circuit.tick(nodes.values(), 4);
            // The swinging output reaches the table every sample.
            EXPECT_NEAR(nodes[nodes.slotFor("board.a")], nodes[in] / 2, 1e-5);
            if (!circuit.isAwake())
                asleepAfter = n;
        }
        EXPECT_EQ(asleepAfter, masking ? 4 : -1);
    }
}

TEST(LinkedCircuitTick, OutputsThatAreNotFiniteKeepTheCircuitAwake)
{
    for (const double broken : {notANumber, infinity, -infinity})
    {
        for (const bool masked : {false, true})
        {
            SCOPED_TRACE(testing::Message() << broken << (masked ? " masked" : ""));
            NodeTable nodes;
            LinkedCircuit circuit = loadBound("V1 x 0 input in\nR1 x a 1k\nR2 a 0 1k\n.output @a a\n", nodes);
            circuit.setSleepy(masked);
            nodes[nodes.slotFor("in")] = broken;
            for (int n = 0; n < 20; ++n)
                circuit.tick(nodes.values(), 2);
            EXPECT_TRUE(circuit.isAwake());
            EXPECT_EQ(LinkedCircuitParts::quietRunLength(circuit), 0);
            EXPECT_FALSE(std::isfinite(nodes[nodes.slotFor("board.a")]));

            // Finite again, it sleeps as usual.
            nodes[nodes.slotFor("in")] = 1.0;
            EXPECT_EQ(ticksUntilAsleep(circuit, nodes, 2), 2);
        }
    }
}

TEST(LinkedCircuitTick, OnlyAFiniteValueWakesTheCircuit)
{
    NodeTable nodes;
    LinkedCircuit circuit = loadBound(offsetDivider, nodes);
    const int wake = nodes.slotFor("w");
    LinkedCircuitParts::wakeNodes(circuit) = {wake};

    EXPECT_EQ(ticksUntilAsleep(circuit, nodes, 1), 1);
    for (const double broken : {notANumber, infinity, -infinity})
    {
        nodes[wake] = broken;
        circuit.tick(nodes.values(), 1);
        EXPECT_FALSE(circuit.isAwake()) << broken;
    }
    nodes[wake] = 1.0;
    circuit.tick(nodes.values(), 1);
    EXPECT_EQ(LinkedCircuitParts::circuit(circuit).solverCounters().stepCount, 2u);

    // Asleep since a moment when the wake node was not a number: any finite value
    // wakes it, so the node's recovery is never missed.
    nodes[wake] = notANumber;
    circuit.wake();
    EXPECT_EQ(ticksUntilAsleep(circuit, nodes, 1), 1);
    ASSERT_TRUE(std::isnan(LinkedCircuitParts::wakeReference(circuit)[0]));
    circuit.tick(nodes.values(), 1);
    EXPECT_FALSE(circuit.isAwake());
    nodes[wake] = 0.0;
    circuit.tick(nodes.values(), 1);
    EXPECT_EQ(LinkedCircuitParts::circuit(circuit).solverCounters().stepCount, 4u);
}

TEST(LinkedCircuitTick, OnlyLargeCapacitorsMustHoldStill)
{
    // A 1 V step charges the capacitor through 1 kilohm: far more than 5 mV between
    // the first and the fourth sample. Only a capacitor of 1e-7 F or more counts.
    for (const auto& [farads, sleeps] : {std::pair{"9.9e-8", true}, std::pair{"1e-7", false}, std::pair{"1e-6", false}})
    {
        SCOPED_TRACE(farads);
        NodeTable nodes;
        LinkedCircuit circuit = loadBound(capacitorCircuit(farads), nodes);
        ASSERT_EQ(circuit.circuitTopology().capacitances[0], std::stod(farads));
        nodes[nodes.slotFor("in")] = 1.0;
        for (int n = 0; n < 4; ++n)
            circuit.tick(nodes.values(), 4);
        EXPECT_EQ(!circuit.isAwake(), sleeps);
        EXPECT_EQ(LinkedCircuitParts::quietRunLength(circuit), sleeps ? 4 : 0);
    }
}

TEST(LinkedCircuitTick, CapacitorMovementLimitIsFiveMillivoltsFromTheRunStart)
{
    // With no input the capacitor stays at exactly 0 V; the run's reference is then
    // set to where the capacitor "was" at the run's start.
    struct Case
    {
        double reference;
        bool sleeps;
    };
    for (const Case& test : {Case{0.005, true}, Case{-0.005, true}, Case{std::nextafter(0.005, 1.0), false},
                             Case{-std::nextafter(0.005, 1.0), false}, Case{notANumber, false}})
    {
        SCOPED_TRACE(test.reference);
        NodeTable nodes;
        LinkedCircuit circuit = loadBound(capacitorCircuit("1u"), nodes);
        circuit.tick(nodes.values(), 3);
        circuit.tick(nodes.values(), 3);
        LinkedCircuitParts::circuit(circuit).refreshHistory();
        ASSERT_EQ(circuit.solverState().capacitorVoltages[0], 0.0);
        ASSERT_EQ(LinkedCircuitParts::capacitorReference(circuit), std::vector<double>{0.0});
        LinkedCircuitParts::capacitorReference(circuit)[0] = test.reference;
        circuit.tick(nodes.values(), 3);
        EXPECT_EQ(!circuit.isAwake(), test.sleeps);
        EXPECT_EQ(LinkedCircuitParts::quietRunLength(circuit), test.sleeps ? 3 : 0);
    }

    // A small capacitor is left out however wrong its reference.
    NodeTable nodes;
    LinkedCircuit small = loadBound(capacitorCircuit("9.9e-8"), nodes);
    small.tick(nodes.values(), 2);
    LinkedCircuitParts::capacitorReference(small)[0] = notANumber;
    small.tick(nodes.values(), 2);
    EXPECT_FALSE(small.isAwake());
}

TEST(LinkedCircuitTick, ASleepyPartSleepsOnlyOnceItsInputNetworkHasSettled)
{
    // A capacitor into 2.2 megohm, as a part's input network hangs off another part's
    // line: 47 nF keeps its state for 0.1 s, four runs of 25 ms. Stepped by 0.1 V, it
    // settles towards the input; under a 1030 Hz swing of 1 V about its rest (a run
    // is no whole number of periods) it ripples by 1.5 mV but goes nowhere. A sleepy
    // part must sleep only when a settling capacitor drifts within quietSettlingVolts
    // over a run, which leaves it within settledVolts of the input; a swing must not
    // hold it awake; other circuits, and capacitors below settlingTestFarads, keep the
    // test of large capacitors alone.
    constexpr int quietLimit = 2400;
    struct Case
    {
        const char* name;
        const char* farads;
        bool sleepy;
        bool swinging;
        bool settles; // else it sleeps at the end of its first run
    };
    for (const Case& test :
         {Case{"a settling network", "47n", true, false, true},
          Case{"the smallest that counts", "10n", true, false, true}, Case{"a swinging one", "47n", true, true, false},
          Case{"below the floor", "9.9n", true, false, false},
          Case{"a circuit that is no sleepy part", "47n", false, false, false}})
    {
        SCOPED_TRACE(test.name);
        NodeTable nodes;
        LinkedCircuit circuit =
            loadBound("V1 x 0 input in\nR1 x a 2.2meg\nC1 a 0 " + std::string(test.farads) + "\n", nodes);
        circuit.setSleepy(test.sleepy);
        const int in = nodes.slotFor("in");
        const double tau = 2.2e6 * circuit.circuitTopology().capacitances[0];
        int ticks = -1;
        for (int n = 1; n <= 40 * quietLimit && ticks < 0; ++n)
        {
            const double time = n / 96000.0;
            nodes[in] = test.swinging ? std::cos(2 * std::numbers::pi * 1030 * time) : 0.1;
            circuit.tick(nodes.values(), quietLimit);
            if (!circuit.isAwake())
                ticks = n;
        }
        ASSERT_GT(ticks, 0);
        if (!test.settles)
        {
            EXPECT_EQ(ticks, quietLimit);
            continue;
        }
        EXPECT_GT(ticks, quietLimit);
        // A run's drift at an offset v from the input is v (1 - exp(-run / tau)).
        const double settledVolts = 1.2 * quietSettlingVolts / (1 - std::exp(-quietLimit / 96000.0 / tau));
        EXPECT_LT(std::fabs(circuit.capacitorVoltageNow(0) - 0.1), settledVolts);
    }
}

TEST(LinkedCircuitTick, WithoutSleepEveryTickStepsAndCopies)
{
    NodeTable nodes;
    LinkedCircuit circuit = loadBound(capacitorCircuit("1u") + ".output out a\n", nodes);
    circuit.allowSleep(false);
    const int in = nodes.slotFor("in");
    const int out = nodes.slotFor("out");
    for (int n = 0; n < 10; ++n)
    {
        nodes[out] = -99.0;
        circuit.tick(nodes.values(), 1);
        EXPECT_EQ(nodes[out], circuit.solverState().outputs[0]);
    }
    EXPECT_TRUE(circuit.isAwake());
    EXPECT_EQ(LinkedCircuitParts::quietRunLength(circuit), 0);
    EXPECT_EQ(LinkedCircuitParts::ticks(circuit), 10u);
    EXPECT_EQ(LinkedCircuitParts::circuit(circuit).solverCounters().stepCount, 10u);
    EXPECT_TRUE(LinkedCircuitParts::outputReference(circuit).empty());
    EXPECT_TRUE(LinkedCircuitParts::capacitorReference(circuit).empty());

    // Already asleep, it still wakes through its wake nodes.
    circuit.halt();
    LinkedCircuitParts::wakeNodes(circuit) = {in};
    LinkedCircuitParts::wakeReference(circuit) = {0.0};
    circuit.tick(nodes.values(), 1);
    EXPECT_EQ(LinkedCircuitParts::ticks(circuit), 10u);
    nodes[in] = 1.0;
    circuit.tick(nodes.values(), 1);
    EXPECT_TRUE(circuit.isAwake());
    EXPECT_EQ(LinkedCircuitParts::ticks(circuit), 11u);
}

TEST(LinkedCircuitTick, ControlsAndResetWakeASleepingCircuit)
{
    NodeTable nodes;
    LinkedCircuit circuit =
        loadBound("V1 x 0 input in\n.control level 0.5\nP1 x w 0 10k level\n.output out w\n", nodes);
    nodes[nodes.slotFor("in")] = 1.0;
    EXPECT_EQ(ticksUntilAsleep(circuit, nodes, 2), 2);
    EXPECT_FALSE(circuit.setControl("level", 0.5));
    EXPECT_FALSE(circuit.isAwake());
    EXPECT_TRUE(circuit.setControl("level", 0.25));
    EXPECT_TRUE(circuit.isAwake());
    EXPECT_EQ(LinkedCircuitParts::quietRunLength(circuit), 0);
    const double before = nodes[nodes.slotFor("out")];
    circuit.tick(nodes.values(), 2);
    EXPECT_NE(nodes[nodes.slotFor("out")], before); // the new control value is stepped

    EXPECT_EQ(ticksUntilAsleep(circuit, nodes, 2), 1);
    circuit.reset();
    EXPECT_TRUE(circuit.isAwake());
    EXPECT_EQ(LinkedCircuitParts::quietRunLength(circuit), 0);
}

// A diode clamp behind a filter: a circuit with ports and capacitors.
const char* const clampCircuit = ".model dm D(IS=1e-14 RS=10)\n"
                                 "V1 x 0 input @x\nR1 x a 1k\nC1 a 0 1u\nD1 a 0 dm\nR2 a b 10k\nC2 b 0 100n\n"
                                 ".output out b\n";

TEST(LinkedCircuitTick, EachTickStepsOnce)
{
    NodeTable nodes;
    LinkedCircuit circuit = loadBound(clampCircuit, nodes);
    circuit.allowSleep(false);
    const SolverCounters& counters = LinkedCircuitParts::circuit(circuit).solverCounters();
    for (int n = 0; n < 500; ++n)
    {
        nodes[nodes.slotFor("board.x")] = n % 100 < 50 ? 2.0 : -2.0;
        const std::uint32_t before = counters.stepCount;
        circuit.tick(nodes.values(), 100);
        ASSERT_EQ(counters.stepCount, before + 1) << n;
    }
    EXPECT_EQ(LinkedCircuitParts::ticks(circuit), 500u);
}

// Linear mode is the solver's choice; once a settled circuit runs in it, a tick
// takes the fast linear step and counts the sample once. A jump that takes a port
// out of its window is refused by the fast step and run by the full step, in the
// same call and again counted once.
TEST(LinkedCircuitTick, TheFastLinearPathCountsEachSampleOnce)
{
    // The solver's own defaults, whatever switches the environment gave this run.
    const testkit::ScopedSwitch defaults(&vo808::EngineSwitches::solver, vo808::circuit::SolverOptions{});
    NodeTable nodes;
    LinkedCircuit circuit = loadBound(clampCircuit, nodes);
    circuit.allowSleep(false);
    const SolverCounters& counters = LinkedCircuitParts::circuit(circuit).solverCounters();
    const LinearMode& linear = LinkedCircuitParts::circuit(circuit).linearMode();
    const int in = nodes.slotFor("board.x");
    nodes[in] = 0.2;
    int settled = 0;
    for (; settled < 20000 && !linear.active; ++settled)
        circuit.tick(nodes.values(), 100);
    // The clamp settles with its diode off, where the solver must take linear mode.
    ASSERT_TRUE(linear.active) << "linear mode not entered in " << settled << " ticks";

    const std::uint32_t linearBefore = counters.linearSteps;
    for (int n = 0; n < 50; ++n)
    {
        const std::uint32_t before = counters.stepCount;
        circuit.tick(nodes.values(), 100);
        ASSERT_EQ(counters.stepCount, before + 1);
    }
    EXPECT_GT(counters.linearSteps, linearBefore);

    ASSERT_TRUE(linear.active);
    // The diode turns hard on; within a few samples its port leaves its window.
    nodes[in] = 5.0;
    bool refused = false;
    for (int n = 0; n < 200 && !refused; ++n)
    {
        const std::uint32_t before = counters.stepCount;
        const std::uint32_t linearStepsBefore = counters.linearSteps;
        circuit.tick(nodes.values(), 100);
        ASSERT_EQ(counters.stepCount, before + 1) << n;
        refused = counters.linearSteps == linearStepsBefore;
    }
    EXPECT_TRUE(refused);
}

TEST(LinkedCircuitTick, NoAllocationOnceTheReferencesHaveTheirSizes)
{
    NodeTable nodes;
    LinkedCircuit circuit = loadBound(clampCircuit, nodes);
    const int in = nodes.slotFor("board.x");
    double* table = nodes.values();

    // One full cycle (loud, quiet, asleep, woken) sizes every reference list.
    const auto cycle = [&] {
        for (int n = 0; n < 4000; ++n)
        {
            table[in] = n < 100 ? (n % 20 < 10 ? 1.0 : -1.0) : 0.0;
            circuit.tick(table, 64);
        }
        const bool slept = !circuit.isAwake();
        table[in] = 0.5;
        circuit.tick(table, 64);
        return slept && circuit.isAwake();
    };
    ASSERT_TRUE(cycle());

    testkit::startCountingAllocations();
    const bool sleptAndWoke = cycle();
    const long allocations = testkit::stopCountingAllocations();
    EXPECT_TRUE(sleptAndWoke);
    EXPECT_EQ(allocations, 0);
}

TEST(LinkedCircuitTick, NothingEscapesATick)
{
    static_assert(noexcept(std::declval<LinkedCircuit&>().tick(nullptr, 0)));

    // A loop of voltage sources: its matrix is singular, and no sample can be solved.
    NodeTable nodes;
    LinkedCircuit circuit = loadBound("V1 a 0 1\nV2 a 0 2\n.output y a\n", nodes);
    for (int n = 0; n < 3; ++n)
        EXPECT_NO_THROW(circuit.tick(nodes.values(), 1000));
    EXPECT_EQ(LinkedCircuitParts::ticks(circuit), 3u);
    EXPECT_EQ(LinkedCircuitParts::circuit(circuit).solverCounters().failedSteps, 3u);
    EXPECT_TRUE(std::isfinite(nodes[nodes.slotFor("y")]));
}

// The switches are read once, when the program starts, so the diagnostics are tried
// in a child started afresh with the variable set.
class LinkedCircuitTickDeathTest : public testing::Test
{
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    void TearDown() override
    {
        unsetenv("VO808_SLEEPDEBUG");
        unsetenv("VO808_PROFILE");
    }
};

// Runs a quiet run of `quiet` samples, ended by a loud one.
void quietRunThenLoud(LinkedCircuit& circuit, NodeTable& nodes, int quiet, int quietLimit)
{
    const int in = nodes.slotFor("board.x");
    const double level = nodes[in] == 0.0 ? 1.0 : 0.0;
    for (int n = 0; n < quiet; ++n)
        circuit.tick(nodes.values(), quietLimit);
    nodes[in] = level;
    circuit.tick(nodes.values(), quietLimit);
}

TEST_F(LinkedCircuitTickDeathTest, LoudLineOnlyAfterMoreThanHalfTheLimit)
{
    setenv("VO808_SLEEPDEBUG", "", 1); // present, even empty, is on
    EXPECT_EXIT(
        {
            if (!vo808::engineSwitches.sleepDebug)
                std::exit(2);
            NodeTable nodes;
            LinkedCircuit circuit = loadBound(wakeDivider, nodes);
            circuit.setName("bd:front");
            quietRunThenLoud(circuit, nodes, 4, 9); // 4 is not above 9 / 2 = 4: silent
            quietRunThenLoud(circuit, nodes, 5, 9); // reported
            CircuitParts::of(LinkedCircuitParts::circuit(circuit)).topology.name.clear();
            quietRunThenLoud(circuit, nodes, 2, 5); // silent
            quietRunThenLoud(circuit, nodes, 3, 5); // reported
            std::exit(0);
        },
        testing::ExitedWithCode(0),
        testing::Eq(std::string("bd:front: output loud after 5 quiet samples\n"
                                "?: output loud after 3 quiet samples\n")));
}

TEST_F(LinkedCircuitTickDeathTest, CapacitorLineNamesTheFirstCapacitorThatMoved)
{
    setenv("VO808_SLEEPDEBUG", "1", 1);
    EXPECT_EXIT(
        {
            // A host may have set a comma locale; the number is written as in C.
            std::setlocale(LC_ALL, "de_DE.UTF-8");
            NodeTable nodes;
            LinkedCircuit circuit = loadBound("V1 x 0 input in\nR1 x a 1k\nC1 a 0 1n\nC2 a 0 1u\nC3 a 0 2u\n", nodes);
            circuit.setName("sd:tone");
            circuit.tick(nodes.values(), 2);
            // C1 is too small to count; C2 is the first that moved.
            LinkedCircuitParts::capacitorReference(circuit) = std::vector<double>(3, 0.0);
            LinkedCircuitParts::capacitorReference(circuit)[0] = 1.0;
            LinkedCircuitParts::capacitorReference(circuit)[1] = 0.0123;
            LinkedCircuitParts::capacitorReference(circuit)[2] = -0.5;
            circuit.tick(nodes.values(), 2);
            std::exit(circuit.isAwake() && LinkedCircuitParts::quietRunLength(circuit) == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), testing::Eq(std::string("sd:tone: capacitor 1 moved -0.0123 V\n")));
}

TEST_F(LinkedCircuitTickDeathTest, ProfilingTimesTheSteps)
{
    const auto run = [] {
        NodeTable nodes;
        LinkedCircuit circuit = loadBound(clampCircuit, nodes);
        for (int n = 0; n < 200; ++n)
            circuit.tick(nodes.values(), 1000);
        return LinkedCircuitParts::profiledSeconds(circuit);
    };
    setenv("VO808_PROFILE", "", 1);
    EXPECT_EXIT(
        {
            const double seconds = run();
            std::exit(vo808::engineSwitches.profile && seconds > 0 && seconds < 10 ? 0 : 1);
        },
        testing::ExitedWithCode(0), testing::Eq(std::string()));

    // This process read its switches when it started.
    if (!vo808::engineSwitches.profile)
    {
        EXPECT_EQ(run(), 0.0);
    }
}

TEST(LinkedCircuitTick, SilentWithoutTheSleepSwitch)
{
    if (vo808::engineSwitches.sleepDebug)
        GTEST_SKIP() << "VO808_SLEEPDEBUG is set for this run";
    NodeTable nodes;
    LinkedCircuit circuit = loadBound(wakeDivider, nodes);
    testing::internal::CaptureStderr();
    quietRunThenLoud(circuit, nodes, 50, 9);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
