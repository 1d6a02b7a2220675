#include "driver/BoundedRenderer.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace karvo {

namespace {

// Counts the edges JUCE's scan converter (juce::EdgeTable) makes of a path in a
// clip, row by row, in its own steps: each flattened line, from its top to its
// bottom within the clip, puts an edge on a row at every step, a step being a
// 256th of a row for a line flatter than one in 255, longer for steeper lines (a
// whole row from one in one), and never reaching past the row's end.
class EdgeCount
{
public:
    EdgeCount(juce::Rectangle<int> clip, std::int64_t maxWorkToUse)
        : rows(static_cast<size_t>(std::max(clip.getHeight(), 0)), 0), top(clip.getY()),
          maxRow(std::min(BoundedRenderer::maxTableCells / (static_cast<std::int64_t>(rows.size()) + 2),
                          BoundedRenderer::maxRowEdges)),
          maxWork(maxWorkToUse)
    {
    }

    // Counts the path's edges; false as soon as a row holds more than allowed or
    // the work passes its budget.
    bool add(const juce::Path& path, const juce::AffineTransform& transform)
    {
        constexpr std::int64_t rowSteps = 256;
        const std::int64_t topLimit = rowSteps * top;
        const std::int64_t heightLimit = rowSteps * static_cast<std::int64_t>(rows.size());
        for (juce::PathFlatteningIterator line(path, transform); line.next();)
        {
            // The converter's own rounding (which wraps far outside int's range).
            const std::int64_t from = juce::roundToInt(line.y1 * 256.0f);
            const std::int64_t to = juce::roundToInt(line.y2 * 256.0f);
            if (from == to)
                continue;
            const std::int64_t y1 = std::max(std::min(from, to) - topLimit, std::int64_t{0});
            const std::int64_t y2 = std::min(std::max(from, to) - topLimit, heightLimit);
            if (y1 >= y2)
                continue;

            // A slope of 255 or more, or one that is no number, steps a 256th at a time.
            const float slope = std::abs((line.x2 - line.x1) / (line.y2 - line.y1));
            const std::int64_t step = slope < 255.0f ? std::clamp(256 / (1 + static_cast<int>(slope)), 1, 256) : 1;
            for (std::int64_t row = y1 / rowSteps, last = (y2 - 1) / rowSteps; row <= last; ++row)
            {
                const auto inRow = std::min(y2, (row + 1) * rowSteps) - std::max(y1, row * rowSteps);
                const auto made = (inRow + step - 1) / step;
                auto& count = rows[static_cast<size_t>(row)];
                // A row of n edges is n + n * n / 256 of work.
                workDone += made + (made * (2 * count + made)) / 256;
                count += made;
                if (count > maxRow || workDone > maxWork)
                    return false;
            }
        }
        return true;
    }

    std::int64_t work() const { return workDone; }

private:
    std::vector<std::int64_t> rows;
    int top;
    std::int64_t maxRow;
    std::int64_t maxWork;
    std::int64_t workDone = 0;
};

// The pixels a path can touch, within a clip.
juce::Rectangle<int> reachOf(const juce::Path& path, const juce::AffineTransform& transform, juce::Rectangle<int> clip)
{
    return path.getBoundsTransformed(transform).getSmallestIntegerContainer().expanded(1).getIntersection(clip);
}

} // namespace

bool fitsRenderer(const juce::Path& path, const juce::AffineTransform& transform, juce::Rectangle<int> clip,
                  std::int64_t maxWork)
{
    const auto reach = reachOf(path, transform, clip);
    return reach.isEmpty() || EdgeCount(reach, maxWork).add(path, transform);
}

BoundedRenderer::BoundedRenderer(const juce::Image& image, std::int64_t maxWorkToUse)
    : juce::LowLevelGraphicsSoftwareRenderer(image), maxWork(maxWorkToUse)
{
}

bool BoundedRenderer::narrowClipTo(const juce::Path& path, const juce::AffineTransform& transform)
{
    if (stack->clip == nullptr)
        return false;
    const auto clipBounds = stack->clip->getClipBounds();
    const auto reach = reachOf(path, stack->transform.getTransformWith(transform), clipBounds);
    if (reach.isEmpty())
        return false;
    if (reach != clipBounds)
    {
        stack->cloneClipIfMultiplyReferenced();
        stack->clip = stack->clip->clipToRectangle(reach);
    }
    return stack->clip != nullptr;
}

bool BoundedRenderer::admits(const juce::Path& path, const juce::AffineTransform& transform)
{
    EdgeCount count(stack->clip->getClipBounds(), maxWork - workDone);
    if (!count.add(path, stack->transform.getTransformWith(transform)))
    {
        overrun = true;
        return false;
    }
    workDone += count.work();
    return true;
}

void BoundedRenderer::fillPath(const juce::Path& path, const juce::AffineTransform& transform)
{
    saveState();
    if (narrowClipTo(path, transform) && admits(path, transform))
        juce::LowLevelGraphicsSoftwareRenderer::fillPath(path, transform);
    restoreState();
}

void BoundedRenderer::clipToPath(const juce::Path& path, const juce::AffineTransform& transform)
{
    // Clipping to a path clips to the rectangle it can touch as well, so the
    // narrowing stays.
    if (narrowClipTo(path, transform) && admits(path, transform))
        juce::LowLevelGraphicsSoftwareRenderer::clipToPath(path, transform);
    else
        stack->clip = nullptr;
}

} // namespace karvo
