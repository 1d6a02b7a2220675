#pragma once

// The machine's rear panel, seen from behind: the static artwork of the REAR view
// (case, face, ruled boxes and titles, screws, jacks, the DIN sync socket with its
// slide switch, legends) and where its output jacks sit, both read from the
// "rear_panel" object of panel.json.
//
// Rear coordinates are millimetres: x from the left edge of the 508 mm frame as seen
// from behind, y down from the top of the view; the rear face's top edge lies at
// y = 56. Items and screws give their x as seen from the front (so x becomes 508 - x)
// and their y down from the face's top edge (so y becomes y + 56). Times 2.4 a rear
// point gives pixels of the REAR view.
//
// Every function that reads the rear panel has a form that takes the "rear_panel"
// object to read and one that reads the embedded document's.

#include <juce_graphics/juce_graphics.h>

#include <span>

namespace vo808 {

// The rear frame's width and the rear face's top edge, in rear millimetres.
inline constexpr float rearFrameWidth = 508.0f;
inline constexpr float rearFaceTop = 56.0f;

// The output jacks: 0..10 the MULTI OUT jacks of the voices BD, SD, LT, MT, HT, RS,
// CP, CB, CY, OH, CH (also the index of the machine's cable flags), 11 MASTER OUT
// HI, 12 MASTER OUT LO.
inline constexpr int rearJackCount = 13;

// The embedded document's "rear_panel" object (void when it has none).
const juce::var& rearPanel();

// A copy of the first object of "items" whose "id", read as text, is exactly `id`
// (case-sensitive); void when there is none or "items" is not an array.
juce::var findRearItem(const juce::var& rearPanel, const juce::String& id);
juce::var findRearItem(const juce::String& id);

// An item's centre seen from behind: (508 - "x", "y" + 56), a missing or non-number
// coordinate counting 0, so a void item gives (508, 56).
juce::Point<float> rearItemXY(const juce::var& item);

// The centre of a jack. 12 and every larger number give MASTER OUT LO; a negative
// number gives the position of a missing item, (508, 56).
juce::Point<float> jackPosition(const juce::var& rearPanel, int jack);
juce::Point<float> jackPosition(int jack);

// Sorts jack numbers in place so that their x ascends, left to right as seen from
// behind. Not stable: jacks of equal x come in no defined order.
void orderJacksByX(const juce::var& rearPanel, std::span<int> jacks);
void orderJacksByX(std::span<int> jacks);

// The whole rear panel in rear millimetres, from the given "rear_panel" object and
// the embedded document's colours; the caller sets the transform. It reads no view
// or machine state, so every call gives the same picture. Layout values that are
// missing or not numbers count 0; an empty "box_x" draws no box rules and no group
// titles; a "screws" entry that is not an array of four values is skipped.
void drawRear(juce::Graphics& g, const juce::var& rearPanel);

// The REAR view's cached picture at a physical pixel scale: an opaque image of
// ceil (1220 s) x ceil (732 s) pixels with the embedded rear panel drawn at 2.4 s
// pixels per millimetre.
juce::Image renderRearPicture(float pixelScale);

// One printed legend in the rear panel's grey and bold legend face: its capitals
// centred on `centre`; with a width above 0 stretched or squeezed to it, within 0.75
// to 1.3 of its natural width.
void drawRearLegend(juce::Graphics& g, const juce::String& text, juce::Point<float> centre, float capHeight,
                    float width);

// A screw head: a lit disc with a cross slot, chrome or dark.
void drawScrew(juce::Graphics& g, float x, float y, float radius, bool chrome);

} // namespace vo808
