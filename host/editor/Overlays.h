#pragma once

// The overlays that can cover the host editor share one frame: each covers the
// whole editor with a dimmed backdrop and shows its card (the body) centred on
// it, until its own flow dismisses it. The what's-new notice of a newer release
// is here; the ROM prompt is in RomPrompt.h.

#include "host/editor/Palette.h"
#include "host/editor/UpdateChecker.h"
#include "host/editor/Widgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

namespace karvo {

// The overlay frame shared by both overlays: the backdrop they paint and the way
// their card is fitted.
namespace overlayFrame {

inline const juce::Colour backdrop{0xbc0d0e14u};

// Fills the whole overlay with the backdrop.
void paint(juce::Graphics& g, const juce::Component& overlay);

// Centres the body on the overlay at its own size, shrunk (never enlarged) so
// that at least 16 px of backdrop show on every side. The body keeps its size;
// it is placed through its transform. A body without a size stays as it is.
void fit(juce::Component& overlay, juce::Component& body);

// The scale fit gives a body of bw x bh in an overlay of width x height.
float scaleFor(int width, int height, int bw, int bh);

// Paints the card behind a body's texts: its whole bounds filled in the surface
// colour with rounded corners, and a 1-px outline just inside them.
void paintCard(juce::Graphics& g, const juce::Component& body);

} // namespace overlayFrame

// The card of the what's-new notice: the release, what changed since the
// running version, and three choices. Always 600 px wide; its height follows
// from its texts.
class WhatsNewBody : public juce::Component
{
public:
    static constexpr int width = 600;

    // One text of the card, in one font and colour, wrapped into its area (a
    // bullet is drawn on one line, vertically centred).
    struct Text
    {
        juce::String text;
        juce::Rectangle<float> area;
        juce::Font font;
        juce::Colour colour;
        bool bullet = false;
    };

    // The card laid out: its height, the y of the row of pills, the box of
    // changes when there is one, and every text in drawing order.
    struct Plan
    {
        int height = 0;
        int buttonsTop = 0;
        std::optional<juce::Rectangle<float>> box;
        std::vector<Text> texts;
    };

    WhatsNewBody(updates::Release release, std::function<void()> onDone);
    ~WhatsNewBody() override;

    Plan plan() const;

    // Lays the card out and draws it when given graphics, else only measures;
    // returns the height and sets buttonsTop.
    int layout(juce::Graphics* g);

    void paint(juce::Graphics& g) override;
    void resized() override;

    // A pill's width for its label: the label in the pill's font plus room for
    // the rounded ends.
    static int naturalWidth(const Pill& pill);

    const updates::Release release;
    const std::function<void()> onDone;
    Pill download{"Download", Pill::primary, palette::accent};
    Pill remind{"Remind me later", Pill::plain, palette::accent};
    Pill skip{"Skip this version", Pill::plain, palette::accent};
    int buttonsTop = 0;
};

// The what's-new notice over the whole editor. Escape (without Shift, Ctrl or
// Alt) and a click on the backdrop close it; clicks on the card stay with it.
class WhatsNew : public juce::Component
{
public:
    WhatsNew(const updates::Release& release, std::function<void()> onDone);
    ~WhatsNew() override;

    void mouseDown(const juce::MouseEvent& event) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;

    WhatsNewBody body;
    const std::function<void()> onDone;

private:
    void takeFocusWhenShowing();
};

} // namespace karvo
