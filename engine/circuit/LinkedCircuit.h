#pragma once

// A circuit as the voice engine runs it: the circuit itself, its links to the shared
// node-voltage table, the map from control names to control numbers, the part-sleep
// state (with the part's quiet run, PartQuietRun) and the scope-probe list. The
// voice engine binds the links after loading (bindNodes) and may move a link to
// another entry; they survive a rebuild of the circuit part.
//
// The circuit is a private base: a linked circuit steps only through tick, inside
// the node table, and offers of Circuit just what the voice engine does with it
// besides (load it, name it, set its rate and pole rule, save and restore its
// solution, find its operating point, flag an input edge, silence it, read it).
// Tests and benchmarks that drive the circuit itself go through
// LinkedCircuitParts.

#include "engine/circuit/Circuit.h"
#include "engine/circuit/EngineSwitches.h"
#include "engine/circuit/PartQuietRun.h"
#include "engine/circuit/QuietRun.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vo808 {
struct ProbeTarget;
}

namespace vo808::circuit {

struct InputLink
{
    std::int32_t input = 0; // declared input number: inputs[fixedSourceCount + input]
    std::int32_t node = 0;  // shared-table entry
};

struct OutputLink
{
    std::int32_t output = 0; // output number
    std::int32_t node = 0;   // shared-table entry
};

class LinkedCircuit : private Circuit
{
public:
    LinkedCircuit() = default;

    // Loading (the links are stale until bindNodes), the name diagnostics give it,
    // its rate and its op-amp poles' rule (Circuit).
    using Circuit::load;
    using Circuit::setName;
    using Circuit::setPoleTrapezoidal;
    using Circuit::setSampleRate;

    // Its solution: a snapshot, in place or new, and back; the operating point at
    // the present inputs; an edge of the inputs at the next sample; every output 0
    // once a fault has been reported (Circuit).
    using Circuit::flagInputEdge;
    using Circuit::restoreState;
    using Circuit::saveState;
    using Circuit::saveStateInto;
    using Circuit::silenceOutputs;
    using Circuit::solveDc;

    // What the netlist fixes, what the user set, what changes every step, and one
    // capacitor's voltage now, to read (Circuit).
    using Circuit::capacitorVoltageNow;
    using Circuit::circuitSettings;
    using Circuit::circuitTopology;
    using Circuit::solverState;

    // A copy of the circuit alone, without links, books or probes, to run off the
    // node table with Circuit's own steps (a measurement of its response).
    Circuit unlinkedCopy() const { return *this; }

    // Binds the loaded circuit to the shared node-voltage table: each declared input
    // and output to the entry slotOf gives its name (inputs first, in order), an
    // input whose name begins with "@" (a line from another part) as a wake node.
    // The controls are indexed by name, the probes and the quiet run's books are
    // forgotten (the quiet test leaves out every "@" output of a sleepy part), the
    // quiet threshold goes back to quietOutputVolts, the tick count to 0, and the
    // circuit wakes. Whether it may sleep, and whether it is sleepy, stay.
    void bindNodes(const std::function<std::int32_t(const std::string&)>& slotOf);

    // The bound inputs and outputs (each to a node-table entry).
    const std::vector<InputLink>& inputLinks() const noexcept { return boundInputs; }
    const std::vector<OutputLink>& outputLinks() const noexcept { return boundOutputs; }
    // Input link k, or output link k, to another entry of the table.
    void relinkInput(std::size_t k, std::int32_t node) noexcept { boundInputs[k].node = node; }
    void relinkOutput(std::size_t k, std::int32_t node) noexcept { boundOutputs[k].node = node; }
    // The table entries whose movement wakes the circuit; per output link, whether
    // its name begins with "@" (a line to another part).
    const std::vector<std::int32_t>& wakeNodes() const noexcept { return watchedNodes; }
    const std::vector<bool>& boardOutputs() const noexcept { return boardOutputFlags; }
    // The nodes probed for the scope, channel 0's first (rebuildWithProbes): their
    // outputs follow the circuit's own.
    const std::vector<std::int32_t>& probeNodes() const noexcept { return probes; }

    // True when a control of exactly that name exists and its value changed; a
    // change wakes the circuit. Names are compared byte for byte (stored lower-case).
    bool setControl(const char* name, double value);

    // The power-up state of the solution: capacitor voltages and currents and port
    // voltages zero, inputs and outputs kept, linear mode off; wakes the circuit.
    void reset();

    // One sample of the circuit inside the shared node-voltage table, whose entry 0
    // is at table: the bound inputs are read from the table, the circuit steps, and
    // the bound outputs are written back. A circuit whose tested outputs and large
    // capacitors stayed still for quietLimit samples falls asleep; asleep, it only
    // watches its wake nodes and leaves the table alone until one of them moves.
    // Never throws: it runs on the audio thread inside a host.
    void tick(double* table, int quietLimit) noexcept;

    // Gives the circuit exactly the probe outputs that the two scope channels ask of
    // it (channel 0's first), after its own outputs, and reloads it so that it
    // computes them. Elements, nodes, settings, controls, name, solution state and
    // every linked member carry over. Does nothing when the probes did not change.
    // Throws what the reload throws, leaving the circuit as it was.
    void rebuildWithProbes(const ProbeTarget& channel0, const ProbeTarget& channel1);

    // Wakes the circuit: it steps again, and its quiet run starts from zero.
    void wake() noexcept
    {
        awake = true;
        quiet.restart();
    }
    // Stops stepping the circuit where it is, without watching its wake nodes
    // from here: it steps again once woken (wake, setControl, reset).
    void halt() noexcept { awake = false; }
    bool isAwake() const noexcept { return awake; }

    // Whether the circuit may fall asleep at all (a circuit that may not still
    // counts its quiet run).
    void allowSleep(bool on) noexcept { sleepEnabled = on; }
    // A sleepy part: it leaves its quiet mask's outputs out of the quiet test and
    // follows its settling capacitors (PartQuietRun).
    bool sleepy() const noexcept { return quiet.sleepy(); }
    void setSleepy(bool on) noexcept { quiet.setSleepy(on); }
    // Per output link: left out of a sleepy part's quiet test.
    void setQuietMask(std::vector<bool> mask) { quiet.setMask(std::move(mask)); }
    // Volts a tested output may move in a quiet run.
    void setQuietThreshold(double volts) noexcept { quiet.setThreshold(volts); }

    // Whether the circuit is awake and how far its quiet run has come, to put back
    // as it was after a replay.
    struct SleepState
    {
        std::int32_t quietSamples = 0;
        bool awake = true;
    };
    SleepState sleepState() const noexcept { return {quiet.length(), awake}; }
    void restoreSleepState(const SleepState& sleep) noexcept
    {
        quiet.resume(sleep.quietSamples);
        awake = sleep.awake;
    }

    // The bound inputs from the shared node-voltage table; the bound outputs into it.
    void readInputs(const double* table) noexcept
    {
        double* const declaredInputs = state.inputs.data() + topology.fixedSourceCount;
        for (const InputLink& link : boundInputs)
            declaredInputs[link.input] = table[link.node];
    }
    void writeOutputs(double* table) const noexcept
    {
        for (const OutputLink& link : boundOutputs)
            table[link.node] = state.outputs[static_cast<std::size_t>(link.output)];
    }

    // The switches of the engine that loads the circuit, in place of the process's
    // record it was made with: the solver's options, Newton's tolerance and the
    // tick's diagnostics.
    void useSwitches(const EngineSwitches& switches) noexcept;

private:
    friend class LinkedCircuitParts;

    // Read by tests through LinkedCircuitParts: the control numbers by name
    // (lower-case), whether the circuit may sleep, the quiet run's mask, threshold
    // and length, the samples stepped since the circuit was bound and, with
    // profiling, the seconds they took.
    const std::map<std::string, std::int32_t, std::less<>>& controlIndex() const noexcept { return controls; }
    bool sleepAllowed() const noexcept { return sleepEnabled; }
    const std::vector<bool>& quietMask() const noexcept { return quiet.mask(); }
    double quietThreshold() const noexcept { return quiet.threshold(); }
    std::int32_t quietRunLength() const noexcept { return quiet.length(); }
    std::uint32_t ticks() const noexcept { return tickCount; }
    double profiledSeconds() const noexcept { return profileSeconds; }

    std::vector<InputLink> boundInputs;
    std::vector<OutputLink> boundOutputs;
    std::map<std::string, std::int32_t, std::less<>> controls;
    std::vector<std::int32_t> watchedNodes;
    std::vector<bool> boardOutputFlags;
    std::vector<std::int32_t> probes;
    bool awake = true;
    bool sleepEnabled = true;
    // The wake nodes' values when the circuit fell asleep.
    std::vector<double> wakeReference;
    PartQuietRun quiet;
    std::uint32_t tickCount = 0;
    double profileSeconds = 0;

    // The tick's diagnostics (the process's switch record until useSwitches): time
    // every step (VO808_PROFILE).
    bool profile = engineSwitches.profile;

    // The quiet run has ended: the wake nodes' values become the references, and
    // the circuit sleeps.
    void fallAsleep(const double* table);

    // The control index from the netlist's controls.
    void indexControls();
};

} // namespace vo808::circuit
