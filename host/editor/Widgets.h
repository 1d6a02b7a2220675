#pragma once

// The host editor's shared widgets: rounded push buttons (`Pill`), check boxes
// (`Check`), the scrolling wrapper of popover bodies (`Scroller`) and the call
// that opens a popover.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace karvo {

class KarvoLook;

// A rounded push button whose label is the button text. Owners give it the
// pointing-hand cursor.
class Pill : public juce::Button
{
public:
    static constexpr int plain = 0;   // a control-coloured pill
    static constexpr int primary = 1; // filled with `colour`, bold label
    static constexpr int tinted = 2;  // a faint wash and an outline of `colour`

    Pill(const juce::String& text, int kind, juce::Colour colour);

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

    // The pill's natural width: its label in the label's font (bold for a
    // primary pill), rounded up, plus room for the rounded ends (the whole part
    // of 2.4 x the label height).
    int naturalWidth() const;

    int kind;
    juce::Colour colour;    // used by the primary and tinted kinds
    float fontSize = 12.0f; // the label's point height
};

// A check box with a label (the button text). Owners make it a toggle with the
// pointing-hand cursor.
class Check : public juce::Button
{
public:
    explicit Check(const juce::String& text);

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

    // Where the label goes in a check of the given size: right of a square as
    // high as the check, 4 px away; zero wide when there is no room.
    static juce::Rectangle<int> labelArea(int width, int height);
};

// Shows a popover body, scrolling it vertically when it is taller than
// `maxHeight`. The scroller is as wide as the body (plus the scroll bar when one
// shows) and as high as the body up to `maxHeight`, and follows every change of
// the body's size.
class Scroller : public juce::Component, public juce::ComponentListener
{
public:
    static constexpr int scrollBarThickness = 8;

    Scroller(std::unique_ptr<juce::Component> content, int maxHeight);
    ~Scroller() override;

    void resized() override;
    void componentMovedOrResized(juce::Component& component, bool wasMoved, bool wasResized) override;

    std::unique_ptr<juce::Component> content;
    juce::Viewport viewport;
    int maxHeight;

private:
    void fitToContent();
};

// Opens the content in a call-out box drawn with the look, pointing at the
// anchor. The box becomes a modal child of the owner's top-level component,
// owns the content and deletes itself and the content when dismissed.
juce::CallOutBox& showPopover(juce::Component& owner, std::unique_ptr<juce::Component> content, juce::Component& anchor,
                              KarvoLook& look);

} // namespace karvo
