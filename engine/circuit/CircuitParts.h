#pragma once

// The way in to a circuit's parts (its record), to write. The code that builds and
// steps a circuit includes it: the discretisation (engine/circuit) and the
// solver's functions outside Circuit's members (engine/solver). So do white-box
// tests of the circuit, the solver and the voice engine, their shared test stages
// (tests/support) and the stamping benchmark, to set up a state that stepping
// would take long to reach or cannot reach (a solution, a tolerance, a broken
// sample, a record of one step size). No other program code includes it: every
// other reader goes through Circuit's const accessors, and a linked circuit's
// circuit is reached through LinkedCircuitParts first.

#include "engine/circuit/Circuit.h"

namespace vo808::circuit {

class CircuitParts
{
public:
    static CircuitRecord& of(Circuit& circuit) noexcept { return circuit; }
    static const CircuitRecord& of(const Circuit& circuit) noexcept { return circuit; }
};

} // namespace vo808::circuit
