#pragma once

// The formulas of the TR-808's clocks and trimmers from its component values: the
// tempo that TEMPO and FINE give, and what each trimmer position stands for, shared
// by the processor, the units' factory modifications and the SERVICE view.

namespace vo808 {

// The component values of one unit that the clock and trimmer formulas need.
// Defaults are the parts of a late (serial 300 and up) unit.
struct ClockParts
{
    double intR = 100000.0;      // R49 of the INT clock, ohms
    double intC1 = 4.7e-8;       // C11, farads
    double intC2 = 3.9e-8;       // C203, farads (in parallel with C11)
    double cowbellR1 = 150000.0; // R44 of the first cowbell oscillator, ohms
    double cowbellC1 = 2.2e-8;   // C6, farads
    double cowbellR2 = 100000.0; // R45 of the second cowbell oscillator, ohms
    double cowbellC2 = 1.8e-8;   // always 18 nF
    bool earlyNoise = false;     // the unit still has the first noise generator
};

// Switching levels of the HD14584 in the INT clock, volts.
struct SchmittThresholds
{
    double upper = 0.0;
    double lower = 0.0;
};

// The six trimmer quantity kinds, in trimmer order.
enum KnobKind
{
    KnobIntClock = 0,   // INT clock period, seconds
    KnobTempoClock = 1, // 24-per-quarter clock period at full TEMPO and FINE, seconds
    KnobCpOffset = 2,   // the position itself
    KnobNoiseLevel = 3, // white-noise level, volts rms
    KnobCowbell1 = 4,   // first cowbell oscillator, Hz
    KnobCowbell2 = 5,   // second cowbell oscillator, Hz
};

// Tempo in BPM for the TEMPO and FINE positions (0 to 1), the tempo trimmer at
// its nominal place.
double tempoBpm(double tempo, double fine);

// Tempo in BPM with the tempo trimmer at the given position.
double tempoBpmTrimmed(double tempo, double fine, double trimmer);

// The physical quantity of a trimmer kind at a position; 0 for unknown kinds.
double knobQuantity(int kind, double position, const ClockParts& parts);

// The position (0 to 1) that gives the quantity; 0 or 1 beyond the reachable range.
double knobForQuantity(int kind, double quantity, const ClockParts& parts);

// The short (discharge) phase of the INT clock at the INT trimmer position, seconds.
double intClockDischargeTime(double position, const ClockParts& parts);

// Solves the hysteresis that gives the nominal INT clock its 1.9 ms period.
// Pure; the formulas use a copy computed once per process.
SchmittThresholds schmittThresholds();

} // namespace vo808
