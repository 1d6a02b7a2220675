#pragma once

// The unit's six trimmers as the SERVICE view knows them: one row per trimmer with
// everything about it (where it sits, how the service notes measure it, what its
// quantity is and how it reads, the procedure's text and target) and the ids of their
// parameters; the drawing of one trimmer; the quantity a position stands for and its
// reading; the text of each set-up procedure; and what choosing a set-up does to the
// scope. The trimmer index 0..5 is the row of the table and the kind knobQuantity takes.

#include "machine/VO808Processor.h"
#include "view/service/ServiceInput.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace vo808 {

// What knobQuantity gives for a trimmer, and so how the view scales and reads it.
enum class TrimmerMeasure
{
    ClockPeriod,   // a period in seconds, shown in milliseconds
    ClapOffset,    // the position itself, read as the offset at TP5 in volts
    NoiseLevel,    // a share of the noise's rms, shown as millivolts rms at TP4
    CowbellPeriod, // a frequency in hertz, shown as its period in milliseconds
};

// The panel knobs a procedure names when they are not where the notes want them.
enum class SetUpKnobs
{
    None,
    TempoAndFine, // TEMPO and FINE fully clockwise
    CpLevel,      // CP LEVEL fully clockwise
};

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
    TrimmerMeasure measure;
    // The notes' steps; "{target}" stands for the target and its unit.
    const char* procedure;
    // What the procedure aims at, in display units (milliseconds); 0 for a set-up with
    // no number to reach, which gets no reach check.
    double target;
    SetUpKnobs knobs;
    // Added to the range a trimmer that can't reach its target spans, or empty.
    const char* reachCaveat;
};

inline constexpr int trimmerCount = VO808Processor::trimmerCount;

// In trimmer order: main TM1 to TM4, then voicing TM1 and TM2. Refs repeat across
// boards: a trimmer is its index, or ref and board together.
inline constexpr std::array<TrimmerSetup, trimmerCount> trimmerSetups{{
    {.ref = "TM1",
     .board = "main",
     .caption = "INT CLOCK",
     .pot = "100k(B)",
     .testPoint = "TP2",
     .probe = "tp2",
     .timeBase = 2,
     .volts = 5,
     .trigger = -2,
     .playClap = false,
     .measure = TrimmerMeasure::ClockPeriod,
     .procedure = "TP2, IC1's INT clock: TM1 for {target} a cycle.",
     .target = 1.9,
     .knobs = SetUpKnobs::None,
     .reachCaveat = ""},
    {.ref = "TM2",
     .board = "main",
     .caption = "TEMPO CLOCK",
     .pot = "10k(B)",
     .testPoint = "TP3",
     .probe = "tp3",
     .timeBase = 4,
     .volts = 5,
     .trigger = -2,
     .playClap = false,
     .measure = TrimmerMeasure::ClockPeriod,
     .procedure = "TP3: TEMPO and FINE fully clockwise, TM2 for {target}; then TEMPO fully anticlockwise reads 65 "
                  "+-5 ms.",
     .target = 8.33,
     .knobs = SetUpKnobs::TempoAndFine,
     .reachCaveat = ""},
    {.ref = "TM3",
     .board = "main",
     .caption = "C.P. OFFSET",
     .pot = "10k(B)",
     .testPoint = "TP5",
     .probe = "cp.o19",
     .timeBase = 6,
     .volts = 4,
     .trigger = 6,
     .playClap = true,
     .measure = TrimmerMeasure::ClapOffset,
     .procedure = "TP5, CP played: TM3 for SN p.14's picture, 6 Vp-p, a 0.5 Vp-p step at its start.",
     .target = 0.0,
     .knobs = SetUpKnobs::CpLevel,
     .reachCaveat = ""},
    {.ref = "TM4",
     .board = "main",
     .caption = "W.N. LEVEL",
     .pot = "22k(B)",
     .testPoint = "TP4",
     .probe = "wn",
     .timeBase = 3,
     .volts = 2,
     .trigger = -1,
     .playClap = false,
     .measure = TrimmerMeasure::NoiseLevel,
     .procedure = "TP4 on an AC voltmeter: TM4 for 130 mV rms.",
     .target = 0.0,
     .knobs = SetUpKnobs::None,
     .reachCaveat = ""},
    {.ref = "TM1",
     .board = "voicing",
     .caption = "COWBELL FREQ.1",
     .pot = "220k(B)",
     .testPoint = "TP6",
     .probe = "o1",
     .timeBase = 2,
     .volts = 5,
     .trigger = -2,
     .playClap = false,
     .measure = TrimmerMeasure::CowbellPeriod,
     .procedure = "TP6, the cowbell's first square: TM1 for {target}.",
     .target = 1.85,
     .knobs = SetUpKnobs::None,
     .reachCaveat = "C5's early value isn't known"},
    {.ref = "TM2",
     .board = "voicing",
     .caption = "COWBELL FREQ.2",
     .pot = "220k(B)",
     .testPoint = "TP7",
     .probe = "o2",
     .timeBase = 2,
     .volts = 5,
     .trigger = -2,
     .playClap = false,
     .measure = TrimmerMeasure::CowbellPeriod,
     .procedure = "TP7, the second: TM2 for {target}.",
     .target = 1.25,
     .knobs = SetUpKnobs::None,
     .reachCaveat = "C5's early value isn't known"},
}};

// The trimmers' parameter ids by trimmer index: the machine's own table.
inline const char* const (&trimmerParamIds)[trimmerCount] = VO808Processor::trimmerIds;

// One trimmer of radius `radius` about `centre`, its slot turned to `position` (0..1):
// 0.5 upright, 0 and 1 turned 135 degrees anticlockwise and clockwise.
void drawTrimmer(juce::Graphics& g, juce::Point<float> centre, float radius, float position);

// What trimmer k stands for at `position`, in display units: milliseconds for the
// clocks and the cowbell periods (k 0, 1, 4, 5), the position itself for C.P. OFFSET
// (k 2), millivolts rms at the test point for W.N. LEVEL (k 3); 0 for another k. At
// the unit's own trim (compared as 32-bit floats) with an exact quantity, that one.
double trimmerQuantity(const UnitSnapshot& unit, int k, double position);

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
juce::String setUpProcedureText(const VO808Processor& processor, const UnitSnapshot& unit, int row);

// A click on the SET UP button of `row`: the scope moves to the row's test point with
// its presets, or, on the active row while its clap plays, the clap stops. The caller
// repaints.
void applySetUp(ServiceInput& in, int row);

} // namespace vo808
