/*
 * Checks the state that a circuit carries between samples: its defaults, the setters and their
 * dirty flag, snapshots, the capacitor history taken from the ring, the exit from linear mode,
 * reset and copying. The tests put a circuit into a chosen state by writing its record through
 * CircuitParts or LinkedCircuitParts, call one public operation, then read the result back through
 * the const accessors. Tests that assign solver vectors or read a discretisation from the sample
 * circuit call stamp() first. Expected values are compared exactly, so the order of the
 * floating-point operations is part of what is checked.
 */
#include "tests/support/CircuitTestSupport.h"
#include "tests/support/ScopedSwitch.h"

#include "engine/circuit/Circuit.h"
#include "engine/circuit/CircuitParts.h"
#include "engine/circuit/LinkedCircuit.h"
#include "engine/circuit/LinkedCircuitParts.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

using namespace vo808::circuit;
using testkit::loadText;

// A circuit with capacitors of all three rules, a diode port, a control, an input
// and an output.
const char* const sampleText = ".model dm D(IS=1e-14)\n"
                               "V1 in 0 input x\n"
                               "R1 in a 10k\n"
                               "C1 a 0 100n\n"
                               "X1 a m o opamp 1meg\n"
                               "R2 o m 10k\nR3 m 0 10k\n"
                               "D1 o 0 dm\n"
                               "I1 0 f 1u\nD2 f 0 dm\n"
                               ".control decay 0.25\n"
                               "P1 o w 0 50k decay\n"
                               ".output out o\n";

// Controls are indexed after load() because the index maps a name to its position in the loaded
// netlist; for the sample text "decay" maps to 0.
LinkedCircuit loadLinked(const char* text = sampleText)
{
    LinkedCircuit circuit;
    circuit.load(parseNetlist(text, {}));
    LinkedCircuitParts::indexControls(circuit);
    return circuit;
}

TEST(CircuitRecord, NewCircuitDefaults)
{
    const Circuit circuit;
    EXPECT_EQ(circuit.circuitSettings().sampleRate, 96000);
    EXPECT_TRUE(circuit.circuitSettings().dirty);
    EXPECT_FALSE(circuit.circuitSettings().poleTrapezoidal);
    // The literal default holds only when the environment does not override it. The comparison
    // with newtonTolerance() below holds in either case.
    if (std::getenv("VO808_TOL") == nullptr)
    {
        EXPECT_EQ(circuit.solverState().tolerance, 1e-5);
    }
    EXPECT_EQ(circuit.solverState().tolerance, newtonTolerance());
    EXPECT_EQ(circuit.solverState().softening, 1);
    EXPECT_EQ(circuit.solverState().predictorBaseline, 1e9);
    // The ring has three records, and current, next and previous must designate different ones.
    // They start at 0, 1 and 2.
    EXPECT_EQ(circuit.solverState().ringCurrent, 0);
    EXPECT_EQ(circuit.solverState().ringNext, 1);
    EXPECT_EQ(circuit.solverState().ringPrevious, 2);
    EXPECT_EQ(circuit.linearMode().backoff, 8);
    EXPECT_EQ(circuit.linearMode().retryCountdown, 0);
    EXPECT_FALSE(circuit.linearMode().active);
    for (const Discretisation& record : CircuitParts::of(circuit).discretisations)
    {
        EXPECT_FALSE(record.ready);
        EXPECT_TRUE(record.companion.empty());
    }

    const LinkedCircuit linked;
    EXPECT_TRUE(linked.isAwake());
    EXPECT_TRUE(LinkedCircuitParts::sleepAllowed(linked));
    EXPECT_FALSE(linked.sleepy());
    EXPECT_EQ(LinkedCircuitParts::quietThreshold(linked), 1e-5);
    EXPECT_EQ(LinkedCircuitParts::quietRunLength(linked), 0);
    EXPECT_EQ(LinkedCircuitParts::ticks(linked), 0u);
}

// Every circuit takes Newton's tolerance from the switch record (VO808_TOL, read
// when the program starts: the child below starts with the variable set).
TEST(CircuitRecordDeathTest, ToleranceComesFromTheSwitchRecord)
{
    // The threadsafe style runs the test program again for the child instead of only forking, so
    // values initialised at program start are read afresh from the changed environment. A plain
    // fork would inherit the tolerance the parent already holds.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EQ(newtonTolerance(), vo808::engineSwitches.newtonTolerance);
    const char* saved = std::getenv("VO808_TOL");
    // The text is copied because the setenv call below may invalidate the pointer that getenv
    // returned.
    const std::string savedText = saved != nullptr ? saved : "";
    setenv("VO808_TOL", "0.5e-6", 1);
    // The child reports the comparison through its exit status: 0 when a new circuit has the
    // tolerance from the variable, 1 otherwise.
    EXPECT_EXIT(std::exit(Circuit().solverState().tolerance == 0.5e-6 ? 0 : 1), testing::ExitedWithCode(0), "");
    // The environment is put back for the tests that follow. A variable that was absent is removed
    // rather than set to an empty string, since getenv tells the two apart.
    if (saved != nullptr)
        setenv("VO808_TOL", savedText.c_str(), 1);
    else
        unsetenv("VO808_TOL");

    // newtonTolerance() follows the switch record at the time of the call, so an override made in
    // the running process reaches circuits built after it.
    const testkit::ScopedSwitch tight(&vo808::EngineSwitches::newtonTolerance, 2.5e-7);
    EXPECT_EQ(newtonTolerance(), 2.5e-7);
    EXPECT_EQ(Circuit().solverState().tolerance, 2.5e-7);
}

TEST(CircuitRecord, SettersMarkDirtyOnlyOnAChange)
{
    Circuit circuit = loadText(sampleText);
    // A new circuit starts dirty, so the flag is cleared by hand before each check; otherwise a
    // setter that does nothing could not be told from one that marks a change.
    CircuitParts::of(circuit).settings.dirty = false;
    circuit.setSampleRate(96000);
    EXPECT_FALSE(circuit.circuitSettings().dirty);
    circuit.setSampleRate(48000);
    EXPECT_TRUE(circuit.circuitSettings().dirty);
    EXPECT_EQ(circuit.circuitSettings().sampleRate, 48000);

    CircuitParts::of(circuit).settings.dirty = false;
    circuit.setSampleRate(std::nan(""));
    EXPECT_TRUE(circuit.circuitSettings().dirty);
    CircuitParts::of(circuit).settings.dirty = false;
    circuit.setSampleRate(std::nan("")); // NaN never equals: a change again
    EXPECT_TRUE(circuit.circuitSettings().dirty);

    CircuitParts::of(circuit).settings.dirty = false;
    // Indices outside the control list, below or above it, are ignored: no value is written and
    // the circuit stays clean.
    circuit.setControlValue(-1, 1.0);
    circuit.setControlValue(1, 1.0); // one control only
    EXPECT_FALSE(circuit.circuitSettings().dirty);
    EXPECT_EQ(circuit.circuitSettings().controlValues, std::vector<double>{0.25});
    circuit.setControlValue(0, 0.25);
    EXPECT_FALSE(circuit.circuitSettings().dirty);
    circuit.setControlValue(0, 0.75);
    EXPECT_TRUE(circuit.circuitSettings().dirty);
    EXPECT_EQ(circuit.circuitSettings().controlValues, std::vector<double>{0.75});

    Circuit fresh;
    CircuitParts::of(fresh).settings.dirty = false;
    fresh.setPoleTrapezoidal(false);
    EXPECT_FALSE(fresh.circuitSettings().dirty);
}

// The flags hold one entry per capacitor: 1 selects backward Euler, 0 trapezoidal. Switching the
// pole rule rewrites only the pole capacitor's entry, so {0, 1, 1} becomes {0, 0, 1} and back,
// while the ordinary capacitor and the tie keep theirs.
TEST(CircuitRecord, PoleRuleChangesOnlyPoleCapacitors)
{
    Circuit circuit = loadText(sampleText);
    // c1, cx1_pole, then the tie cf_float.
    ASSERT_EQ(circuit.circuitSettings().capacitorBackwardEuler, (std::vector<std::uint8_t>{0, 1, 1}));
    CircuitParts::of(circuit).settings.dirty = false;
    circuit.setPoleTrapezoidal(true);
    EXPECT_TRUE(circuit.circuitSettings().poleTrapezoidal);
    EXPECT_TRUE(circuit.circuitSettings().dirty);
    EXPECT_EQ(circuit.circuitSettings().capacitorBackwardEuler, (std::vector<std::uint8_t>{0, 0, 1}));
    circuit.setPoleTrapezoidal(false);
    EXPECT_EQ(circuit.circuitSettings().capacitorBackwardEuler, (std::vector<std::uint8_t>{0, 1, 1}));

    // Without a pole capacitor no flag changes, yet the circuit is still marked dirty because the
    // setting itself changed.
    Circuit plain = loadText("R1 a 0 1k\nC1 a 0 1n\n");
    CircuitParts::of(plain).settings.dirty = false;
    plain.setPoleTrapezoidal(true);
    EXPECT_TRUE(plain.circuitSettings().dirty);
    EXPECT_EQ(plain.circuitSettings().capacitorBackwardEuler, std::vector<std::uint8_t>{0});
}

TEST(CircuitRecord, SetControlByName)
{
    LinkedCircuit circuit = loadLinked();
    // The circuit is put to sleep with a marker of 99 in the quiet count, so that a rejected or
    // unchanged control can be seen to leave both alone.
    circuit.halt();
    LinkedCircuitParts::quietSamples(circuit) = 99;
    // Names are matched with their case, so "Decay" does not find "decay".
    EXPECT_FALSE(circuit.setControl("Decay", 1.0));
    EXPECT_FALSE(circuit.setControl("nothing", 1.0));
    EXPECT_FALSE(circuit.setControl("decay", 0.25)); // already there
    EXPECT_FALSE(circuit.isAwake());
    EXPECT_EQ(LinkedCircuitParts::quietRunLength(circuit), 99);

    CircuitParts::of(LinkedCircuitParts::circuit(circuit)).settings.dirty = false;
    // A real change returns true, marks the circuit dirty, wakes it and restarts the quiet count
    // from zero.
    EXPECT_TRUE(circuit.setControl("decay", 0.6));
    EXPECT_EQ(circuit.circuitSettings().controlValues[0], 0.6);
    EXPECT_TRUE(circuit.circuitSettings().dirty);
    EXPECT_TRUE(circuit.isAwake());
    EXPECT_EQ(LinkedCircuitParts::quietRunLength(circuit), 0);
}

TEST(CircuitRecord, SaveAndRestoreState)
{
    Circuit circuit = loadText(sampleText);
    circuit.stamp();
    ASSERT_EQ(circuit.circuitTopology().capacitorCount, 3);
    ASSERT_EQ(circuit.circuitTopology().portCount, 2);
    CircuitParts::of(circuit).state.capacitorVoltages = {1, 2, 3};
    CircuitParts::of(circuit).state.capacitorCurrents = {-1, -2, -3};
    CircuitParts::of(circuit).state.portVoltages = {0.5, 0.6};
    ASSERT_EQ(circuit.solverState().inputs, (std::vector<double>{1e-6, 0})); // the fixed I1, then x
    CircuitParts::of(circuit).state.inputs = {1e-6, 4};
    const CircuitState saved = circuit.saveState();

    // Everything the snapshot should bring back is overwritten with different values, and the
    // flags are set to the opposite of what a restore must leave.
    CircuitParts::of(circuit).state.capacitorVoltages = {0, 0, 0};
    CircuitParts::of(circuit).state.capacitorCurrents = {0, 0, 0};
    CircuitParts::of(circuit).state.portVoltages = {0, 0};
    CircuitParts::of(circuit).state.inputs = {0, 0};
    CircuitParts::of(circuit).state.previousInputs = {9, 9};
    CircuitParts::of(circuit).linear.active = true;
    CircuitParts::of(circuit).linear.backoff = 32;
    CircuitParts::of(circuit).linear.retryCountdown = 5;
    CircuitParts::of(circuit).state.devicesFresh = true;
    CircuitParts::of(circuit).state.ringValid = true;
    CircuitParts::of(circuit).state.capacitorStateStale = true;
    for (Discretisation& record : CircuitParts::of(circuit).discretisations)
        record.activeFactorised = true;

    circuit.restoreState(saved);
    EXPECT_EQ(circuit.solverState().capacitorVoltages, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(circuit.solverState().capacitorCurrents, (std::vector<double>{-1, -2, -3}));
    EXPECT_EQ(circuit.solverState().portVoltages, (std::vector<double>{0.5, 0.6}));
    EXPECT_EQ(circuit.solverState().inputs, (std::vector<double>{1e-6, 4}));
    // Restoring also sets the previous inputs to the restored ones, replacing the 9s, so the
    // inputs show no jump between the two samples.
    EXPECT_EQ(circuit.solverState().previousInputs, (std::vector<double>{1e-6, 4}));
    // Linear mode ends here without the penalty that leaveLinearMode() applies: backoff stays 32
    // and the countdown stays 5.
    EXPECT_FALSE(circuit.linearMode().active);
    EXPECT_EQ(circuit.linearMode().backoff, 32);
    EXPECT_EQ(circuit.linearMode().retryCountdown, 5);
    // Results derived from the overwritten state no longer apply, so the device, ring and
    // factorisation flags are cleared. The stale flag is cleared too; a later refresh would
    // otherwise replace the restored capacitor vectors with values from the ring.
    EXPECT_FALSE(circuit.solverState().devicesFresh);
    EXPECT_FALSE(circuit.solverState().ringValid);
    EXPECT_FALSE(circuit.solverState().capacitorStateStale);
    for (const Discretisation& record : CircuitParts::of(circuit).discretisations)
        EXPECT_FALSE(record.activeFactorised);

    // A snapshot of another shape restores only the vectors whose lengths match.
    CircuitState other = saved;
    // One capacitor value against three in the circuit: both capacitor vectors are skipped, while
    // ports and inputs, with two values each, are still taken. A restore can therefore be partial.
    other.capacitorVoltages = {7};
    other.capacitorCurrents = {7};
    other.portVoltages = {0.9, 0.8};
    other.inputs = {1e-6, 5};
    circuit.restoreState(other);
    EXPECT_EQ(circuit.solverState().capacitorVoltages, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(circuit.solverState().portVoltages, (std::vector<double>{0.9, 0.8}));
    EXPECT_EQ(circuit.solverState().inputs, (std::vector<double>{1e-6, 5}));
    other.inputs = {1, 2, 3};
    circuit.restoreState(other);
    EXPECT_EQ(circuit.solverState().inputs, (std::vector<double>{1e-6, 5}));
}

TEST(CircuitRecord, RefreshHistoryUsesTheNormalRecord)
{
    Circuit circuit = loadText(sampleText);
    circuit.stamp();
    const Discretisation& record = circuit.discretisation(0);
    // Ring records: current 1, previous 0 (as after one step).
    CircuitParts::of(circuit).state.ringCurrent = 1;
    CircuitParts::of(circuit).state.ringNext = 2;
    CircuitParts::of(circuit).state.ringPrevious = 0;
    // Record r of the ring starts at r times the stride, with the capacitor values first. The
    // newest values thus go to stride + k for record 1, and the earlier ones to k for record 0.
    const std::size_t stride = static_cast<std::size_t>(circuit.solverState().ringStride);
    const double newest[3] = {3.0, 5.0, 7.0};
    const double started[3] = {1.0, 2.0, 4.0};
    for (std::size_t k = 0; k < 3; ++k)
    {
        CircuitParts::of(circuit).state.ring[stride + k] = newest[k];
        CircuitParts::of(circuit).state.ring[k] = started[k];
    }
    CircuitParts::of(circuit).state.capacitorStateStale = true;
    circuit.saveState(); // refreshes first
    EXPECT_FALSE(circuit.solverState().capacitorStateStale);
    // c1 trapezoidal; cx1_pole and the tie backward Euler.
    EXPECT_EQ(circuit.solverState().capacitorVoltages[0], (3.0 + 1.0) * record.voltageScale[0]);
    EXPECT_EQ(circuit.solverState().capacitorCurrents[0], (3.0 - 1.0) * 0.5);
    EXPECT_EQ(circuit.solverState().capacitorVoltages[1], record.voltageScale[1] * 5.0);
    EXPECT_EQ(circuit.solverState().capacitorCurrents[1], 5.0 - 2.0);
    EXPECT_EQ(circuit.solverState().capacitorVoltages[2], record.voltageScale[2] * 7.0);

    // A second refresh does nothing.
    CircuitParts::of(circuit).state.capacitorVoltages[0] = 42;
    circuit.refreshHistory();
    EXPECT_EQ(circuit.solverState().capacitorVoltages[0], 42);

    // With no capacitors there is nothing to rebuild, but the flag must still be cleared.
    Circuit bare = loadText("R1 a 0 1k\n");
    CircuitParts::of(bare).state.capacitorStateStale = true;
    bare.refreshHistory();
    EXPECT_FALSE(bare.solverState().capacitorStateStale);
}

TEST(CircuitRecord, LeavingLinearModeBacksOff)
{
    struct Case
    {
        int steps, backoff, expectedBackoff, expectedCountdown;
    };
    // More than 256 linear steps count as a success: backoff returns to 8 and the countdown to 1.
    // Otherwise the countdown takes the old backoff and the backoff doubles up to 4096, so 8 gives
    // 16 and 8, and 3000 gives 4096 and 3000. The last two cases sit on either side of the limit.
    for (const Case c : {Case{300, 64, 8, 1}, Case{10, 8, 16, 8}, Case{10, 3000, 4096, 3000}, Case{0, 4096, 4096, 4096},
                         Case{257, 16, 8, 1}, Case{256, 16, 32, 16}})
    {
        Circuit circuit = loadText("R1 a 0 1k\n");
        CircuitParts::of(circuit).linear.active = true;
        CircuitParts::of(circuit).linear.steps = c.steps;
        CircuitParts::of(circuit).linear.backoff = c.backoff;
        CircuitParts::of(circuit).state.predictorReady = true;
        CircuitParts::of(circuit).state.devicesFresh = true;
        circuit.leaveLinearMode();
        EXPECT_EQ(circuit.linearMode().backoff, c.expectedBackoff) << c.steps << " " << c.backoff;
        EXPECT_EQ(circuit.linearMode().retryCountdown, c.expectedCountdown) << c.steps << " " << c.backoff;
        EXPECT_EQ(circuit.linearMode().steps, c.steps);
        EXPECT_FALSE(circuit.linearMode().active);
        EXPECT_FALSE(circuit.solverState().predictorReady);
        EXPECT_FALSE(circuit.solverState().devicesFresh);
    }
}

TEST(CircuitRecord, LeavingLinearModeTakesOverThePorts)
{
    Circuit circuit = loadText(sampleText);
    ASSERT_EQ(circuit.circuitTopology().portCount, 2);
    // This is a reference into the circuit's record, so later writes and reads through it act on
    // the live state.
    LinearMode& linear = CircuitParts::of(circuit).linear;
    linear.active = true;
    linear.ports = {0.6, -0.1};
    linear.operatingPoint = {0.5, 0.0};
    linear.operatingCurrents = {1e-3, 2e-3};
    // The Jacobian is stored by rows: entries 0 and 1 belong to the current of port 0, entries 2
    // and 3 to that of port 1.
    linear.operatingJacobian = {0.04, 0.001, 0.002, 0.03};

    // No linear step yet: the ring is not read.
    linear.steps = 0;
    // Filling the ring with 99 makes any read of it show up in the port voltages.
    std::fill(CircuitParts::of(circuit).state.ring.begin(), CircuitParts::of(circuit).state.ring.end(), 99.0);
    circuit.leaveLinearMode();
    EXPECT_EQ(circuit.solverState().portVoltages, (std::vector<double>{0.6, -0.1}));
    // The current is extended linearly from the operating point: 0.001 + 0.1 * 0.04 - 0.1 * 0.001
    // = 0.0049. The terms are added one by one, as the exact comparison depends on the rounding of
    // each addition.
    double expected0 = 1e-3;
    expected0 += (0.6 - 0.5) * 0.04;
    expected0 += (-0.1 - 0.0) * 0.001;
    EXPECT_EQ(circuit.solverState().portCurrents[0], expected0);

    // After linear steps the newest ring record holds the port voltages.
    linear.active = true;
    linear.steps = 5;
    CircuitParts::of(circuit).state.ringCurrent = 2;
    // Port voltages lie in each record after an offset, so port 0 of record 2 is at 2 * stride +
    // offset and port 1 follows it.
    const std::size_t at =
        static_cast<std::size_t>(2 * circuit.solverState().ringStride + circuit.solverState().ringPortOffset);
    CircuitParts::of(circuit).state.ring[at] = 0.7;
    CircuitParts::of(circuit).state.ring[at + 1] = 0.2;
    circuit.leaveLinearMode();
    EXPECT_EQ(linear.ports, (std::vector<double>{0.7, 0.2}));
    EXPECT_EQ(circuit.solverState().portVoltages, (std::vector<double>{0.7, 0.2}));
    // Port 1 uses the second row: 0.002 + 0.2 * 0.002 + 0.2 * 0.03 = 0.0084.
    double expected1 = 2e-3;
    expected1 += (0.7 - 0.5) * 0.002;
    expected1 += (0.2 - 0.0) * 0.03;
    EXPECT_EQ(circuit.solverState().portCurrents[1], expected1);
}

TEST(CircuitRecord, ResetZeroesTheSolutionAndWakes)
{
    LinkedCircuit circuit = loadLinked();
    Circuit& bare = LinkedCircuitParts::circuit(circuit);
    CircuitRecord& record = CircuitParts::of(bare);
    bare.stamp();
    record.state.capacitorVoltages = {1, 2, 3};
    record.state.capacitorCurrents = {1, 2, 3};
    record.state.portVoltages = {0.5, 0.6};
    record.state.inputs = {1e-6, 2};
    record.state.previousInputs = {1e-6, 1};
    record.state.outputs = {7};
    circuit.halt();
    LinkedCircuitParts::quietSamples(circuit) = 50;
    record.linear.active = true;
    record.linear.backoff = 128;
    record.discretisations[0].activeFactorised = true;
    circuit.reset();
    EXPECT_EQ(circuit.solverState().capacitorVoltages, (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(circuit.solverState().capacitorCurrents, (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(circuit.solverState().portVoltages, (std::vector<double>{0, 0}));
    // Reset clears capacitor and port values but keeps the inputs, among them the fixed 1e-6
    // source, and the last outputs. The linear backoff of 128 also survives, although the mode
    // itself ends.
    EXPECT_EQ(circuit.solverState().inputs, (std::vector<double>{1e-6, 2}));
    EXPECT_EQ(circuit.solverState().previousInputs, (std::vector<double>{1e-6, 1}));
    EXPECT_EQ(circuit.solverState().outputs, std::vector<double>{7});
    EXPECT_TRUE(circuit.isAwake());
    EXPECT_EQ(LinkedCircuitParts::quietRunLength(circuit), 0);
    EXPECT_FALSE(bare.linearMode().active);
    EXPECT_EQ(bare.linearMode().backoff, 128);
    EXPECT_FALSE(bare.discretisation(0).activeFactorised);
}

// A copy's devices must designate the models of the copy's own netlist: the source
// may be gone while the copy runs.
TEST(CircuitRecord, CopiesOwnTheirModels)
{
    auto original = std::make_unique<LinkedCircuit>(loadLinked());
    LinkedCircuitParts::circuit(*original).stamp();
    LinkedCircuit copy(*original);
    LinkedCircuit assigned;
    assigned = *original;
    // The vector is copied out because the original is destroyed on the next line; its size is the
    // reference for the copies.
    const std::vector<double> portFromPort = LinkedCircuitParts::circuit(*original).discretisation(0).portFromPort;
    original.reset();

    for (LinkedCircuit* circuit : {&copy, &assigned})
    {
        ASSERT_EQ(circuit->circuitTopology().devices.size(), 2u);
        for (const Device& device : circuit->circuitTopology().devices)
        {
            // Ownership is tested by address: the device must point at an entry in this circuit's
            // own model map. An equal value would not prove it, since the source's model has the
            // same contents.
            bool own = false;
            for (const auto& entry : circuit->circuitTopology().netlist.models)
                own = own || device.model == &entry.second;
            EXPECT_TRUE(own);
            EXPECT_EQ(device.model->is, 1e-14);
        }
        // The new value differs from 0.25 and so marks the copy dirty before it is stamped and
        // discretised with the original gone.
        circuit->setControl("decay", 0.9);
        Circuit& bare = LinkedCircuitParts::circuit(*circuit);
        bare.stamp();
        bare.discretise(CircuitParts::of(bare).discretisations[5], true);
        EXPECT_EQ(bare.discretisation(0).portFromPort.size(), portFromPort.size());
        EXPECT_EQ(LinkedCircuitParts::controlIndex(*circuit).at("decay"), 0);
    }

    // Moves carry the model map along with its models.
    LinkedCircuit moved(std::move(copy));
    LinkedCircuit moveAssigned;
    moveAssigned = std::move(assigned);
    for (LinkedCircuit* circuit : {&moved, &moveAssigned})
    {
        // After a move the device pointers must still match the address of "dm" in the
        // destination's map, for move construction and move assignment alike.
        for (const Device& device : circuit->circuitTopology().devices)
            EXPECT_EQ(device.model, &circuit->circuitTopology().netlist.models.at("dm"));
        LinkedCircuitParts::circuit(*circuit).stamp();
    }
}

} // namespace
