#pragma once

// The way in to a linked circuit's books and to the circuit itself, for tests and
// benchmarks: they set up a state the tick alone would take long to reach (a
// circuit asleep on given wake references, a quiet run part way through, a probe
// list out of step with the netlist), look at the quiet run's references, or step,
// stamp and read the circuit with all of Circuit's members (its counters, linear
// mode, solver switches). Only tests and benchmarks include it; the engine goes
// through LinkedCircuit's operations.

#include "engine/circuit/LinkedCircuit.h"

namespace vo808::circuit {

class LinkedCircuitParts
{
public:
    // The circuit itself, with all of Circuit's members (CircuitParts opens its
    // record in turn).
    static Circuit& circuit(LinkedCircuit& linked) noexcept { return linked; }
    static const Circuit& circuit(const LinkedCircuit& linked) noexcept { return linked; }

    static bool& awake(LinkedCircuit& circuit) noexcept { return circuit.awake; }
    static std::vector<OutputLink>& outputLinks(LinkedCircuit& circuit) noexcept { return circuit.boundOutputs; }
    static std::vector<std::int32_t>& wakeNodes(LinkedCircuit& circuit) noexcept { return circuit.watchedNodes; }
    static std::vector<double>& wakeReference(LinkedCircuit& circuit) noexcept { return circuit.wakeReference; }
    static std::vector<std::int32_t>& probeNodes(LinkedCircuit& circuit) noexcept { return circuit.probes; }
    static std::int32_t& quietSamples(LinkedCircuit& circuit) noexcept { return circuit.quiet.samples; }
    static std::vector<double>& outputReference(LinkedCircuit& circuit) noexcept
    {
        return circuit.quiet.outputReference;
    }
    static std::vector<double>& capacitorReference(LinkedCircuit& circuit) noexcept
    {
        return circuit.quiet.capacitorReference;
    }
    // The control index from the netlist, for a circuit loaded without binding.
    static void indexControls(LinkedCircuit& circuit) { circuit.indexControls(); }

    // What only tests read: the control numbers by name, whether the circuit may
    // sleep, the quiet run's mask, threshold and length, the samples stepped since
    // binding and, with profiling, the seconds they took.
    static const std::map<std::string, std::int32_t, std::less<>>& controlIndex(const LinkedCircuit& circuit) noexcept
    {
        return circuit.controlIndex();
    }
    static bool sleepAllowed(const LinkedCircuit& circuit) noexcept { return circuit.sleepAllowed(); }
    static const std::vector<bool>& quietMask(const LinkedCircuit& circuit) noexcept { return circuit.quietMask(); }
    static double quietThreshold(const LinkedCircuit& circuit) noexcept { return circuit.quietThreshold(); }
    static std::int32_t quietRunLength(const LinkedCircuit& circuit) noexcept { return circuit.quietRunLength(); }
    static std::uint32_t ticks(const LinkedCircuit& circuit) noexcept { return circuit.ticks(); }
    static double profiledSeconds(const LinkedCircuit& circuit) noexcept { return circuit.profiledSeconds(); }
};

} // namespace vo808::circuit
