#pragma once

// The view's status bar, its hint bubbles and the help overlay: the pieces that draw
// them and the records the view composes for them. The view's own parts
// (HardwareView::drawBar, drawHelp, statusTexts, barLayout, hintBubble) are declared
// with the view.

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace vo808 {

// The two lines of the bar: the status line (the machine's state, or in the SERVICE
// view what the pointer is over) and the voice line (the names of the voices
// sounding), and whether keys are latched (the status line is then drawn in the
// latched colour, in every view).
struct StatusTexts
{
    juce::String status;
    juce::String voices;
    bool latched = false;
};

// Where the bar's parts lie, in view pixels.
struct BarLayout
{
    juce::Rectangle<float> bar;                  // the whole bar
    std::vector<juce::Rectangle<float>> buttons; // the bar buttons, in order
    juce::Rectangle<float> helpButton;           // the ? button
    juce::Rectangle<float> statusLine;           // from after the last button to the voice names at their widest
    juce::Rectangle<float> voiceLine;            // right-aligned, ending before the ? button
};

// A hint bubble: its text and where it is drawn.
struct HintBubble
{
    juce::String text;
    juce::Rectangle<float> area;
};

// The help overlay's lines and places.
struct HelpLayout
{
    juce::Rectangle<float> panel;              // the rounded panel
    juce::Rectangle<float> title;              // "TR-808 KEYS"
    std::vector<juce::Rectangle<float>> lines; // one per help line
    float lineFontHeight = 0.0f;
};

// The hint of the ? button.
const juce::String& helpButtonHint();

// The SERVICE button's hint, which follows whether the SERVICE view is shown.
juce::String serviceButtonHint(bool serviceShown);

// The 22 lines of the help overlay, two of them empty.
const juce::StringArray& helpLines();
HelpLayout helpLayout(int lineCount);

// A label with every line break (CR LF, LF or CR) replaced by one space.
juce::String oneLineLabel(const juce::String& label);
// A panel element's label on one line; empty for an index outside the panel.
juce::String elementLabel(int element);

// A bar button: rounded face (active, hovered or idle), its outline, its label
// centred (cut with an ellipsis when it does not fit).
void drawBarButton(juce::Graphics& g, juce::Rectangle<float> r, const juce::String& label, bool active, bool hovered);

// Where a bubble of that text goes: 22 px high, 16 px wider than its text, centred on
// the anchor's x with its top at the anchor's y, then moved (shrunk if need be) into
// `bounds` less 4 px on every side.
juce::Rectangle<float> bubbleArea(const juce::String& text, juce::Point<float> anchor, juce::Rectangle<float> bounds);

// A hint bubble of that text at bubbleArea; nothing for an empty text.
void drawBubble(juce::Graphics& g, const juce::String& text, juce::Point<float> anchor, juce::Rectangle<float> bounds);

} // namespace vo808
