#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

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

    // A new picture, or null when the bytes are neither a usable PNG nor an SVG
    // that draws something.
    static std::shared_ptr<Picture> load(const void* data, size_t size);
};

// Decodes a PNG or a baseline or progressive JPEG with decoders that report every
// error (a damaged file gives an invalid image, never a crash), refusing from the
// header one with a side above Picture::maxPngSide or more than maxPixels pixels.
// The image is ARGB, premultiplied.
juce::Image decodeCheckedImage(const void* data, size_t size, std::int64_t maxPixels);

// The smallest rectangle of whole pixels holding every visible pixel (alpha above
// 0 for ARGB, every pixel for RGB, a value above 0 for single-channel images);
// empty when none is visible.
juce::Rectangle<int> opaqueBounds(const juce::Image& image);

// The part of the area that the drawable visibly covers, found by rendering the
// area at `pixels` pixels along its longer side; empty when nothing shows.
juce::Rectangle<float> measureDrawable(const juce::Drawable& drawable, juce::Rectangle<float> area, int pixels);

} // namespace karvo
