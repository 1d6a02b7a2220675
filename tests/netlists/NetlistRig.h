#pragma once

// The unit's sixteen netlists driven the way the machine drives them, for the
// tests that run them whole with the solver and hold them against ngspice.
//
// Every circuit runs at the rate the voice engine steps it at behind a 48 kHz
// host: the internal rate of 96 kHz, or the group rate of 192 kHz for the
// circuits the engine runs twice per internal sample. A run starts from the DC
// operating point with every line at rest; one accented step starts at
// triggerSeconds. Each input is a waveform (points linear between them), so that
// the solver and ngspice see exactly the same drive:
//   mono   15 V, 0 V for the 1 ms of the step pulse (the step monostable)
//   acc    5 V from the step on: the step is accented
//   data   the voice's instrument line, 5 V from the step on (the sequencer
//          latches the step's instruments until the next step); the hats: dataoh
//          from the first step, datach from a second step at chokeSeconds
//   trig   the accent circuit's output under that drive; ntrig the narrowed
//          trigger circuit's output behind it
//   nz     the board's Gaussian noise at the engine's noise amplitude;
//          wn and pn the noise circuit's outputs behind it
//   o1-o6  the metallic source's square waves (4.7 V, the calibration's
//          frequencies and duty, sampled plainly on the group-rate grid);
//          hi and lo the metal circuit's outputs behind them
//   mix    the bass drum and snare drum outputs on their jacks, the trigger on
//          trig and the -15 V rail on mute (the board after power-up)
// The upstream signals are rendered by the solver from their own netlists at
// their own circuits' rates, under their own drives.

#include "tests/support/NgspiceDeck.h"

#include "engine/circuit/Netlist.h"
#include "engine/voices/Calibration.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testkit {

// 48 kHz host: the engine's internal rate and its group rate.
constexpr double internalRate = 96000;
constexpr double groupRate = 192000;

constexpr double triggerSeconds = 0.001;
constexpr double pulseSeconds = 0.001;
// The hats run: the closed hat's step, which chokes the open hat.
constexpr double chokeSeconds = 0.03;

struct NetlistCase
{
    std::string key;      // registry key
    std::string fileName; // registry file name
    std::string code;     // the prefix of the calibration's part values ("cp" for the maracas)
    double rate;          // Hz, as the voice engine steps it
};

// The sixteen, in registry order.
const std::vector<NetlistCase>& netlistCases();
const NetlistCase& netlistCase(const std::string& key);

// The parameter overrides the engine's build hands this netlist under the
// calibration: the snare drum's and hand clap's later part values when their
// flags are set, the rim shot's r313, then the calibration's part values under
// the circuit's code.
std::map<std::string, double> buildOverrides(const NetlistCase& netlist, const vo808::Calibration& calibration);

// The models text, a line break and the embedded netlist, read with the overrides.
vo808::circuit::Netlist readNetlist(const NetlistCase& netlist, const std::map<std::string, double>& overrides = {});
std::string netlistText(const NetlistCase& netlist);
std::string modelsFileText();

// How the engine drives one circuit: its inputs as waveforms, the samples at
// which it flags an input jump, its rate, and the rule of its op-amp poles.
//
// At both edges of a step pulse the engine flags an input jump on the accent and
// narrowed trigger circuits and on every voice whose instrument the step plays,
// and lets them step the next samples in quarters, the first two samples with
// backward Euler. A jump sample settles at the sample's new inputs from its
// start, so the waveforms step at the start of that sample: at the circuit's
// own rate, just after the sample before the edge.
struct Drive
{
    testkit::Stimulus stimulus;
    // Where the inputs jump: the start of each jump sample. A render flags the
    // jump on the first of its samples after it.
    std::vector<double> jumpSeconds;
    double rate = internalRate;
    // The engine's internal rate behind this drive: the edge substeps are counted
    // per internal sample (a 192 kHz host runs every circuit at 192 kHz, one
    // circuit sample per internal sample).
    double engineInternalRate = internalRate;
    bool poleTrapezoidal = false; // the rim shot's op-amp poles
    // Inputs whose operating point is taken at these values rather than at their
    // value at time 0 (a line that swings from the start, taken at its mean).
    std::map<std::string, double> restInputs;
    // Stepped from the operating point before time 0 for warmUpSeconds, under the
    // inputs of time 0 to warmUpCycle played over and over, so that a netlist under
    // a line that swings from the start (whose junctions rectify the swing on the
    // coupling capacitors behind it) starts time 0 where the swing has brought it,
    // not at its rest under the line's mean. The cycle must end before the first
    // jump. 0: time 0 starts at the operating point.
    double warmUpSeconds = 0;
    double warmUpCycle = 0;
};

// The machine's drive of the netlist over seconds, with the controls the engine
// sets from the calibration (the hand clap's offset trimmer).
Drive machineDrive(const NetlistCase& netlist, const vo808::Calibration& calibration, double seconds);

// The solver's run of a whole netlist: DC at the inputs of time 0 (or at the
// drive's restInputs), the drive's warm-up, then one step per sample to seconds.
struct Render
{
    bool dcFound = false;
    std::map<std::string, double> dcNodes; // by node name, at the DC operating point
    std::vector<std::string> outputNames;
    std::vector<std::vector<double>> outputs; // per output, sample 0 the DC value
    std::uint32_t failedSteps = 0;
    bool stepFault = false;
    long nonFiniteSamples = 0;

    const std::vector<double>& output(const std::string& name) const;
};

// The samples at rate (numbered from 1, the first step after time 0) that a
// render flags the drive's jumps on.
std::vector<long> jumpSamples(const Drive& drive, double rate);

// oversample > 1 steps the circuit that many times faster than the drive's rate
// (the drive's waveforms and jumps unchanged) and keeps every oversample-th
// sample: the same run with a finer time step.
Render renderNetlist(const vo808::circuit::Netlist& netlist, const Drive& drive, double seconds, int oversample = 1);

// A signal sampled at rate from time 0 as a waveform: the points that a straight
// line between their neighbours passes within a microvolt are left out.
testkit::Waveform sampledWaveform(const std::vector<double>& samples, double rate);

// The points of the waveform up to the first at or after seconds.
testkit::Waveform clipWaveform(const testkit::Waveform& waveform, double seconds);

} // namespace testkit
