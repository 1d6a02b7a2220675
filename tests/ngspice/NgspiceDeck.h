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

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vo808::ngspice {

// A value over time: (seconds, value) points in increasing time, linear between
// them, held before the first point and after the last one.
using Waveform = std::vector<std::pair<double, double>>;

double waveformValue(const Waveform& waveform, double seconds);

// What drives a netlist: its inputs by name (an input not named is 0) and the
// controls that differ from the netlist's defaults. Names in any case.
struct Stimulus
{
    std::map<std::string, Waveform> inputs;
    std::map<std::string, double> controls;
};

// The analysis the deck runs; the deck writes ngspice's results as an ASCII raw
// file to rawPath.
struct Analysis
{
    bool transient = false;
    double sampleRate = 96000;  // Hz: the output grid and, divided by 4, the step cap
    double seconds = 0;         // transient length
    std::string rawPath;
};

struct Deck
{
    std::string text;
    // Per netlist node index, the raw-file vector of its voltage ("" for ground).
    std::vector<std::string> nodeVectors;
    // Per V element (by element name), the raw-file vector of its branch current.
    std::map<std::string, std::string> sourceCurrentVectors;
};

// Throws std::runtime_error for a stimulus naming an input or control that the
// netlist lacks, and for an element or model kind the translation cannot express.
Deck translateNetlist(const circuit::Netlist& netlist, const Stimulus& stimulus, const Analysis& analysis);

// Shortest text that reads back as exactly this double, independent of locale.
std::string formatNumber(double value);

} // namespace vo808::ngspice
