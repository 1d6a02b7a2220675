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

namespace vo808
{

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
juce::var findRearItem (const juce::var& rearPanel, const juce::String& id);
juce::var findRearItem (const juce::String& id);

// An item's centre seen from behind: (508 - "x", "y" + 56), a missing or non-number
// coordinate counting 0, so a void item gives (508, 56).
juce::Point<float> rearItemXY (const juce::var& item);

// The centre of a jack. 12 and every larger number give MASTER OUT LO; a negative
// number gives the position of a missing item, (508, 56).
juce::Point<float> jackPosition (const juce::var& rearPanel, int jack);
juce::Point<float> jackPosition (int jack);

// Sorts jack numbers in place so that their x ascends, left to right as seen from
// behind. Not stable: jacks of equal x come in no defined order.
void orderJacksByX (const juce::var& rearPanel, std::span<int> jacks);
void orderJacksByX (std::span<int> jacks);

} // namespace vo808
