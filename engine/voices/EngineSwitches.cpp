/*
 * Turns environment variables into the engine's switches: readEngineSwitches overwrites a struct
 * of defaults, and the static object at the end keeps the result for the life of the process.
 */
#include "engine/voices/EngineSwitches.h"

#include <algorithm>
#include <cstdlib>

namespace vo808 {

std::optional<long> integerSwitch(const char* name)
{
    const char* text = std::getenv(name);
    if (text == nullptr)
        return std::nullopt;
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f' || *text == '\v')
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = std::min(value * 10 + (*text - '0'), 1000000000L);
    return negative ? -value : value;
}

EngineSwitches readEngineSwitches()
{
    EngineSwitches switches;
    switches.profile = std::getenv("VO808_PROFILE") != nullptr;
    switches.sleepDebug = std::getenv("VO808_SLEEPDEBUG") != nullptr;
    // Unset leaves the default of 8; a set value is held to 0 to 1000000, so "-3" and "abc" both
    // give 0.
    if (const std::optional<long> edge = integerSwitch("VO808_EDGEBE"))
        switches.edgeQuarters = static_cast<int>(std::clamp(*edge, 0L, 1000000L));
    return switches;
}

// Static initialisers in other source files may run before this one and would then see zeros, not
// the defaults.
const EngineSwitches engineSwitches = readEngineSwitches();

} // namespace vo808
