/*
 * Paints the editor's buttons and check boxes and sizes and opens its popovers. Both button
 * classes draw from the state flags JUCE passes to paintButton together with their own enabled or
 * toggle state. In a Scroller the body sets the size: when it resizes, the listener callback calls
 * fitToContent, setSize then triggers resized, and that lays out the viewport. showPopover hands
 * its content over to a call-out box placed in the owner's top-level component.
 */
#include "host/editor/Widgets.h"

#include "host/editor/KarvoLook.h"
#include "host/editor/Palette.h"

#include <algorithm>
#include <cmath>

namespace karvo {

Pill::Pill(const juce::String& text, int kindToUse, juce::Colour colourToUse)
    : juce::Button(text), kind(kindToUse), colour(colourToUse)
{
}

void Pill::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    // The half-pixel inset puts the 1 px outline of a tinted pill on whole pixels, and the clamps
    // stop a pill under 1 px from getting a negative size.
    const juce::Rectangle<float> r(0.5f, 0.5f, std::max(w - 1.0f, 0.0f), std::max(h - 1.0f, 0.0f));
    const auto corner = r.getHeight() * 0.5f;
    const bool disabled = !isEnabled(); // false too when a parent is disabled

    juce::Colour label;
    if (kind == tinted)
    {
        // Down wins over highlighted. The uint8 type picks withAlpha's 0 to 255 overload, where
        // 0x1a is about 10%; the float overload takes 0 to 1.
        const juce::uint8 fillAlpha = down ? 0x47 : highlighted ? 0x2e : 0x1a;
        g.setColour(colour.withAlpha(fillAlpha));
        g.fillRoundedRectangle(r, corner);
        g.setColour(colour.withAlpha(static_cast<juce::uint8>(disabled ? 0x4c : 0xbf)));
        g.drawRoundedRectangle(r, corner, 1.0f);
        label = colour;
    }
    else
    {
        // Only an enabled primary pill is filled with its own colour; a disabled one looks like a
        // plain pill and gets no shading.
        auto fill = kind == primary && !disabled ? colour : palette::control;
        if (!disabled && down)
            fill = fill.darker(0.2f);
        else if (!disabled && highlighted)
            fill = fill.brighter(0.12f);
        g.setColour(fill);
        g.fillRoundedRectangle(r, corner);
        label = kind == primary ? palette::onAccent : palette::text;
    }
    if (disabled)
        label = palette::textDim;

    g.setColour(label);
    g.setFont(uiFont(fontSize, kind == primary));
    g.drawText(getButtonText(), getLocalBounds(), juce::Justification::centred, false);
}

int Pill::naturalWidth() const
{
    const auto font = uiFont(fontSize, kind == primary);
    // At the default size of 12 the padding is 28.8 cut to 28, so a label 30.2 wide gives 31 + 28
    // = 59.
    return static_cast<int>(std::ceil(font.getStringWidthFloat(getButtonText()))) + static_cast<int>(fontSize * 2.4f);
}

Check::Check(const juce::String& text) : juce::Button(text) {}

juce::Rectangle<int> Check::labelArea(int width, int height)
{
    return {height + 4, 0, std::max(width - height - 4, 0), height};
}

void Check::paintButton(juce::Graphics& g, bool highlighted, bool)
{
    const int w = getWidth();
    const int h = getHeight();
    // In a 100 x 24 check the box sits at 4, 4. A check narrower than it is high centres the box
    // in its width instead.
    const juce::Rectangle<float> box(static_cast<float>(std::min(w, h) - 16) * 0.5f, static_cast<float>(h - 16) * 0.5f,
                                     16.0f, 16.0f);
    const bool on = getToggleState();

    g.setColour(on ? palette::accent : highlighted ? palette::control.brighter(0.12f) : palette::control);
    g.fillRoundedRectangle(box, 4.0f);
    if (on)
    {
        juce::Path tick;
        tick.startNewSubPath(box.getX() + 4.0f, box.getY() + 8.0f);
        tick.lineTo(box.getX() + 7.0f, box.getY() + 11.5f);
        tick.lineTo(box.getX() + 12.0f, box.getY() + 4.5f);
        g.setColour(palette::onAccent);
        g.strokePath(tick, juce::PathStrokeType(1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setColour(palette::textSoft);
    g.setFont(uiFont(12.5f, false));
    g.drawText(getButtonText(), labelArea(w, h), juce::Justification::centredLeft, true);
}

Scroller::Scroller(std::unique_ptr<juce::Component> contentToShow, int maxHeightToUse)
    : content(std::move(contentToShow)), maxHeight(maxHeightToUse)
{
    // Passing false leaves ownership with `content`; with true the viewport would delete the body
    // as well.
    viewport.setViewedComponent(content.get(), false);
    viewport.setScrollBarsShown(true, false);
    viewport.setScrollBarThickness(scrollBarThickness);
    addAndMakeVisible(viewport);
    content->addComponentListener(this);
    // The listener reports only later changes, so the body's present size needs this first call.
    fitToContent();
}

Scroller::~Scroller()
{
    content->removeComponentListener(this);
    // The viewport lets go of the content before the content goes (members are
    // destroyed in reverse order).
}

void Scroller::resized()
{
    viewport.setBounds(getLocalBounds());
}

void Scroller::componentMovedOrResized(juce::Component& component, bool, bool wasResized)
{
    // Scrolling moves the body inside the viewport, so plain moves are ignored.
    if (wasResized && &component == content.get())
        fitToContent();
}

void Scroller::fitToContent()
{
    const int height = content->getHeight();
    const bool scrolls = height > maxHeight;
    // With a maxHeight of 400, a 200 x 500 body gives 208 x 400; the extra 8 keeps the bar from
    // taking width from the body.
    setSize(content->getWidth() + (scrolls ? scrollBarThickness : 0), std::min(height, maxHeight));
}

juce::CallOutBox& showPopover(juce::Component& owner, std::unique_ptr<juce::Component> content, juce::Component& anchor,
                              KarvoLook& look)
{
    auto* parent = owner.getTopLevelComponent();
    // The call-out box expects the area in its parent's coordinates, not the anchor's.
    const auto area = parent->getLocalArea(&anchor, anchor.getLocalBounds());
    auto& box = juce::CallOutBox::launchAsynchronously(std::move(content), area, parent);
    // The box does not own the look, which must therefore outlive it.
    box.setLookAndFeel(&look);
    return box;
}

} // namespace karvo
