#include "engine/voices/Calibration.h"

namespace vo808 {

double Calibration::taper(const std::string& knob, double position) const
{
    const auto found = tapers.find(knob);
    const Taper& curve = found != tapers.end() ? found->second : defaultTaper;

    // "!(x >= 0)" also catches NaN, which would otherwise reach a circuit control.
    if (!(position >= 0))
        position = 0;
    if (position > 1)
        position = 1;

    // 0.25, 0.5 and 0.75 themselves fall in the segment below them.
    double x0 = 0, y0 = 0, y1 = curve.atQuarter;
    if (position > 0.75)
    {
        x0 = 0.75;
        y0 = curve.atThreeQuarters;
        y1 = 1;
    }
    else if (position > 0.5)
    {
        x0 = 0.5;
        y0 = curve.atHalf;
        y1 = curve.atThreeQuarters;
    }
    else if (position > 0.25)
    {
        x0 = 0.25;
        y0 = curve.atQuarter;
        y1 = curve.atHalf;
    }
    return y0 + (position - x0) * (y1 - y0) / 0.25;
}

Calibration unitCalibration()
{
    Calibration unit;
    unit.metalFrequency = {558.3, 823.6, 486.39, 287.82, 378.58, 198.83};
    unit.metalDuty = 0.545;
    // TM4 trimmed as the service notes ask: 130 mV rms at TP4. The noise circuit
    // stepped at the 96 kHz internal rate gives 0.828 V rms at "wn" per unit of
    // level, so 130 mV takes a level of 0.13 / 0.828.
    unit.noiseLevel = 0.157;
    unit.cpOffset = 0.37;

    unit.partValues = {
        {"bd.p6", 585000},
        {"mtrig.ntsat", 11.4},
        {"lt.c76", 5.307e-8},
        {"lt.c78", 1.159e-8},
        {"lt.c77", 4.77e-8},
        {"lt.r230", 838000},
        {"lt.p11", 489.6},
        {"mt.c90", 2.717e-8},
        {"mt.c92", 1.119e-8},
        {"mt.c91", 2.623e-8},
        {"mt.r259", 862300},
        {"mt.p13", 527.2},
        {"ht.c103", 2.504e-8},
        {"ht.c105", 5.705e-9},
        {"ht.c104", 2.193e-8},
        {"ht.r286", 850600},
        {"ht.p15", 540.3},
        {"rs.r313", 500000},
        {"rs.c117", 2.318e-9},
        {"rs.c119", 2.213e-9},
        {"rs.c113", 3.6e-8},
        {"rs.r318", 165000},
        {"rs.c118", 2.35e-9},
        {"rs.r324", 120000},
        {"cb.c34", 1.13e-6},
        {"cy.p2", 1566000},
        {"cy.c41", 1.048e-6},
        {"cy.r125", 3551},
        {"oh.p3", 1948000},
        {"oh.r132", 119500},
        {"oh.c60", 7.355e-6},
        {"cp.c128", 5.64e-9},
        {"cp.c129", 5.05e-9},
        {"cp.c138", 5.64e-8},
        {"cp.c144", 4e-7},
        {"mix.rtk3", 107000000},
        {"mix.ctk3", 4.990654205607477e-12},
    };

    unit.tapers = {
        {"ltTuning", {0.163, 0.458, 0.735}}, {"mtTuning", {0.142, 0.442, 0.74}}, {"htTuning", {0.167, 0.483, 0.797}},
        {"cyTone", {0.154, 0.471, 0.833}},   {"bdDecay", {0.153, 0.4705, 0.8}},  {"sdSnappy", {0.18, 0.55, 0.9}},
    };
    return unit;
}

} // namespace vo808
