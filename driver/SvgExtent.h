#pragma once

// A bound on how far an SVG document's drawing can reach, for text from outside.
// JUCE's SVG converter keeps every drawable's bounds as whole-number component
// bounds, converting floats without a range check, and strokes dashed outlines
// dash by dash in single precision (a dash too short for the outline's length
// never advances). So a document is refused when its drawing could reach beyond
// `maxExtent` units, or when its dashes could cut its outlines into more than
// `maxDashes` pieces.
//
// The estimate is conservative and runs on the parsed text, before the converter:
// the numbers of an element's attributes are summed (relative path steps add up),
// a transform or a view box multiplies everything below it by the largest factor
// it can apply, "#id" links count their target where they stand, text counts
// every character as wide as the largest number in the document, and every shape
// may be stroked as wide as that number. Outlines are measured by their numbers
// too, the shortest dash of the document standing for every dash. Units (in, mm,
// cm, pc, %) count with their factors.

#include <juce_core/juce_core.h>

#include <map>

namespace karvo {

struct SvgExtent
{
    static constexpr double maxExtent = 2.0e8;
    static constexpr double maxDashes = 100000.0;

    // Whether the document stays within the bounds. `ids` maps each id to its
    // first element in document order; the document must hold no link cycle.
    static bool isBounded(const juce::XmlElement& root, const std::map<juce::String, juce::XmlElement*>& ids);

    // The end of the number the converter reads at p (a sign, digits with at most
    // one point, an exponent), or p itself when no number starts there.
    static const char* numberEnd(const char* p, const char* end);
};

} // namespace karvo
