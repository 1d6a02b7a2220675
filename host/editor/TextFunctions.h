#pragma once

// Text helpers of the host editor: wrapped paragraphs that measure and draw
// alike, one-line headings, and folder paths as the user reads them.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace karvo {

// The text in one font and colour, wrapped at word boundaries to the width.
// One layout serves both the measuring pass (its height) and the drawing pass
// (drawn into a rectangle of that width), so the two agree.
juce::TextLayout layoutParagraph(const juce::String& text, const juce::Font& font, juce::Colour colour, float width);

// One line of heading text in capitals: 12-point bold, slightly spaced,
// left-aligned and vertically centred in the area, never shortened.
void drawHeadingText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Colour colour);

// The file's full path with the user's home folder shown as "~" when the path
// lies inside it ("~/Music/ROMs"); any other path, the home folder itself
// included, unchanged.
juce::String displayPath(const juce::File& file);

// A ROM's size for the user: "1023 bytes" below 1 KB, else whole KB rounded down
// ("1 KB" for 1536 bytes).
juce::String romSizeText(std::uint64_t bytes);

} // namespace karvo
