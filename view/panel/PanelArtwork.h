#pragma once

// The printed face of the machine, drawn from panel.json element by element: outline,
// cheeks, grounds, rules, legends, plates, scales, key windows, screws, note symbols and
// the brand-mark places. Also the drawing helpers that the live controls and the rear
// panel share: the legend face sized by capital height, legends laid out as glyph
// outlines and fitted into a box, the knob body, the step bars' notes and a user
// artwork picture fitted into a box.
//
// Everything draws in panel millimetres: the caller has set the transform.

#include "driver/Artwork.h"
#include "view/panel/PanelModel.h"

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <vector>

namespace vo808 {

// Degrees as radians, for the documents' angles.
inline float radians(float degrees)
{
    return degrees * juce::MathConstants<float>::pi / 180.0f;
}

// The machine's artwork places by place id, as the view keeps them: brand-mark
// pictures and template outlines for the "logo" elements.
using ArtworkPlaces = std::map<juce::String, karvo::ArtworkPlace>;

// A legend's capital height as a fraction of its font height.
inline constexpr float legendCapRatio = 0.717f;

// The printed legends' face at the font height that gives this capital height
// (capHeight / 0.717): bold when the style text contains "bold"; plain when it contains
// "regular"; otherwise the Medium style (all case-insensitive). The face is the embedded
// stand-in, never asked of the system, scaled so that its capitals are 0.717 of the
// font height; it has no Medium of its own, so the Medium style draws with the regular
// glyphs.
juce::Font legendFont(const juce::String& style, float capHeight);

// Fills the glyph outlines of one line of text in the colour: centred horizontally on
// the box by its ink, capitals centred vertically (the baseline lies half a capital
// height below the box's middle). With fitWidth the glyphs are scaled horizontally by
// box width / ink width, held to 0.75 ... 1.3. Empty or all-space text draws nothing.
void drawFittedText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, const juce::Font& font,
                    juce::Colour colour, bool fitWidth);

// A knob seen from above: shadow, body gradient, knurl, cap gradient (when capDiameter
// > 0), the pointer of the knob style from panel.json's "pointers" ("n128" for an empty
// style; 0.4 r to 0.97 r, 0.8 thick for a style it lacks), and a light veil when
// highlighted. The angle is in radians from 12 o'clock, clockwise.
void drawKnobBody(juce::Graphics& g, juce::Point<float> centre, float diameter, float capDiameter, juce::Colour body,
                  juce::Colour cap, juce::Colour pointer, float angle, bool highlight, const juce::var& knobStyle);

// An eighth note (with flag) or a quarter note of height `size`, its head centred on
// `head`, filled in the current colour.
void drawNoteGlyph(juce::Graphics& g, juce::Point<float> head, float size, bool eighth);

// A user artwork picture fitted into the box (keeping its proportions, centred). A PNG
// draws from the smallest level of its chain that is still as wide as the device pixels
// needed (the largest when none is). Nothing when the picture's bounds or the box are
// empty.
void drawBrandMark(const karvo::Picture& picture, juce::Graphics& g, juce::Rectangle<float> box);

// Draws the printed artwork of one element by its type. An outline box looks among
// `elements` for a text inside it (it draws its own label only when there is none).
// "led" and "button" elements, and types the panel does not print, draw nothing.
void drawElement(const ArtworkPlaces& places, juce::Graphics& g, const PanelElement& e,
                 const std::vector<PanelElement>& elements = panelElements());

// The element types in the order the front picture draws them: one pass over all
// elements for each.
extern const juce::StringArray frontPassOrder;

// The whole printed front panel in panel millimetres: the 15 passes over panelElements()
// by type, then the light shade over the upper panel.
void drawFrontArtwork(juce::Graphics& g, const ArtworkPlaces& places);

// The cached front picture at a physical pixel scale: an opaque image of
// ceil (1220 s) x ceil (732 s) pixels filled with the case's surround, with the artwork
// drawn at 2.4 s pixels per millimetre.
juce::Image renderFrontPicture(const ArtworkPlaces& places, float pixelScale);

} // namespace vo808
