#pragma once

// The solver's process-wide switches, read from VO808_* environment variables once
// when the program or plug-in module is loaded and constant afterwards.
//
// The record is written by a static initialiser before main (or during dlopen of
// the plug-in), before any thread of the system exists; the solver only reads its
// fields afterwards, so no lock is needed. A reader that runs earlier, during
// another translation unit's static initialisation, sees the defaults.

#include <cstdint>
#include <functional>

namespace vo808::circuit {

struct SolverOptions
{
    double linearWindow = 0.002;      // VO808_LINWINDOW: width parameter of linear mode's port windows
    double linearTolerance = 1e-5;    // VO808_LINTOL: tolerance that sizes those windows
    bool noLinear = false;            // VO808_NOLINEAR: never enter linear mode
    bool checkJacobian = false;       // VO808_CHECKJAC: compare the device Jacobian with a difference quotient
    std::int32_t trace = -1;          // VO808_TRACE: Newton trace; 0 every circuit, N > 0 circuits of N ports
    bool failDebug = false;           // VO808_FAILDEBUG: report every failed sample
    bool linearDebug = false;         // VO808_LINDEBUG: report linear-mode refusals and exits
    bool noJump = false;              // VO808_NOJUMP: ignore the input-jump flag
    std::int32_t plainPortLimit = 6;  // VO808_PLAIN: up to this many ports refactor at every Newton iteration
    double chordLimit = 0.1;          // VO808_CHORD: contraction limit of the chord iteration
};

// The record of this program image, filled at start-up by initSolverOptions.
extern SolverOptions solverOptions;

// Looks up one environment variable: the text, or nullptr when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// Reads the ten switches through lookup, in the order of the record's fields.
// Reals convert like atof, integers like atoi, flags are set by the mere presence
// of their variable; every conversion uses the C locale, whatever LC_NUMERIC the
// host process has set.
SolverOptions readSolverOptions(const EnvironmentLookup& lookup);

// Fills solverOptions from the process environment. Runs once as a static
// initialiser of the image; calling it again rereads the environment.
void initSolverOptions();

// The C runtime's atof and atoi, but always in the C locale: leading white space
// skipped, the longest numeric prefix converted, anything after it ignored, and
// 0 when no number starts the text. An integer outside the 32-bit range saturates.
double parseRealSwitch(const char* text);
std::int32_t parseIntegerSwitch(const char* text);

} // namespace vo808::circuit
