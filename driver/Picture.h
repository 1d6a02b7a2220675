#pragma once

// The user's own pictures for the panel, PNG, JPEG or SVG, read from files that
// may be hostile: refused from their headers when too large, decoded within a
// budget of pixels and time, then shared by every machine that shows them.

#include "driver/Deadline.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace karvo {

// A picture of the user's panel artwork: an SVG drawing, or a PNG as a chain of
// images (level 0 full size, each further level half the one before), with the
// bounds of its visible part. Immutable once loaded; shared by whoever holds it.
struct Picture
{
    std::unique_ptr<juce::Drawable> drawable; // an SVG picture; null for a PNG
    std::vector<juce::Image> levels;          // a PNG picture; empty for an SVG
    juce::Rectangle<float> bounds;            // SVG: drawable coordinates; PNG: (0, 0, w, h) of level 0

    // Sides above this refuse a PNG from its header, before decoding.
    static constexpr std::uint32_t maxPngSide = 8192;

    // The work of the edges one rendering of a drawing may make (BoundedRenderer):
    // a drawing of a thousand shapes some hundred pixels tall makes two million
    // edges at 2,048 pixels, and the renderer takes a tenth of a second or so
    // over four million.
    static constexpr std::int64_t maxRenderWork = std::int64_t{4} << 20;

    // A JPEG decoder passes over every picture element of a component once per
    // scan, and a progressive file may hold thousands of scans: the scans read,
    // times the picture's pixels, stay within this (32 scans of the largest
    // embedded picture, more for a smaller one).
    static constexpr std::int64_t maxJpegScanPixels = std::int64_t{32} * 2048 * 2048;

    // A new picture, or null when the bytes are neither a usable PNG nor an SVG
    // that draws something.
    static std::shared_ptr<Picture> load(const void* data, size_t size);
};

// The picture the bytes make, shared in the process: while anyone holds the
// picture of the same bytes (the same size and SHA-1), that one is handed out
// again rather than decoded anew, so every machine that shows a file shares its
// picture; other bytes (a file that changed) always make a picture of their own.
// Null as for Picture::load. Safe to call from any thread.
std::shared_ptr<Picture> sharedPicture(const void* data, size_t size);

// What decoding pictures from outside may still spend: pixels, and time.
struct DecodeBudget
{
    std::int64_t pixelsLeft = 0;
    Deadline deadline;
};

// What a picture will cost beyond its own pixels, told from the width and height
// in its header (such as the copy it is drawn at), or -1 when it would not be used
// at all.
using PictureUse = std::function<std::int64_t(int width, int height)>;

// Decodes a PNG or a baseline or progressive JPEG with decoders that report every
// error (a damaged file gives an invalid image, never a crash). A PNG is read for
// its pixels only: its text, its colour profile and every other chunk that does
// not change its pixels are skipped unread, never inflated. A picture is
// refused from its header, before anything is decoded, when a side is above
// Picture::maxPngSide, it would not be used, or its pixels and what its use costs
// are more than the budget has left; otherwise both are taken from the budget
// before it is decoded, so that every picture decoded counts, whether it decodes
// whole or not. A JPEG is also refused when its scans would pass
// Picture::maxJpegScanPixels, and its decoding stops at the budget's deadline; a
// PNG is not begun after the deadline. The image is ARGB, premultiplied.
juce::Image decodeCheckedImage(const void* data, size_t size, DecodeBudget& budget, const PictureUse& use = {});

// What decodeCheckedImage would take from the budget for the picture, told from
// its header alone, without decoding anything: the picture's width and height,
// taken from the budget with what its use costs, or an empty rectangle, with
// nothing taken, when decodeCheckedImage would refuse it from its header. A
// picture damaged past its header passes.
juce::Rectangle<int> checkImageHeader(const void* data, size_t size, DecodeBudget& budget, const PictureUse& use = {});

// The smallest rectangle of whole pixels holding every visible pixel (alpha above
// 0 for ARGB, every pixel for RGB, a value above 0 for single-channel images);
// empty when none is visible.
juce::Rectangle<int> opaqueBounds(const juce::Image& image);

// The part of the area that the drawable visibly covers, found by rendering the
// area at `pixels` pixels along its longer side; empty when nothing shows, or when
// a path of the drawing is more than the renderer can hold (BoundedRenderer) or
// the rendering would take more than Picture::maxRenderWork of work.
juce::Rectangle<float> measureDrawable(const juce::Drawable& drawable, juce::Rectangle<float> area, int pixels);

} // namespace karvo
