/*
 * Turns a unit's serial number into component values and trimmer positions. modValuesForSerial
 * reduces the fixed table to the old part values of the modifications a unit lacks,
 * clockComponentValues lays the clock and cowbell ones over the ClockParts defaults, and
 * trimmerPositions works out the trimmers from those parts. The value names link the steps: the
 * strings in the table must match the ones clockComponentValues looks up, since a name that is not
 * found leaves the default in place without notice.
 */
#include "machine/ServiceMods.h"

#include "engine/voices/Calibration.h"

#include <algorithm>

namespace vo808 {

namespace {

std::vector<ServiceMod> buildTable()
{
    // Part values are those from before the change, with resistors in ohms and capacitors in
    // farads: .068 becomes 6.8e-8. A capacitor that the change adds, such as C203, is listed as
    // 0.0. Rows with an empty value list alter no part and carry only their text and references.
    std::vector<ServiceMod> rows;
    rows.push_back(
        {300,
         "main",
         "C11, C203, R49 (INT clock)",
         ".068 -> .047 + .039; R49 150k -> 100k",
         "\"Variations in HD14584 hysteresis sometimes deviate Clock Rate out of specified frequency range\"",
         {{"int.c11", 6.8e-8}, {"int.c203", 0.0}, {"int.r49", 150000.0}},
         {"C11", "C203", "R49"}});
    rows.push_back({300,
                    "voicing",
                    "C6, R44, R45 (cowbell)",
                    ".01 -> .022, 390k -> 150k, 330k -> 100k",
                    "\"Difficulty in setting COW BELL sound frequency within the specified range\"",
                    {{"cbosc.c6", 1e-8}, {"cbosc.r44", 390000.0}, {"cbosc.r45", 330000.0}},
                    {"C6", "R44", "R45"}});
    rows.push_back({10600,
                    "main",
                    "R346, R332 (CP)",
                    "1k -> 680, 22k -> 27k",
                    "\"CP sound overmatches the rest in level\"",
                    {{"cp.r346", 1000.0}, {"cp.r332", 22000.0}},
                    {"R346", "R332"}});
    rows.push_back(
        {10600, "main", "R91 (CPU)", "15k -> 1M", "the back-up battery's drain (not emulated)", {}, {"R91"}});
    rows.push_back({10600,
                    "main",
                    "R25 (DIN SYNC)",
                    "220k -> 1.5M; 0.01 to the chassis",
                    "false triggering from outside (not emulated)",
                    {},
                    {"R25"}});
    // The presence of the noise.r131 entry is also what sets earlyNoise in clockComponentValues,
    // so renaming or removing it would switch that flag off for early units.
    rows.push_back({10600,
                    "main",
                    "R127, R129, R131, C200, C202 (noise generator)",
                    "DC path -> C200 10u, R131 300k -> 100k, C202 22p added",
                    "\"Variations in UPC4558 bias current are transferred to 1/2 IC24 output as an offset\"",
                    {{"noise.r131", 300000.0},
                     {"noise.c202a", 0.0},
                     {"noise.c202b", 0.0},
                     {"noise.n200", 127.0},
                     {"noise.n127", 127.0}},
                    {"R127", "R129", "R131", "C200", "C202"}});
    rows.push_back({10600,
                    "main",
                    "R106, R154, R182, R213, R242, R268, R298 (voice gates)",
                    "22k -> 10k",
                    "\"Ensure sufficiency of gate drive signal voltage at lower COMMON TRIG amplitude\"",
                    {{"bd.r154", 22000.0},
                     {"sd.r182", 22000.0},
                     {"lt.r213", 22000.0},
                     {"mt.r242", 22000.0},
                     {"ht.r268", 22000.0},
                     {"rs.r298", 22000.0},
                     {"cp.r106", 22000.0}},
                    {"R106", "R154", "R182", "R213", "R242", "R268", "R298"}});
    rows.push_back({10600,
                    "main",
                    "R101, C201 (common trig IC6)",
                    "10k -> 100k, 22p added",
                    "\"High frequency from CP generator induces irregular oscillation on other generators\""
                    " (not modelled: IC6 is an ideal 1 ms pulse)",
                    {},
                    {"R101", "C201"}});
    return rows;
}

} // namespace

const std::vector<ServiceMod>& serviceMods()
{
    static const std::vector<ServiceMod> table = buildTable();
    return table;
}

// The comparison is strict: serial 299 collects the values of every row, 300 to 10599 only those
// of the 10600 rows, and 10600 upwards gives an empty map.
std::map<std::string, double> modValuesForSerial(int serial)
{
    std::map<std::string, double> values;
    for (const ServiceMod& row : serviceMods())
        if (row.belowSerial > serial)
            for (const ServiceMod::Value& value : row.values)
                values[value.name] = value.value;
    return values;
}

ClockParts clockComponentValues(int serial)
{
    ClockParts parts;
    const std::map<std::string, double> values = modValuesForSerial(serial);
    // Writes the field only when the map has the name, so a unit that has the modification keeps
    // the ClockParts default.
    const auto take = [&values](const char* name, double& field) {
        if (const auto found = values.find(name); found != values.end())
            field = found->second;
    };
    take("int.r49", parts.intR);
    take("int.c11", parts.intC1);
    take("int.c203", parts.intC2);
    take("cbosc.r44", parts.cowbellR1);
    take("cbosc.c6", parts.cowbellC1);
    take("cbosc.r45", parts.cowbellR2);
    // No row changes this capacitor, so it is the same for every serial number.
    parts.cowbellC2 = 1.8e-8;
    parts.earlyNoise = values.count("noise.r131") != 0;
    return parts;
}

UnitTrims trimmerPositions(const ClockParts& parts)
{
    const Calibration unit = unitCalibration();
    // Indexed by kind, so the order must match the knob kinds and the arrays in UnitTrims. The
    // tempo target is the quantity the middle position gives with these parts, which is why the
    // loop can set 0.5 without solving for it.
    const std::array<double, 6> targets{0.0019,
                                        knobQuantity(KnobTempoClock, 0.5, parts),
                                        unit.cpOffset,
                                        unit.noiseLevel,
                                        unit.metalFrequency[0],
                                        unit.metalFrequency[1]};

    UnitTrims trims;
    for (int kind = 0; kind < 6; ++kind)
    {
        const double target = targets[static_cast<size_t>(kind)];
        double position = 0.0;
        bool exact = true;
        double quantity = target;
        // Two kinds skip the solving and stay marked exact: the tempo target was taken at 0.5, and
        // the CP offset is itself used as the position, held to 0..1.
        if (kind == KnobTempoClock)
            position = 0.5;
        else if (kind == KnobCpOffset)
            position = std::clamp(target, 0.0, 1.0);
        else
        {
            position = knobForQuantity(kind, target, parts);
            // A result on either end counts as out of reach, so 0.0 and 1.0 both give false, and
            // the quantity is then computed back from the position instead of copied from the
            // target.
            exact = position > 0.0 && position < 1.0;
            if (!exact)
                quantity = knobQuantity(kind, position, parts);
        }
        trims.positions[static_cast<size_t>(kind)] = position;
        trims.quantities[static_cast<size_t>(kind)] = quantity;
        trims.exact[static_cast<size_t>(kind)] = exact;
    }
    return trims;
}

} // namespace vo808
