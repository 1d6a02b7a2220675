#pragma once

// A software renderer for drawings from outside (the user's artwork) and for the
// pictures drawn with them.
//
// JUCE's renderer turns each path it fills or clips to into a table of edges, one
// row of the table per pixel row of the clip, every row as long as the row with
// the most edges: each flattened line of the path puts an edge on every row it
// crosses, and a line that is nearly flat puts up to 256 on one row. A few
// thousand flat lines on one row of a picture some thousand rows tall make the
// table's size overflow its count, and the renderer writes through a null
// pointer; many long lines make it take seconds. The edges of each row are sorted
// and then swept, so a crowded row costs more per edge than a sparse one.
//
// This renderer first narrows the clip to the pixels the path can touch (the
// pixels drawn stay the same), then counts the edges JUCE would make, in its own
// steps, and fills or clips to the path only when no row holds more than
// maxRowEdges, the table no more than maxTableCells (rows times the edges of the
// fullest row), and the work of the edges made so far stays within the budget
// given: a row of n edges is n + n * n / 256 of work. A path past any of these is
// left out (a clip path then clips everything away), and overran() tells so.

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <limits>

namespace karvo {

class BoundedRenderer : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    // A table of this many cells takes at most 64 MB of address space (little of
    // it touched), and holds any sensible drawing: rows of 2,000 edges in a picture
    // of 2,048 rows.
    static constexpr std::int64_t maxTableCells = std::int64_t{1} << 22;
    static constexpr std::int64_t maxRowEdges = 65536;

    explicit BoundedRenderer(const juce::Image& image, std::int64_t maxWork = std::numeric_limits<std::int64_t>::max());

    void fillPath(const juce::Path& path, const juce::AffineTransform& transform) override;
    void clipToPath(const juce::Path& path, const juce::AffineTransform& transform) override;

    // Whether a path was left out.
    bool overran() const { return overrun; }

    // The work of the edges made so far.
    std::int64_t work() const { return workDone; }

private:
    // Narrows the clip to what the path can touch; false when that is nothing.
    bool narrowClipTo(const juce::Path& path, const juce::AffineTransform& transform);
    // Whether the path, in the current clip, stays within the limits; counts its
    // work when it does.
    bool admits(const juce::Path& path, const juce::AffineTransform& transform);

    std::int64_t maxWork;
    std::int64_t workDone = 0;
    bool overrun = false;
};

// Whether the renderer can fill the path with the transform in the clip (in
// pixels), within the limits above and with at most maxWork of work.
bool fitsRenderer(const juce::Path& path, const juce::AffineTransform& transform, juce::Rectangle<int> clip,
                  std::int64_t maxWork);

} // namespace karvo
