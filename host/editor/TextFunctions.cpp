/*
 * Shapes text for the editor's display, as wrapped layouts, drawn headings and short strings for
 * paths and sizes, keeping no state between calls.
 */
#include "host/editor/TextFunctions.h"

#include "host/editor/KarvoLook.h"

namespace karvo {

juce::TextLayout layoutParagraph(const juce::String& text, const juce::Font& font, juce::Colour colour, float width)
{
    juce::AttributedString attributed;
    attributed.setJustification(juce::Justification::left);
    attributed.setLineSpacing(0.0f);
    attributed.setWordWrap(juce::AttributedString::byWord);
    attributed.setReadingDirection(juce::AttributedString::natural);
    // The font and colour travel with the text, so whoever draws the layout need not set them on
    // the Graphics.
    attributed.append(text, font, colour);

    juce::TextLayout layout;
    layout.createLayout(attributed, width);
    return layout;
}

void drawHeadingText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Colour colour)
{
    g.setColour(colour);
    g.setFont(uiFont(12.0f, true).withExtraKerningFactor(0.06f));
    g.drawText(text.toUpperCase(), area, juce::Justification::centredLeft, false);
}

juce::String displayPath(const juce::File& file)
{
    const auto path = file.getFullPathName();
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName();
    // The trailing separator keeps a sibling folder out: with home "/home/ann", "/home/annex/a"
    // does not match.
    const auto prefix = home + juce::File::getSeparatorString();
    // An empty home would leave a bare separator as prefix, which matches every absolute POSIX
    // path. The cut is at the home's length, not the prefix's, so the separator stays after "~".
    if (home.isNotEmpty() && path.startsWith(prefix))
        return "~" + path.substring(home.length());
    return path;
}

juce::String romSizeText(std::uint64_t bytes)
{
    if (bytes < 1024)
        return juce::String(static_cast<juce::uint64>(bytes)) + " bytes";
    // There is no larger unit: 4194304 bytes give "4096 KB".
    return juce::String(static_cast<juce::uint64>(bytes / 1024)) + " KB";
}

} // namespace karvo
