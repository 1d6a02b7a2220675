#pragma once

// The unit's six trimmers as the SERVICE view knows them: the set-up table (how the
// service notes measure each one: test point, probe, time base, volts per division,
// trigger, and whether the clap must play) and the ids of their parameters; the
// drawing of one trimmer; the quantity a position stands for and its reading; the
// text of each set-up procedure; and what choosing a set-up does to the scope. The
// trimmer index 0..5 is the row of both tables and the kind knobQuantity takes.

#include "machine/VO808Processor.h"
#include "view/service/ServiceInput.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace vo808 {

struct TrimmerSetup
{
    const char* ref;       // the trimmer on its board, "TM1" .. "TM4"
    const char* board;     // board id of the board model, "main" or "voicing"
    const char* caption;   // what the trimmer sets
    const char* pot;       // the trimmer's printed value and taper
    const char* testPoint; // the test point the notes measure at
    const char* probe;     // the scope probe name of that test point
    int timeBase;          // index into the scope's time-base steps
    int volts;             // index into the scope's volts-per-division steps
    int trigger;           // -1 free running, -2 the probe's own rise, 0..10 a voice's trigger
    bool playClap;         // the clap plays every 600 ms while this set-up is shown
};

inline constexpr int trimmerCount = VO808Processor::trimmerCount;

// In trimmer order: main TM1 to TM4, then voicing TM1 and TM2. Refs repeat across
// boards: a trimmer is its index, or ref and board together.
inline constexpr std::array<TrimmerSetup, trimmerCount> trimmerSetups{{
    {"TM1", "main", "INT CLOCK", "100k(B)", "TP2", "tp2", 2, 5, -2, false},
    {"TM2", "main", "TEMPO CLOCK", "10k(B)", "TP3", "tp3", 4, 5, -2, false},
    {"TM3", "main", "C.P. OFFSET", "10k(B)", "TP5", "cp.o19", 6, 4, 6, true},
    {"TM4", "main", "W.N. LEVEL", "22k(B)", "TP4", "wn", 3, 2, -1, false},
    {"TM1", "voicing", "COWBELL FREQ.1", "220k(B)", "TP6", "o1", 2, 5, -2, false},
    {"TM2", "voicing", "COWBELL FREQ.2", "220k(B)", "TP7", "o2", 2, 5, -2, false},
}};

// The trimmers' parameter ids by trimmer index: the machine's own table.
inline const char* const (&trimmerParamIds)[trimmerCount] = VO808Processor::trimmerIds;

// The quantity each set-up aims at, in display units (milliseconds), for the rows
// the reach check runs on; 0 for the C.P. OFFSET and W.N. LEVEL rows, which have none.
inline constexpr std::array<double, trimmerCount> setUpTargets{1.9, 8.33, 0.0, 0.0, 1.85, 1.25};

// One trimmer of radius `radius` about `centre`, its slot turned to `position` (0..1):
// 0.5 upright, 0 and 1 turned 135 degrees anticlockwise and clockwise.
void drawTrimmer(juce::Graphics& g, juce::Point<float> centre, float radius, float position);

// What trimmer k stands for at `position`, in display units: milliseconds for the
// clocks and the cowbell periods (k 0, 1, 4, 5), the position itself for C.P. OFFSET
// (k 2), millivolts rms at the test point for W.N. LEVEL (k 3); 0 for another k. At
// the unit's own trim (compared as 32-bit floats) with an exact quantity, that one.
double trimmerQuantity(const VO808Processor& processor, int k, double position);

// The value with exactly `decimals` digits after the point (a point whatever the
// locale), rounded; never "-0.00".
juce::String fixedText(double value, int decimals);

// The reading shown for a quantity of trimmer k ("1.90 ms", "12.5 ms", "-15.00 V",
// "130 mV"); empty for another k.
juce::String trimmerReadingText(int k, double quantity);

// What a procedure text reads of the unit and the panel.
struct SetUpReadings
{
    double atZero = 0.0; // the trimmer's quantity at position 0, display units
    double atOne = 0.0;  // and at position 1
    double tempo = 1.0;  // TEMPO, FINE and CP LEVEL, normalised
    double fine = 1.0;
    double cpLevel = 1.0;
};

// The procedure of set-up `row` as the scope's text area shows it: the notes' steps,
// where the knobs are when the procedure needs them elsewhere, and whether this
// board's trimmer can reach the target at all. Empty for a row outside 0..5.
juce::String setUpProcedureText(int row, const SetUpReadings& readings);
juce::String setUpProcedureText(const VO808Processor& processor, int row);

// A click on the SET UP button of `row`: the scope moves to the row's test point with
// its presets, or, on the active row while its clap plays, the clap stops. The caller
// repaints.
void applySetUp(ServiceInput& in, int row);

} // namespace vo808
