#pragma once

// The machine's VO808_* developer switches, read from the environment once, when
// the program or the plug-in module is loaded, with the readers of the engine's
// switch record (engine/circuit/EngineSwitches.h) and with the same rules: a flag
// is on when its variable exists at all, a number is the whole text in the C
// notation, and a text that is no number, NaN and the infinities are refused and
// said. A machine and a processor take the values
// when they are made; a test may change machineSwitches before it makes them.

#include "engine/circuit/EngineSwitches.h"

#include <array>
#include <optional>

namespace vo808 {

struct MachineSwitches
{
    std::optional<int> workers;                     // VO808_WORKERS: worker threads, 0 to 16
    std::array<int, 4> statusPositions{0, 1, 2, 3}; // VO808_STATUS: port-0 bits of the status inputs
    bool ramTrace = false;                          // VO808_RAMTRACE: report every RAM write
    int ramHistoryChip = -1;                        // VO808_RAMHIST: CPU trace before writes to this chip, 0 to 3
};

// Every machine switch through lookup. A worker count outside 0 to 16 (held to
// it), a RAM history chip outside 0 to 3, a status list that is not four whole
// numbers, a number switch's text that is no number, its NaN or infinity and a
// whole number read from a fraction are reported on standard error here, one
// line each.
MachineSwitches readMachineSwitches(const circuit::EnvironmentLookup& lookup);

// The same from the process environment.
MachineSwitches readMachineSwitches();

// The record of this program image, read from the environment when it is loaded.
extern MachineSwitches machineSwitches;

} // namespace vo808
