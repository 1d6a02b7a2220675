#pragma once

// Hostile artwork: SVG files that would crash JUCE's SVG converter, or make it, or
// the checks before it, work for minutes. The small ones lie in the folder
// data/hostile_artwork; the large ones are written here from short recipes. Each
// has an element with the id "roland", a place of the TR-808's base SVG, so that
// it would count as a base SVG too if it were read.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace testkit::hostile {

struct ArtworkFile
{
    juce::String name;
    juce::MemoryBlock bytes;
};

inline juce::MemoryBlock svgText(const juce::String& body)
{
    const auto text =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">" + body + "</svg>";
    return {text.toRawUTF8(), text.getNumBytesAsUTF8()};
}

inline juce::String repeated(int count, const std::function<juce::String(int)>& item)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < count; ++i)
        out << item(i);
    return out.toString();
}

// A PNG of one opaque colour.
juce::MemoryBlock opaquePng(int width, int height);

// A progressive JPEG of the given number of scans (at most 2,112), each scan one
// coefficient of one component.
juce::MemoryBlock progressiveJpeg(int width, int height, int scans);

// The kinds of PNG chunk that libpng inflates as it reads them (compressed text
// and the colour profile), and plain text.
enum class PngExtra
{
    Text,              // tEXt
    CompressedText,    // zTXt
    InternationalText, // iTXt, compressed
    ColourProfile      // iCCP, a profile libpng accepts from its header
};

// One chunk of the kind whose content takes `bytes` once inflated (or as plain
// text), of zeros or spaces: a few kilobytes in the file for each megabyte.
juce::MemoryBlock pngExtraChunk(PngExtra kind, int bytes, int serial = 0);

// An RGB PNG of one colour, `extras` copies of the chunk written before its pixel
// data or after it.
juce::MemoryBlock pngWithChunks(int width, int height, const juce::MemoryBlock& chunk, int extras, bool beforeData);

// A PNG of the given size carrying as many compressed text chunks of 8.5 MB each as
// fit in 16 MiB (about 2,000): libpng would inflate 17 GB reading it.
juce::MemoryBlock textBombPng(int width, int height, size_t fileBytes = 16u << 20);

inline juce::String imageElement(const juce::String& type, const juce::MemoryBlock& picture, const juce::String& size)
{
    return "<image " + size + " xlink:href=\"data:image/" + type + ";base64,"
           + juce::Base64::toBase64(picture.getData(), picture.getSize()) + "\"/>";
}

// The large files, written from their recipes.
inline std::vector<ArtworkFile> generatedArtwork()
{
    std::vector<ArtworkFile> files;
    const juce::String place = "<rect id=\"roland\" width=\"9\" height=\"9\"/>";

    // One path of 300,000 pairs of steps too small to see: the converter gives
    // each step an edge on the same row of the measuring picture.
    files.push_back({"path-tiny-steps.svg",
                     svgText("<path d=\"M0 0" + juce::String::repeatedString(" l0.001 0.001 l-0.001 -0.001", 300000)
                             + "\"/>" + place)});

    // A place of 10,000 steps across a wide drawing, a tenth of a unit down and
    // back: each is flat enough to put a hundred edges or more on one row of the
    // renderer's scan table, and the table is as tall as the drawing.
    files.push_back({"path-flat-steps.svg", svgText("<rect width=\"300\" height=\"300\"/><path id=\"roland\" d=\"M0 0"
                                                    + juce::String::repeatedString(" L300 0.1 L0 0", 5000) + "\"/>")});

    // A path of 600,000 points drawn by twenty links in a place.
    files.push_back({"path-drawn-twenty-times.svg",
                     svgText("<defs><path id=\"p\" d=\"M0 0" + juce::String::repeatedString("h.1v.1", 300000)
                             + "\"/></defs><g id=\"roland\">"
                             + repeated(20, [](int) { return "<use xlink:href=\"#p\"/>"; }) + "</g>")});

    // Twenty pictures of 4096 x 4096 pixels, drawn at no size: decoding them, only
    // to leave them out, would take seconds.
    {
        const auto picture = imageElement("png", opaquePng(4096, 4096), "width=\"0\" height=\"0\"");
        files.push_back({"pictures-dropped.svg", svgText(repeated(20, [&](int) { return picture; }) + place)});
    }

    // A progressive JPEG of 2,090 scans, drawn small.
    files.push_back(
        {"picture-many-scans.svg",
         svgText(imageElement("jpeg", progressiveJpeg(768, 768, 2090), "width=\"40\" height=\"40\"") + place)});

    // Rectangles filled and stroked by a paint that does not exist: every one makes
    // the converter search the whole document, twice.
    for (const int count : {10000, 99000})
        files.push_back({"missing-paint-" + juce::String(count) + ".svg",
                         svgText(place + repeated(count, [](int i) {
                                     return "<rect x=\"" + juce::String(i % 300)
                                            + "\" width=\"2\" height=\"2\" "
                                              "fill=\"url(#z)\" stroke=\"url(#z)\"/>";
                                 }))});

    // Clip paths that each clip two rectangles by the one before: converting the
    // last visits 2^16 rectangles.
    {
        juce::String body = "<clipPath id=\"c0\"><rect width=\"9\" height=\"9\"/></clipPath>";
        for (int level = 1; level <= 16; ++level)
            body += "<clipPath id=\"c" + juce::String(level) + "\">"
                    + repeated(2,
                               [&](int) {
                                   return "<g><rect clip-path=\"url(#c" + juce::String(level - 1)
                                          + ")\" width=\"9\" height=\"9\"/></g>";
                               })
                    + "</clipPath>";
        files.push_back({"clip-fan-out.svg", svgText(body
                                                     + "<rect id=\"roland\" clip-path=\"url(#c16)\" "
                                                       "width=\"9\" height=\"9\"/>")});
    }

    // A style of 1 MiB, and 20,000 elements of a class it defines last: each
    // look-up of a property scans the whole style.
    {
        const auto filler = juce::String::repeatedString(".f{fill:#123456}", 65536);
        files.push_back({"style-classes.svg",
                         svgText("<style>" + filler + ".k{fill:#000}</style>" + place + repeated(20000, [](int) {
                                     return "<rect class=\"k\" width=\"2\" height=\"2\"/>";
                                 }))});
    }

    // One gradient of 49,000 stops, used by 49,000 rectangles.
    files.push_back({"gradient-stops.svg",
                     svgText("<linearGradient id=\"g\">"
                             + repeated(49000,
                                        [](int i) {
                                            return "<stop offset=\"" + juce::String(i / 49000.0, 5)
                                                   + "\" stop-color=\"#"
                                                   + juce::String::toHexString(i % 4096).paddedLeft('0', 3) + "\"/>";
                                        })
                             + "</linearGradient>" + place + repeated(49000, [](int i) {
                                   return "<rect x=\"" + juce::String(i % 200)
                                          + "\" width=\"3\" height=\"3\" "
                                            "fill=\"url(#g)\"/>";
                               }))});

    // Circles with thick strokes.
    files.push_back({"thick-strokes.svg", svgText(place + repeated(99000, [](int i) {
                                                      return "<circle cx=\"" + juce::String(i % 100) + "\" cy=\""
                                                             + juce::String(i / 1000)
                                                             + "\" r=\"40\" stroke=\"#000\" "
                                                               "stroke-width=\"30\"/>";
                                                  }))});

    // A style that names stroke-dasharray over and over, at 256 KB and 512 KB.
    for (const int count : {16000, 32000})
        files.push_back(
            {"dash-names-" + juce::String(count) + ".svg",
             svgText("<style>" + juce::String::repeatedString("stroke-dasharray", count) + "</style>" + place)});

    // A transform of 80,000 unknown functions.
    files.push_back({"transform-functions.svg",
                     svgText("<g transform=\"" + juce::String::repeatedString("a()", 80000) + "\">" + place + "</g>")});

    return files;
}

// The small files of the folder, then the generated ones.
inline std::vector<ArtworkFile> hostileArtwork(const juce::File& folder)
{
    std::vector<ArtworkFile> files;
    for (const auto& entry : juce::RangedDirectoryIterator(folder, false, "*.svg"))
    {
        juce::MemoryBlock bytes;
        entry.getFile().loadFileAsData(bytes);
        files.push_back({entry.getFile().getFileName(), std::move(bytes)});
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    for (auto& generated : generatedArtwork())
        files.push_back(std::move(generated));
    return files;
}

} // namespace testkit::hostile
