#pragma once

// The unit's six trimmers as the SERVICE view knows them: the set-up table (how the
// service notes measure each one: test point, probe, time base, volts per division,
// trigger, and whether the clap must play) and the ids of their parameters. The
// trimmer index 0..5 is the row of both tables.

#include "machine/VO808Processor.h"

#include <array>

namespace vo808
{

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

inline constexpr int trimmerCount = VO808Processor::kTrimmers;

// In trimmer order: main TM1 to TM4, then voicing TM1 and TM2. Refs repeat across
// boards: a trimmer is its index, or ref and board together.
inline constexpr std::array<TrimmerSetup, trimmerCount> trimmerSetups { {
    { "TM1", "main", "INT CLOCK", "100k(B)", "TP2", "tp2", 2, 5, -2, false },
    { "TM2", "main", "TEMPO CLOCK", "10k(B)", "TP3", "tp3", 4, 5, -2, false },
    { "TM3", "main", "C.P. OFFSET", "10k(B)", "TP5", "cp.o19", 6, 4, 6, true },
    { "TM4", "main", "W.N. LEVEL", "22k(B)", "TP4", "wn", 3, 2, -1, false },
    { "TM1", "voicing", "COWBELL FREQ.1", "220k(B)", "TP6", "o1", 2, 5, -2, false },
    { "TM2", "voicing", "COWBELL FREQ.2", "220k(B)", "TP7", "o2", 2, 5, -2, false },
} };

// The trimmers' parameter ids by trimmer index: the machine's own table.
inline const char* const (&trimmerParamIds)[trimmerCount] = VO808Processor::trimmerIds;

} // namespace vo808
