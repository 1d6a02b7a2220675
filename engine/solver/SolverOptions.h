#pragma once

// The solver's switches: the solver's part of the process's switch record
// (engine/circuit/EngineSwitches.h), read once when the image is loaded.

#include "engine/circuit/EngineSwitches.h"

namespace vo808::circuit {

inline SolverOptions& solverOptions = engineSwitches.solver;

} // namespace vo808::circuit
