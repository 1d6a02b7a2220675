#pragma once

// A circuit as the voice engine runs it: the circuit itself, its links to the shared
// node-voltage table, the map from control names to control numbers, the part-sleep
// state and the scope-probe list. The voice engine fills the links after loading;
// they survive a rebuild of the circuit part.

#include "engine/circuit/Circuit.h"
#include "engine/circuit/EngineSwitches.h"
#include "engine/circuit/QuietRun.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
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

class LinkedCircuit : public Circuit
{
public:
    LinkedCircuit() = default;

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
        quietSamples = 0;
    }

    // The bound inputs from the shared node-voltage table; the bound outputs into it.
    void readInputs(const double* table) noexcept
    {
        double* const declaredInputs = state.inputs.data() + topology.fixedSourceCount;
        for (const InputLink& link : inputLinks)
            declaredInputs[link.input] = table[link.node];
    }
    void writeOutputs(double* table) const noexcept
    {
        for (const OutputLink& link : outputLinks)
            table[link.node] = state.outputs[static_cast<std::size_t>(link.output)];
    }

    std::vector<InputLink> inputLinks;
    std::vector<OutputLink> outputLinks;
    std::map<std::string, std::int32_t, std::less<>> controlIndex;
    bool awake = true;
    bool sleepEnabled = true;
    bool maskQuietOutputs = false;
    std::vector<std::int32_t> wakeNodes;
    std::vector<bool> boardOutputs; // per output link: its name begins with "@"
    std::vector<bool> quietMask;    // per output link: left out of the quiet test
    std::vector<double> wakeReference;
    double quietThreshold = quietOutputVolts; // volts a tested output may move in a quiet run
    std::int32_t quietSamples = 0;
    std::vector<double> capacitorReference;
    // A sleepy part's tested capacitors at the run's last checkpoint, and the way
    // each moved between the checkpoints so far (see followQuietRun).
    std::vector<double> capacitorCheckpoint;
    std::vector<std::int8_t> capacitorTrend;
    std::vector<double> outputReference;
    std::uint32_t tickCount = 0;
    double profileSeconds = 0;
    std::vector<std::int32_t> probeNodes;

    // The switches of the engine that loads the circuit, in place of the process's
    // record it was made with: the solver's options, Newton's tolerance and the
    // tick's diagnostics.
    void useSwitches(const EngineSwitches& switches) noexcept;

private:
    // The tick's diagnostics (the process's switch record until useSwitches): time
    // every step (VO808_PROFILE), say part-sleep decisions on standard error
    // (VO808_SLEEPDEBUG).
    bool profile = engineSwitches.profile;
    bool sleepDebug = engineSwitches.sleepDebug;

    void followQuietRun(const double* table, int quietLimit);
};

} // namespace vo808::circuit
