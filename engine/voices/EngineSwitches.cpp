#include "engine/voices/EngineSwitches.h"

#include <cstdlib>

namespace vo808 {

EngineSwitches readEngineSwitches()
{
    EngineSwitches switches;
    switches.profile = std::getenv("VO808_PROFILE") != nullptr;
    switches.sleepDebug = std::getenv("VO808_SLEEPDEBUG") != nullptr;
    return switches;
}

const EngineSwitches engineSwitches = readEngineSwitches();

} // namespace vo808
