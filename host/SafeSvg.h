#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace karvo
{

// Parses an SVG file from outside (the user's artwork) so that JUCE's XML reader
// and SVG converter can be given it without harm. The raw text first passes the
// shared XML check (host/SafeXml.h: no more than maxBytes, no deeper nesting than
// maxDepth, a document type declaration only when it declares nothing, nothing
// that sends JUCE's reader past the text or round in circles). JUCE's SVG
// converter then follows "#id" links (use, gradients) without a limit, reads any
// file that an image element names, decodes embedded images with decoders that
// crash on damaged data, and converts coordinates to whole numbers without a range
// check. So also: no link cycles, no more than maxExpandedElements elements once
// every link is followed, and a drawing within the reach of SvgExtent; image
// elements are removed (a brand mark is a drawing; a raster picture is given as a
// PNG file of its own). Returns null when the text fails any of these or is not
// XML.
class SafeSvg
{
public:
    static constexpr size_t maxBytes = 16u << 20; // the largest artwork file that is read
    static constexpr int maxDepth = 256;
    static constexpr std::int64_t maxExpandedElements = 100000;

    static std::unique_ptr<juce::XmlElement> parse(const void* data, size_t size);

    // The tag after its last ":" (the tag itself when it has none).
    static juce::String localTag(const juce::XmlElement& element);
};

} // namespace karvo
