#pragma once

// The way in to a circuit's parts for the code that builds and steps it: the
// discretisation and the solver's functions outside Circuit's members. Only
// engine/circuit and engine/solver include this header; every other reader goes
// through Circuit's const accessors.

#include "engine/circuit/Circuit.h"

namespace vo808::circuit {

class CircuitParts
{
public:
    static CircuitRecord& of(Circuit& circuit) noexcept { return circuit; }
    static const CircuitRecord& of(const Circuit& circuit) noexcept { return circuit; }
};

} // namespace vo808::circuit
