#pragma once

// Translation of a netlist of this system into an ngspice deck, so that ngspice
// (a simulator nobody here wrote) can serve as the reference for the solver.
//
// R, C, V, I and E elements map one to one; D, Q and J become ngspice's own
// diode, Gummel-Poon and level-1 JFET models with the model's parameters; the
// devices that are this system's own (OTA, comparator, the op-amp's output and
// slew stages) become B sources that spell out the same current laws; a
// potentiometer becomes its two part-resistances at its control value, a switch
// one resistor, an ideal op-amp a controlled source of very high gain. The
// options make ngspice's physics match the solver's: a temperature whose thermal
// voltage is 0.025864186 V with ngspice's constants, GMIN 1e-12 S across every
// junction and 1e9 ohms from every node to ground (the solver's 1e-9 S leak).
// Node groups that no linear element ties to ground get the same 10 pF
// capacitor to ground that circuit assembly adds.

#include "engine/circuit/Netlist.h"
#include "tools/Waveform.h"

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace testkit {

using vo808::tools::Waveform;
using vo808::tools::waveformValue;

// What drives a netlist: its inputs by name (an input not named is 0) and the
// controls that differ from the netlist's defaults. Names in any case.
struct Stimulus
{
    std::map<std::string, Waveform> inputs;
    std::map<std::string, double> controls;
};

// The analysis the deck runs; the deck writes ngspice's results as an ASCII raw
// file to rawPath. Without transient or ac it is the DC operating point.
struct Analysis
{
    bool transient = false;
    double sampleRate = 96000; // Hz: the output grid and, divided by 4, the step cap
    double seconds = 0;        // transient length
    // A transient input waveform of at least this many points is read from a
    // data file by XSPICE's filesource instead of a PWL source, whose every
    // evaluation walks its point list from the start (0: always PWL).
    std::size_t fileSourcePoints = 0;
    // A capacitor of this many farads from every node to ground (ngspice's
    // cshunt; 0: none). ngspice's time step can collapse where a node joins
    // only charge-free devices and resistors that switch hard; a femtofarad gives
    // such a node the little dynamics ngspice needs and moves nothing at audio
    // rates.
    double shuntFarads = 0;

    // A small-signal sweep about the DC operating point: the input acInput gets
    // an AC amplitude of 1 V; pointsPerDecade from startHertz to stopHertz.
    bool ac = false;
    std::string acInput;
    double startHertz = 10;
    double stopHertz = 100000;
    int pointsPerDecade = 100;

    std::string rawPath;
};

struct Deck
{
    std::string text;
    // Data files the deck reads, by file name, to be written beside it.
    std::vector<std::pair<std::string, std::string>> files;
    // Per netlist node index, the raw-file vector of its voltage ("" for ground).
    std::vector<std::string> nodeVectors;
    // Per V element (by element name), the raw-file vector of its branch current.
    std::map<std::string, std::string> sourceCurrentVectors;
};

// Throws std::runtime_error for a stimulus naming an input or control that the
// netlist lacks (or an AC input it lacks), and for an element or model kind the
// translation cannot express.
Deck translateNetlist(const vo808::circuit::Netlist& netlist, const Stimulus& stimulus, const Analysis& analysis);

// Shortest text that reads back as exactly this double, independent of locale.
std::string formatNumber(double value);

} // namespace testkit
