#pragma once

// The VO808_* developer switches of the circuits, the solver and the voice engine
// in one record, read from the environment in one place (readEngineSwitches),
// once, when the program or the plug-in module is loaded, before any thread of the
// system exists; nothing reads the environment afterwards, the audio thread least
// of all. The machine's own switches are read the same way, with these readers,
// into a record of the machine's (machine/core/MachineSwitches.h).
//
// Nothing reads the process's record, engineSwitches, while it steps: a circuit
// takes the solver's switches (and a linked circuit its diagnostics) when it is
// made, and the voice engine takes a copy of the record when it is made, so a tool
// or a test can give one circuit or one engine switches of its own; a test may also
// change engineSwitches itself before it makes them. A reader that runs during
// another image's static initialisation sees the defaults.
//
// A flag is on when its variable exists at all, the empty value included. A
// number switch takes its whole text as one number in the C notation, whatever
// LC_NUMERIC the host has set ("2.5e-7", "-1", "0.5"): a text that is anything
// else (empty, "abc", "+5", " 5", "5x", "0,5", "0x10") is refused, and so are NaN,
// the infinities and (most of them) a number outside the switch's stated range;
// a refused switch keeps its standard value, and one line on standard error says
// so. No text is ever read as a number it does not spell.

#include "engine/circuit/SolverOptions.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vo808 {

namespace circuit {

// Looks up one environment variable: the text, or nullptr when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// The ten solver switches through lookup, in the order of the record's fields; a
// refused text, or a whole number read from a fraction, is said on standard error
// (rangedSwitch, rangedIntegerSwitch). The ranges:
//   VO808_LINWINDOW   0 to 1 (volts)        VO808_LINTOL   0 to 1 (amperes)
//   VO808_TRACE      -1 to 1000 (ports)     VO808_PLAIN    0 to 1000 (ports)
//   VO808_CHORD       0 to 1
SolverOptions readSolverOptions(const EnvironmentLookup& lookup);

// The one reading of a number switch's text: the whole text one number in the C
// notation, whatever the process locale is: an optional minus, digits with an
// optional point, an optional exponent. NaN and the infinities ("nan", "inf",
// "1e999") read as what they are, for the callers to refuse by name; a number too
// small for a double reads as 0. Nothing for any other text: blanks, a plus sign,
// a suffix, a comma, hexadecimal, the empty text.
std::optional<double> readSwitchNumber(std::string_view text);

// A number switch's text read by readSwitchNumber, or nothing when it is no finite
// number: the switch keeps its standard value, and one line on standard error says
// so, "<name> is not a number; the <quantity> stays <standard>" or, for NaN and the
// infinities, "<name> is not a finite number; the <quantity> stays <standard>".
std::optional<double> finiteSwitch(const char* name, const char* text, const char* quantity, const char* standard);

// An integer switch's text, refused as finiteSwitch refuses, and read as the
// number it spells in whatever notation ("1e1" is 10, "2.5e1" is 25), saturating
// at the 32-bit range; a number with a fraction ("2.5", "25e-1") is read as far as
// its integer (2), and one line says so, "<name> is not a whole number; the
// <quantity> is <value>".
std::optional<std::int32_t> integerSwitch(const char* name, const char* text, const char* quantity,
                                          const char* standard);

// The same two, held to the switch's range lowest .. highest (bounds included): a
// number outside it is refused too, the switch keeps its standard value, and one
// line says so, "<name> is outside <lowest> to <highest>; the <quantity> stays
// <standard>". A value outside the range of a switch is no tuning: it would freeze
// every circuit (a Newton tolerance below what doubles resolve) or mean nothing.
std::optional<double> rangedSwitch(const char* name, const char* text, double lowest, double highest,
                                   const char* quantity, const char* standard);
std::optional<std::int32_t> rangedIntegerSwitch(const char* name, const char* text, std::int32_t lowest,
                                                std::int32_t highest, const char* quantity, const char* standard);

// An integer switch held to its range instead: a number outside is taken at the
// nearer bound, and one line says so, "<name> is outside <lowest> to <highest>;
// the <quantity> is <bound>". For the counts whose bound is what was meant
// (VO808_EDGEBE, VO808_WORKERS).
std::optional<std::int32_t> heldIntegerSwitch(const char* name, const char* text, std::int32_t lowest,
                                              std::int32_t highest, const char* quantity, const char* standard);

} // namespace circuit

struct EngineSwitches
{
    circuit::SolverOptions solver;

    // The circuits.
    double newtonTolerance = 1e-5; // VO808_TOL: Newton's tolerance, 1e-12 to 0.1; a value outside
                                   // keeps 1e-5, with one line on standard error
    bool profile = false;          // VO808_PROFILE: time the stepping of circuits and voices
    bool sleepDebug = false;       // VO808_SLEEPDEBUG: report part-sleep decisions on standard error
    bool dcDebug = false;          // VO808_DEBUG: report a DC operating point whose Newton failed

    // The voice engine's build.
    std::optional<std::string> netlistFolder; // VO808_NETLISTS: folder of replacement <name>.cir texts;
                                              // unset, with one line, when empty or no folder
    bool noPartSleep = false;                 // VO808_NOPARTSLEEP: no part of a voice sleeps by itself
    std::optional<std::int32_t> factor;       // VO808_FACTOR: the oversampling factor wanted
    std::optional<std::int32_t> group;        // VO808_GROUP: below 2 no group rate, else twice
    int edgeQuarters = 8;           // VO808_EDGEBE: backward-Euler quarter steps after a pulse edge, 0 to 10^6
    bool fullNetlists = false;      // VO808_FULL: every voice as one circuit, unsplit
    bool poleBackwardEuler = false; // VO808_POLE_BE: the rim shot's op-amp poles by backward Euler
    bool interleaved = false;       // VO808_INTERLEAVED: every stretch rendered sample by sample
    bool noNoise = false;           // VO808_NONOISE: the noise source silent
};

// What VO808_FACTOR and VO808_GROUP stand for: the oversampling factor 1, 2, 4 or 8
// (a value between rounds down, one below 2 gives 1, one above 8 gives 8), and the
// group 1 (below 2) or 2.
int oversamplingFactor(std::int32_t wanted);
int groupFactor(std::int32_t wanted);

// Every switch of the record through lookup. A number switch's text that is no
// number, its NaN or infinity, a number outside its range (refused, or held to it:
// VO808_EDGEBE, VO808_FACTOR, VO808_GROUP), a whole number read from a fraction
// and a VO808_NETLISTS that is empty or names no folder the engine can look into
// are reported on standard error here, one line each.
EngineSwitches readEngineSwitches(const circuit::EnvironmentLookup& lookup);

// The same from the process environment.
EngineSwitches readEngineSwitches();

// The record of this program image, read from the environment when it is loaded.
extern EngineSwitches engineSwitches;

} // namespace vo808
