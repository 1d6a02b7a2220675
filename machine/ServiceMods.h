#pragma once

// The factory modifications that TR-808 units below a given serial number lack,
// and what a unit's serial number makes of its clock parts and trimmer positions.
// The table is read by the processor (unit values) and by the service view (its
// captions, notes and part references).

#include "machine/core/TempoClock.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vo808 {

struct ServiceMod
{
    struct Value
    {
        std::string name; // voice code, ".", netlist parameter ("int.r49")
        double value = 0.0;
    };

    std::int32_t belowSerial = 0; // the modification is missing below this serial number
    std::string board;            // "main" or "voicing"
    std::string parts;
    std::string change;
    std::string note;
    std::vector<Value> values; // part values of a unit without the modification
    std::vector<std::string> refs;
};

// The eight rows, built once (thread-safe) and never changed.
const std::vector<ServiceMod>& serviceMods();

// The part values of the modifications a unit of this serial number lacks; a later
// row overrides an earlier one of the same name.
std::map<std::string, double> modValuesForSerial(int serial);

// The INT-clock and cowbell-oscillator parts of a unit of this serial number.
ClockParts clockComponentValues(int serial);

// The unit's factory positions of its six trimmers (kind order: tm_int, tm_tempo,
// tm_cp, tm_noise, tm_cb1, tm_cb2), the quantity each gives, and whether that is
// the exact target (false when no position reaches it).
struct UnitTrims
{
    std::array<double, 6> positions{};
    std::array<double, 6> quantities{};
    std::array<bool, 6> exact{};
};

UnitTrims trimmerPositions(const ClockParts& parts);

} // namespace vo808
