#pragma once

// The door through which the user's SVG artwork reaches JUCE: JUCE's XML reader
// and SVG converter trust the document they are given, so every SVG from outside is
// parsed and bounded here first.

#include "driver/Deadline.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace karvo {

// Parses an SVG file from outside (the user's artwork) so that JUCE's XML reader
// and SVG converter can be given it without harm, and so that converting and
// measuring it stays within about a second and 256 MB. The raw text first passes
// the shared XML check (driver/SafeXml.h: no more than maxBytes, no deeper nesting
// than maxDepth, a document type declaration only when it declares nothing, no
// control character but tab, line feed and carriage return, nothing that sends
// JUCE's reader past the text or round in circles).
//
// JUCE's SVG converter then follows "#id" links (use, gradients) and "url(#id)"
// references (clip-path, fill, stroke; a property not given on an element is taken
// from its parent, its style attribute or a class rule of the document's style
// text) without a limit, and it searches the whole document for every reference,
// found or not. So the references of clip-path, mask, filter, marker, fill and
// stroke and every link are followed here as the converter would, and a document
// is refused when:
// - they form a cycle;
// - the converter would visit more than maxExpandedElements elements, each reference
//   counting its target again (a clip path clipped by clip paths multiplies);
// - its work, estimated from those visits, their searches, their look-ups of
//   inherited properties and class rules and the text they set, would exceed
//   maxConverterWork;
// - it would draw more than maxDrawnShapes shapes, strokes counting twice, or
//   outlines of more than maxDrawnPoints points (each link drawing its target's
//   again, strokes counting four times);
// - its drawing reaches beyond what SvgExtent allows.
//
// Image elements that embed a PNG or JPEG picture ("data:image/png;base64," or
// "data:image/jpeg;base64,") are drawn: the picture is decoded by the checked
// decoders of driver/Picture.h, within maxImagePixels for every picture the
// document makes them decode (kept or not) and the sizes the kept ones are drawn
// at, and handed to the converter again as a PNG written here (unless the text is
// only checked, see Use: then no picture is decoded). Every other image element
// (a file, an address, a damaged or oversized picture) is removed.
//
// A path's data that ends in an H or V command without its number is handed to
// the converter without that command (it draws nothing; the converter would read
// past the end of the data), nor what follows it: commas, and white space by the
// widest reading of any locale, every character beyond ASCII included.
//
// Returns null when the text fails any of these, is not XML, or the deadline
// passes while it is being checked (the decoding of a picture included).
class SafeSvg
{
public:
    static constexpr size_t maxBytes = 16u << 20; // the largest artwork file that is read
    static constexpr int maxDepth = 256;
    static constexpr std::int64_t maxExpandedElements = 100000;
    static constexpr double maxConverterWork = 2.0e7; // about half a second
    static constexpr std::int64_t maxDrawnShapes = 20000;
    static constexpr std::int64_t maxDrawnPoints = 200000;
    static constexpr std::int64_t maxImagePixels = 2048 * 2048;

    // What the parsed document is for: the converter, or only a look at its
    // elements. A document only checked keeps its image elements, their pictures
    // judged by their headers and never decoded (checkImageHeader), and must never
    // be handed to the converter (its links no longer hold the pictures' text).
    enum class Use
    {
        Converter,
        CheckOnly
    };

    static std::unique_ptr<juce::XmlElement> parse(const void* data, size_t size, const Deadline& deadline = {},
                                                   Use use = Use::Converter);

    // The tag after its last ":" (the tag itself when it has none).
    static juce::String localTag(const juce::XmlElement& element);
};

} // namespace karvo
