/*
 * Turns embedded font data into two process-lifetime typefaces and builds the editor's shared
 * look-and-feel on them. Fonts made by uiFont carry their face directly, while fonts that
 * components make themselves reach the same two faces through getTypefaceForFont. The constructor
 * sets the palette colours that JUCE's stock drawing reads, and the two drawing overrides take
 * theirs straight from the palette.
 */
#include "host/editor/KarvoLook.h"

#include "host/editor/Palette.h"

#include "host/editor/EditorResources.h"

namespace karvo {

juce::Typeface::Ptr uiTypeface(bool bold)
{
    // Thread-safe one-time initialisation: each face is parsed once per process.
    static const juce::Typeface::Ptr regular = juce::Typeface::createSystemTypefaceFor(
        resources::JetBrainsMonoRegular_ttf, static_cast<size_t>(resources::JetBrainsMonoRegular_ttfSize));
    static const juce::Typeface::Ptr boldFace = juce::Typeface::createSystemTypefaceFor(
        resources::JetBrainsMonoBold_ttf, static_cast<size_t>(resources::JetBrainsMonoBold_ttfSize));
    return bold ? boldFace : regular;
}

juce::Font uiFont(float size, bool bold)
{
    return juce::Font(uiTypeface(bold)).withPointHeight(size);
}

KarvoLook::KarvoLook()
{
    setColour(juce::TextEditor::backgroundColourId, palette::control);
    setColour(juce::TextEditor::textColourId, palette::text);
    setColour(juce::TextEditor::highlightColourId, palette::selection);
    setColour(juce::TextEditor::highlightedTextColourId, palette::text);
    // Fully transparent, because the stock outline is a square-cornered rectangle that would show
    // around the rounded background.
    setColour(juce::TextEditor::outlineColourId, juce::Colour(0x00000000u));
    setColour(juce::TextEditor::focusedOutlineColourId, juce::Colour(0x00000000u));
    setColour(juce::CaretComponent::caretColourId, palette::accent);
    setColour(juce::ScrollBar::thumbColourId, palette::control);
    setColour(juce::ToggleButton::textColourId, palette::textSoft);
    setColour(juce::ToggleButton::tickColourId, palette::accent);
    setColour(juce::ToggleButton::tickDisabledColourId, palette::textDim);
    setColour(juce::HyperlinkButton::textColourId, palette::accent);
    setColour(juce::Label::textColourId, palette::text);
}

std::shared_ptr<KarvoLook> KarvoLook::shared()
{
    static juce::SpinLock lock;
    // Weak, so this static never keeps the look alive by itself; the callers' shares do.
    static std::weak_ptr<KarvoLook> current;

    // Held across both the check and the creation, so two threads arriving together cannot each
    // make an instance.
    const juce::SpinLock::ScopedLockType hold(lock);
    if (auto existing = current.lock())
        return existing;
    auto made = std::make_shared<KarvoLook>();
    current = made;
    return made;
}

juce::Typeface::Ptr KarvoLook::getTypefaceForFont(const juce::Font& font)
{
    // Matches whole words: "Bold Italic" splits into "Bold" and "Italic" and gets the bold face,
    // while "SemiBold" stays one word and gets Regular.
    const auto words = juce::StringArray::fromTokens(font.getTypefaceStyle(), " \t-_,", "");
    return uiTypeface(words.contains("Bold", true));
}

void KarvoLook::fillTextEditorBackground(juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    // The radius is half the height, so a field 24 high gets ends of radius 12, full half circles.
    g.setColour(palette::control);
    g.fillRoundedRectangle(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height),
                           static_cast<float>(height) * 0.5f);
}

void KarvoLook::drawCallOutBoxBackground(juce::CallOutBox&, juce::Graphics& g, const juce::Path& path, juce::Image&)
{
    g.setColour(palette::surface);
    g.fillPath(path);
    // Stroked after the fill, which would otherwise cover the inner half of the line.
    g.setColour(palette::outline);
    g.strokePath(path, juce::PathStrokeType(1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

} // namespace karvo
