#pragma once

// The small netlists under tests/data/ngspice with the stimuli they are run
// with, shared by every test that holds the solver against ngspice: each DC case
// is solved at each of its input values, each transient case from its DC
// operating point at time 0 through its input waveform.

#include "tests/support/NgspiceDeck.h"

#include <string>
#include <vector>

namespace testkit {

struct DcCase
{
    std::string file;  // under tests/data/ngspice
    std::string input; // the netlist input that is set
    std::vector<double> inputValues;
};

struct TransientCase
{
    std::string file;
    std::string input;
    double sampleRate; // Hz
    double seconds;
    Waveform waveform; // the input over time, points on the sample grid
};

const std::vector<DcCase>& dcReferenceCases();
const std::vector<TransientCase>& transientReferenceCases();

std::string referenceNetlistPath(const std::string& file);

// The stimulus that drives a case's input with one value or a waveform.
Stimulus constantStimulus(const std::string& input, double value);
Stimulus waveformStimulus(const std::string& input, const Waveform& waveform);

} // namespace testkit
