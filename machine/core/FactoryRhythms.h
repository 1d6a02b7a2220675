#pragma once

// The basic rhythms a new machine's pattern memory holds, so that a machine played
// for the first time has patterns to run before the user has written one.

#include <cstdint>
#include <span>
#include <string_view>

namespace vo808 {

class Machine;

// One basic rhythm of a new machine's pattern memory: per instrument a name
// ("BD" ... "CH", "AC" for the accent) and a step string, "." a silent step,
// "|" the start of the second part, any other character a step with it.
struct FactoryRhythm
{
    int32_t pattern;
    int32_t scale;
    int32_t variation; // 0 A, 1 B
    std::string_view text;
};

// The table of basic rhythms, in the order they are written.
std::span<const FactoryRhythm> factoryRhythms();

// Clears the whole pattern memory, makes every pattern 16 silent steps, then
// lays the basic rhythms in.
void writeFactoryRhythms(Machine& machine);

} // namespace vo808
