#include "tools/boards/Footprints.h"

#include <algorithm>

namespace vo808::tools::footprints {

namespace {

// A footprint whose body spans x0..x1, y0..y1 millimetres about its origin.
Footprint make(std::vector<Cell> pads, int kind, double x0, double y0, double x1, double y1, bool turns = true)
{
    Footprint f;
    f.kinds.assign(pads.size(), kind);
    f.cells = cellsCovering(pads, x0, y0, x1, y1);
    f.pads = std::move(pads);
    f.turns = turns;
    return f;
}

std::vector<Cell> row(int pins, int step)
{
    std::vector<Cell> pads;
    for (int i = 0; i < pins; ++i)
        pads.push_back({i * step, 0});
    return pads;
}

} // namespace

Footprint resistor(bool lying)
{
    if (lying)
        return make(row(2, 4), PadRound, 0.0, -1.32, 4 * gridMm, 1.32); // body 6.3 long, caps 2.64 high
    return make(row(2, 1), PadRound, -1.25, -1.25, gridMm, 1.25);       // standing on its first pad
}

Footprint diode(bool lying)
{
    if (lying)
        return make(row(2, 3), PadRound, 0.0, -0.85, 3 * gridMm, 0.85);
    return make(row(2, 1), PadRound, 0.0, -0.95, gridMm + 0.95, 0.95); // standing on its second pad
}

Footprint capacitor(double farads)
{
    if (farads >= 1e-6)
    {
        const double r = farads >= 1e-3     ? 6.25
                         : farads >= 4.7e-4 ? 5.0
                         : farads >= 1e-4   ? 4.0
                         : farads >= 3.3e-5 ? 3.15
                                            : 2.5;
        const int steps = r > 4.0 ? 3 : 2;
        const double c = steps * gridMm / 2.0;
        return make(row(2, steps), PadRound, c - r, -r, c + r, r);
    }
    if (farads > 0.0 && farads < 1e-9)
        return make(row(2, 1), PadRound, gridMm / 2.0 - 2.0, -1.0, gridMm / 2.0 + 2.0, 1.0); // ceramic disc
    // Film, 5.08 mm between pads: 6.68 mm long, 3.2 mm thick.
    return make(row(2, 2), PadRound, gridMm - 3.34, -1.6, gridMm + 3.34, 1.6);
}

Footprint transistor()
{
    // Flat face along the pins, the round back 3.65 mm to the side the pins turn to.
    return make(row(3, 1), PadRound, gridMm - 2.35, 0.0, gridMm + 2.35, 3.65);
}

Footprint pot()
{
    // Drawn unturned: a 9.8 x 15 mm body from 17.9 to 2.9 mm behind the pins' middle.
    return make(row(3, 2), PadRound, 2 * gridMm - 4.9, -17.9, 2 * gridMm + 4.9, 0.0, false);
}

Footprint trimmer()
{
    // Round body of radius 3 about the pins' mean, its shadow reaching a little further.
    std::vector<Cell> pads{{0, 0}, {2, 0}, {1, 2}};
    const double cx = gridMm, cy = 2.0 * gridMm / 3.0;
    return make(std::move(pads), PadRound, cx - 3.0, cy - 3.0, cx + 3.36, cy + 3.75);
}

Footprint dip(int pins, int rowSteps)
{
    const int perRow = pins / 2;
    std::vector<Cell> pads;
    for (int i = 0; i < perRow; ++i)
        pads.push_back({i, rowSteps});
    for (int i = perRow - 1; i >= 0; --i)
        pads.push_back({i, 0});
    const double across = rowSteps * gridMm;
    const double width = across > 14.0 ? across - 1.8 : std::max(across - 1.4, 5.0);
    return make(std::move(pads), PadOvalY, -1.2, across / 2.0 - width / 2.0, (perRow - 1) * gridMm + 1.2,
                across / 2.0 + width / 2.0);
}

Footprint sip(int pins)
{
    return make(row(pins, 1), PadOvalY, -1.2, -1.5, (pins - 1) * gridMm + 1.2, 1.5);
}

Footprint connector(int pins)
{
    return make(row(pins, 1), PadRound, -1.25, -2.5, (pins - 1) * gridMm + 1.25, 2.5);
}

Footprint slideSwitch()
{
    std::vector<Cell> pads{{0, 0}, {0, 1}, {0, 2}, {2, 0}, {2, 1}, {2, 2}};
    return make(std::move(pads), PadOvalX, -1.2, -1.2, 2 * gridMm + 1.2, 2 * gridMm + 1.2, false);
}

Footprint rotarySwitch()
{
    std::vector<Cell> pads;
    for (int x = 0; x < 4; ++x)
        pads.push_back({x, 0});
    for (int y = 1; y < 4; ++y)
        pads.push_back({3, y});
    for (int x = 2; x >= 0; --x)
        pads.push_back({x, 3});
    for (int y = 2; y >= 1; --y)
        pads.push_back({0, y});
    // A round body of radius 3.81 + 1.6 about the square's middle.
    const double c = 1.5 * gridMm, r = 1.5 * gridMm + 1.6;
    return make(std::move(pads), PadRound, c - r, c - r, c + r, c + r, false);
}

Footprint keySwitch()
{
    // An unturned body 10.62 x 7 mm about the pins' middle.
    const double c = 1.5 * gridMm;
    return make(row(2, 3), PadOvalY, c - 5.31, -3.5, c + 5.31, 3.5, false);
}

Footprint wireLink(int steps)
{
    return make(row(2, steps), PadJumper, 0.0, -0.5, steps * gridMm, 0.5);
}

Footprint testPoint()
{
    return make(row(1, 1), PadRound, -0.9, -0.9, 0.9, 0.9);
}

Footprint led()
{
    return make(row(2, 1), PadRound, -0.9, -0.9, gridMm + 0.9, 0.9, false);
}

Footprint freePad()
{
    return make(row(1, 1), PadRound, -0.9, -0.9, 0.9, 0.9);
}

} // namespace vo808::tools::footprints
