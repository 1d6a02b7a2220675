#pragma once

// The view's geometry as plain functions of plain inputs: which panel control a point
// in millimetres falls on, the fixed places of the SERVICE scope column's clickable
// fields and rows, the SERVICE board transform with its pan limits, and the serial
// number rows. The view's hit test, its zoom and pan, and the scope column's drawing
// all take their numbers from here, so what is drawn is what a click finds.

#include "machine/ServiceMods.h"
#include "view/panel/PanelModel.h"
#include "view/panel/ViewTypes.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace vo808 {

// ---- Panel controls -------------------------------------------------------------

// Front and rear panels: view pixels per panel millimetre, as drawn and as hit.
inline constexpr float panelPixelsPerMm = 2.4f;

// Margins around the controls' drawn shapes, in millimetres.
inline constexpr float knobMargin = 1.5f;      // knobs and the TEMPO dial, on the front
inline constexpr float boardKnobMargin = 1.0f; // the same on the SERVICE boards
inline constexpr float rotarySwitchMargin = 2.0f;
inline constexpr float switchBoxMargin = 1.5f; // slide and lever switches
inline constexpr float powerBoxMargin = 1.2f;
// How far the SERVICE view draws the step keys below their panel place, with the
// switch board they sit on.
inline constexpr float stepKeyBoardDrop = 62.0f;

// One control of the panel as the hit test sees it: a circle (knobs, the dial and
// rotary switches; radius without the knob margin) or a box already grown by its
// margin (switches, keys, POWER).
struct HitRegion
{
    HitKind kind = HitKind::None;
    int element = -1; // index in the element list
    bool circle = false;
    juce::Point<float> centre;  // circles
    float radius = 0.0f;        // circles: drawn radius, plus the rotary margin
    juce::Rectangle<float> box; // boxes, grown; a negative size is empty
    bool stepKey = false;       // a step key: drawn lower on the SERVICE boards
};

// The controls among `elements`, in element order: "knob" and "dial" (Knob, "knob_d"
// or the dial's "knob"."knob_d", 11 and 40 mm when missing), "rotary_switch"
// ("knob_d" 21 mm when missing, grown by 2 mm), "slide_switch" and "lever_switch"
// (boxes grown by 1.5 mm), "key" (its box), "button" with param "power" (grown by
// 1.2 mm). Other elements are no controls.
std::vector<HitRegion> buildHitRegions(const std::vector<PanelElement>& elements);

// The regions of the embedded panel, built on first use.
const std::vector<HitRegion>& panelHitRegions();

// Whether a point (mm) lies in a region: strictly inside a circle of the radius plus
// `knobExtra` for knobs; in a box with its left and top edges inside and its right
// and bottom edges outside. With `onBoards` the step keys lie 62 mm lower.
bool regionContains(const HitRegion& region, juce::Point<float> mm, float knobExtra, bool onBoards);

// The first region in order containing the point, as {kind, element index}; None
// when there is none. The knob margin is 1.5 mm on the front and 1.0 mm on the boards.
Hit panelControlHit(const std::vector<HitRegion>& regions, juce::Point<float> mm, bool onBoards);

// ---- The SERVICE scope column ---------------------------------------------------

// The clickable fields of the scope caption by scope menu type (0 probe, 2 time
// base, 3 volts per division, 5 trigger); an empty rectangle for any other type.
juce::Rectangle<float> scopeFieldArea(int type);
// The TRIMMERS list's row r (0..5), and its SET UP button.
juce::Rectangle<float> trimmerRowArea(int row);
juce::Rectangle<float> setUpButtonArea(int row);
// The serial panel's row i.
juce::Rectangle<float> serialRowArea(int row);
// The EARLY (0) and LATE (1) buttons, at a fixed place below the third serial row
// whatever the number of rows.
juce::Rectangle<float> portionButtonArea(int choice);

// What lies under a point of the scope column (x >= 916): a caption field, a SET UP
// button, a trimmer row, one of `serialRows` serial rows, EARLY or LATE, else the
// column itself.
Hit scopeColumnHit(juce::Point<float> position, int serialRows);

// ---- The SERVICE board transform -------------------------------------------------

// Panel millimetres to view pixels at a zoom and pan: (p - frame origin) x boardScale
// x zoom + boardOffset + pan.
juce::AffineTransform boardTransform(float zoom, juce::Point<float> pan);
// Its inverse for one point: view pixels to panel millimetres.
juce::Point<float> boardToPanel(juce::Point<float> position, float zoom, juce::Point<float> pan);

// The pan held to what the zoom allows, per axis: a frame that fits the board area is
// centred in it; a larger one may show at most 12 px of background beyond either
// edge. At zoom 1 the pan is (0, 0).
juce::Point<float> limitPan(juce::Point<float> pan, float zoom);

inline constexpr float smallestZoom = 1.0f;
inline constexpr float largestZoom = 8.0f;

// ---- Serial rows -----------------------------------------------------------------

// The serial numbers the scope column's rows start at: 1, then the threshold of every
// modification row that changes part values, in table order, a repeat of the value
// just taken left out. Row i covers steps[i] up to steps[i + 1] - 1; the last row has
// no upper end.
std::vector<int> serialStepsOf(const std::vector<ServiceMod>& mods);
// The rows of the machine's own modification table: 1, 300, 10600.
std::vector<int> serialSteps();

} // namespace vo808
