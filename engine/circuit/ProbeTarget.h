#pragma once

// One scope channel's probe as the voice engine resolves it from the channel's
// probe name: the circuit that holds the probed node, and the node's number in
// that circuit's netlist. A channel that probes no circuit node (no name, a node of
// the shared table, or a name that resolves to nothing) has no circuit.
// LinkedCircuit::rebuildWithProbes gives every circuit the probe outputs the two
// channels ask of it.

#include <cstdint>

namespace vo808 {

namespace circuit {
class LinkedCircuit;
}

struct ProbeTarget
{
    const circuit::LinkedCircuit* circuit = nullptr; // none: the channel probes no circuit node
    std::int32_t node = -1;                          // node number in circuit->netlist, above 0
};

} // namespace vo808
