#pragma once

// The engine's process-wide switches, read from the environment once when the
// program starts (before any engine exists) and never changed afterwards. A flag is
// on when its environment variable exists at all, whatever its value, the empty
// one included. They are plain constants after start-up, so the audio thread and
// the workers read them without any synchronisation and never call getenv.

#include <optional>

namespace vo808 {

struct EngineSwitches
{
    bool profile = false;    // VO808_PROFILE: time the stepping of circuits and voices
    bool sleepDebug = false; // VO808_SLEEPDEBUG: report part-sleep decisions on standard error
    // VO808_EDGEBE: the quarter samples a circuit integrates by backward Euler after
    // an edge of the step pulse, per internal sample; 8 when unset.
    int edgeQuarters = 8;
};

// Reads the switches from the present environment. The engine's own copy below is
// made by a static initialiser; this is for that initialiser and for tests.
EngineSwitches readEngineSwitches();

extern const EngineSwitches engineSwitches;

// An engine switch read as an integer the way the C library's atoi reads it
// (leading white space, a sign, digits; a text that is no number reads as 0), its
// size bounded. Nothing when the variable is not set.
std::optional<long> integerSwitch(const char* name);

} // namespace vo808
