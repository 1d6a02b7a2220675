#pragma once

// The values in which one TR-808 unit differs from the nominal circuit.

#include <array>
#include <map>
#include <string>

namespace vo808 {

// A knob's response at the positions 0.25, 0.5 and 0.75; 0 gives 0 and 1 gives 1.
struct Taper
{
    double atQuarter = 0.25;
    double atHalf = 0.5;
    double atThreeQuarters = 0.75;

    bool operator==(const Taper&) const = default;
};

struct Calibration
{
    // The six oscillators of the metallic source, o1 to o6, in Hz (o1 and o2 are
    // the cowbell's pair; o1's nominal period is 1.85 ms).
    std::array<double, 6> metalFrequency{1.0 / 0.00185, 800, 522.7, 304.4, 369.6, 205.3};
    double metalDuty = 0.47;      // fraction of each cycle the square wave is high
    double noiseLevel = 0.13;     // the white-noise source's level
    double cpOffset = 0.5;        // C.P. OFFSET trimmer position (the clap's "offset")
    double pulseMs = 1.0;         // the step monostable's pulse
    double rimShotR313 = 390000;  // ohms, the rim shot's "r313"
    bool sdPortionChanged = true; // the snare drum carries its later part values
    bool cpPortionChanged = true; // the hand clap carries its later 10k "r200cp"
    // Part values by voice code, "." and netlist parameter ("lt.c76").
    std::map<std::string, double> partValues;
    Taper defaultTaper;
    std::map<std::string, Taper> tapers; // by knob name ("ltTuning")

    // The response of the knob at a position: the taper's points (0, 0), (0.25, t1),
    // (0.5, t2), (0.75, t3), (1, 1) joined by straight lines; the position is
    // clamped to 0..1, and a position that is no number counts as 0.
    double taper(const std::string& knob, double position) const;

    bool operator==(const Calibration&) const = default;
};

// The played unit: the unit whose sound the system reproduces.
Calibration unitCalibration();

} // namespace vo808
