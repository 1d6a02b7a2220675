#pragma once

// The solver's switches, as one value a circuit holds (Circuit::setSolverOptions):
// the solver reads the circuit's own copy, never the process's switch record, so
// that per-sample code reads no global. The process's record
// (EngineSwitches.h) gives a circuit its values when it is made.

#include <cstdint>

namespace vo808::circuit {

struct SolverOptions
{
    double linearWindow = 0.002;     // VO808_LINWINDOW: width parameter of linear mode's port windows
    double linearTolerance = 1e-5;   // VO808_LINTOL: tolerance that sizes those windows
    bool noLinear = false;           // VO808_NOLINEAR: never enter linear mode
    bool checkJacobian = false;      // VO808_CHECKJAC: compare the device Jacobian with a difference quotient
    std::int32_t trace = -1;         // VO808_TRACE: Newton trace; 0 every circuit, N > 0 circuits of N ports
    bool failDebug = false;          // VO808_FAILDEBUG: report every failed sample
    bool linearDebug = false;        // VO808_LINDEBUG: report linear-mode refusals and exits
    bool noJump = false;             // VO808_NOJUMP: ignore the input-jump flag
    std::int32_t plainPortLimit = 6; // VO808_PLAIN: up to this many ports refactor at every Newton iteration
    double chordLimit = 0.1;         // VO808_CHORD: contraction limit of the chord iteration
};

} // namespace vo808::circuit
