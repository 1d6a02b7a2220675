#pragma once

// The panel model: the embedded panel.json (every printed feature, control, key and
// lamp of the front panel in millimetres, the colours, knob pointers and the rear
// panel's layout), the flat list of its elements that every view works on, and small
// readers of JSON values for the drawing code.
//
// Units are millimetres in the top view of the 508 x 305 mm unit, origin at the
// rear-left corner, x to the right, y towards the player. An element's index in
// panelElements() is the element index of hit results, held keys, drawing and the
// status bar.

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace vo808 {

struct PanelElement
{
    juce::String type;
    juce::String id;
    juce::String param;         // "param", else "param_hint", else empty
    juce::String label;         // empty when absent
    juce::Rectangle<float> box; // from "bbox" [x0, y0, x1, y1]
    juce::Point<float> centre;  // "x" and "y" where they are numbers, else the box's centre
    juce::var json;             // the element's object (shared, not copied)
};

// The parsed document, built on first use; void when the embedded text does not parse.
const juce::var& panelLayout();

// The elements of the embedded document in file order, built on first use.
const std::vector<PanelElement>& panelElements();

// Parses a document text; void when it is not JSON.
juce::var parsePanelDocument(const juce::String& text);

// The elements of a parsed document in file order; empty when its "elements" is not
// an array.
std::vector<PanelElement> buildPanelElements(const juce::var& document);

// The named colour of the embedded document's "colours" table, else the fallback.
juce::Colour panelColour(const juce::var& name, juce::Colour fallback);

// The same lookup in the "colours" table of the given document: when name is a string
// naming an entry that is an object, the entry's "hex" text with "#" removed and "ff"
// put in front, read as hexadecimal (other characters skipped; of more than eight
// digits the last eight count). Any other case gives the fallback.
juce::Colour panelColourIn(const juce::var& document, const juce::var& name, juce::Colour fallback);

// A polyline of [x, y] pairs: an empty path for anything but an array; closed when
// asked (unless already closed).
juce::Path jsonPath(const juce::var& points, bool closed);

// An [x0, y0, x1, y1] array as the rectangle (x0, y0, x1 - x0, y1 - y0); entries that
// are missing or not numbers count 0.
juce::Rectangle<float> jsonBox(const juce::var& corners);

// Entries 0 and 1 of an [x, y] array as a point (a missing entry or a non-number
// counts 0, as does a value that is not an array).
juce::Point<float> jsonPair(const juce::var& pair);

// The largest magnitude a number of the panel and board documents may have: a
// kilometre in millimetres, far beyond any panel or board. JUCE's rasteriser
// overflows its integer coordinates on lengths far beyond it.
inline constexpr double largestJsonNumber = 1.0e6;

// An integer or floating number as float; anything else (void, string, boolean, array,
// object), and a number beyond largestJsonNumber either way, gives the fallback.
float jsonNumber(const juce::var& value, float fallback);

// The number under key in a document object, read as jsonNumber reads it.
inline float jsonNumber(const juce::var& object, const char* key, float fallback)
{
    return jsonNumber(object[key], fallback);
}

// A copy of items[index], or a void var when the index lies outside 0 .. count - 1.
juce::var jsonAt(const juce::var* items, int count, int index);

// A copy of entry `index` of an array; a void var when the value is not an array or
// has no such entry.
juce::var jsonItem(const juce::var& list, int index);

// The most marks, dots or ridges one element draws: an absurd count in the document
// must not keep a paint from ending.
inline constexpr int largestJsonCount = 1000;

// A count: a number truncated towards zero and held to 0 .. largestJsonCount; anything
// that is not a number gives the fallback.
int jsonCount(const juce::var& value, int fallback);

} // namespace vo808
