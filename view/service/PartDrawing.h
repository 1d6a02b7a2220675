#pragma once

// The parts of the SERVICE view's boards, one drawer per kind, in board millimetres
// (the caller has set the transform): resistors with their colour bands, diodes,
// capacitors by class, TO-92 transistors, ICs with their markings, connectors, panel
// pots, switches, wire links, test points and the IF transformer's can. Every
// decision a drawer makes lives in a small function of its own, so that it can be
// checked without pixels: a resistor's value and bands, whether a two-lead part lies
// flat or stands, a capacitor's class and can size, an IC's frame, body and marking,
// and the shading of a cylindrical body.

#include "view/service/BoardModel.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

namespace vo808 {

// ---- Shared rules ---------------------------------------------------------------

// Channel by channel: 255 - (255 - v) / (1 + k), truncated; alpha kept.
juce::Colour brighterChannels(juce::Colour c, float k);
// Channel by channel: v / (1 + k), truncated; alpha kept.
juce::Colour darkerChannels(juce::Colour c, float k);

// The shading across a cylindrical body lying along p -> q: a linear gradient over
// 2w across the axis, bright on the left of the direction of travel.
juce::ColourGradient shadedBody(juce::Colour c, juce::Point<float> p, juce::Point<float> q, float w);

// A body's shadow on the board, h mm above it: the outline filled twice, offset
// down and to the right, before the body itself is filled.
void drawPartShadow(juce::Graphics& g, const juce::Path& outline, float h);

// The mean of a part's pads (the origin for none).
juce::Point<float> padMean(const std::vector<juce::Point<float>>& pads);

// The frame of a multi-pin part: the axis of the pads' larger spread (angle in
// radians), the pads' extents along it (ea) and across it (eb), and the centre of
// their bounding box in that frame.
struct PadFrame
{
    juce::Point<float> centre;
    float angle = 0.0f;
    float ea = 0.0f;
    float eb = 0.0f;

    // A pad's coordinates along and across the axis, measured from the centre.
    float axial(juce::Point<float> p) const;
    float cross(juce::Point<float> p) const;
    // Local frame coordinates -> board millimetres.
    juce::AffineTransform toBoard() const;
};

PadFrame principalAxisFrame(const std::vector<juce::Point<float>>& pads);

// ---- Resistors and diodes ---------------------------------------------------------

// The 32-bit FNV-1a hash of a text's code points.
std::uint32_t fnv1a(const juce::String& text);

// An E12 value from 100 ohms to 8.2 Mohm chosen by the reference's hash: what a
// resistor whose value can't be read shows.
double fallbackResistance(const juce::String& ref);

// The ohms a resistor's bands show: its value text read, or the fallback below 1 ohm
// (which includes texts that can't be read).
double resistorOhms(const juce::String& ref, const juce::String& valueText);

struct ResistorBands
{
    int first = 0;
    int second = 0;
    int multiplier = 0; // held to 0..9

    bool operator==(const ResistorBands&) const = default;
};

// Two significant digits, rounded halves away from zero, and the power of ten.
ResistorBands resistorBands(double ohms);

// The colour-code shade of a digit 0..9; the tolerance band's gold.
juce::Colour bandColour(int digit);
extern const juce::Colour toleranceGold;

// A resistor lies along its pads from 6.2 mm apart, and stands on its first pad
// below that; a diode lies from 5.2 mm and stands on its second pad below.
bool resistorLiesFlat(juce::Point<float> p, juce::Point<float> q);
bool diodeLiesFlat(juce::Point<float> p, juce::Point<float> q);

// ---- Capacitors -------------------------------------------------------------------

// A value read from a text reaches a threshold: "100u" reads a hair below 1e-4
// (100 x 1e-6 in binary), and still counts as 100 uF.
bool reachesValue(double value, double threshold);

enum class CapacitorClass
{
    Electrolytic,
    Ceramic,
    Film
};

// A capacitor's axis: its first two pads, or the first and a point 2.5 mm to its
// right when it has one; s is their distance, at least 2.
struct CapacitorAxis
{
    juce::Point<float> p;
    juce::Point<float> q;
    float s = 2.0f;
};

CapacitorAxis capacitorAxis(const std::vector<juce::Point<float>>& pads);

// Electrolytic from 1 uF, and for an unreadable value (farads < 0) with an empty
// text on pads under 3.6 mm apart; ceramic below 1 nF; film otherwise.
CapacitorClass capacitorClass(double farads, float s, const juce::String& valueText);

// An electrolytic's can radius by capacitance: 2.5 mm up to 6.25 mm from 1 mF.
float canRadius(double farads);

// ---- ICs --------------------------------------------------------------------------

// An IC's frame: the pads' principal axis, turned a quarter when the pads stand in
// two rows across it (as the eight pins of a DIP-8 do, whose rows are as far apart
// as its end pins), so that the axis always runs along the pin rows.
PadFrame icFrame(const std::vector<juce::Point<float>>& pads);

struct IcBody
{
    PadFrame frame;
    float length = 0.0f;  // L, along the axis
    float width = 0.0f;   // W, across it
    bool twoRows = false; // leads and a pin-1 notch only with two rows
    float notchX = 0.0f;  // the notch's centre on the axis: +L/2 or -L/2
};

IcBody icBody(const PcbPart& part);

// The marking printed on an IC: its type from its catalogue entry (an OTA, a
// comparator, an op-amp), else from the board's table by IC number.
juce::String icCaption(const PcbPart& part, const PcbBoard& board);

// The marking as printed: a leading "u" of "uP..." becomes the micro sign.
juce::String icMarking(const juce::String& caption);

// ---- Text -------------------------------------------------------------------------

// The boards' printed face (the embedded stand-in for "Helvetica Neue") at a font
// height in millimetres.
juce::Font boardFont(bool bold, float height);

// One line of text placed in a box by the justification, never curtailed.
void drawTextInBox(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, const juce::Font& font,
                   juce::Justification justification);

// ---- Drawers ----------------------------------------------------------------------

void drawResistor(juce::Graphics& g, const PcbPart& part, const juce::String& valueText);
void drawDiode(juce::Graphics& g, juce::Point<float> p, juce::Point<float> q);
void drawCapacitor(juce::Graphics& g, const std::vector<juce::Point<float>>& pads, const juce::String& valueText);
void drawTransistor(juce::Graphics& g, const std::vector<juce::Point<float>>& pads);
void drawIc(juce::Graphics& g, const PcbPart& part, const juce::String& caption);
void drawConnector(juce::Graphics& g, const PcbPart& part);
void drawPot(juce::Graphics& g, const std::vector<juce::Point<float>>& pads);
void drawSwitch(juce::Graphics& g, const PcbPart& part);
void drawWireLink(juce::Graphics& g, const PcbPart& part);
void drawTestPoint(juce::Graphics& g, float x, float y);
void drawIft(juce::Graphics& g, const std::vector<juce::Point<float>>& pads);

} // namespace vo808
