#pragma once

// The software renderer the view draws its large pictures with (the printed panel,
// the rear panel, the boards). JUCE's renderer scans every filled path over the
// whole height of the clip: on a picture a thousand pixels tall, each lead, shadow
// and legend costs a scan table of some 400 kB, allocated, cleared and freed. This
// renderer first narrows the clip to the pixels the path can touch, so that the
// table covers only them. The pixels drawn are the same: the scan of each row
// inside the narrowed clip is the one JUCE makes.

#include <juce_graphics/juce_graphics.h>

namespace vo808 {

class PictureRenderer : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    explicit PictureRenderer(const juce::Image& picture) : juce::LowLevelGraphicsSoftwareRenderer(picture) {}

    void fillPath(const juce::Path& path, const juce::AffineTransform& t) override
    {
        if (stack->clip == nullptr)
            return;
        const auto clipBounds = stack->clip->getClipBounds();
        const auto reach = path.getBoundsTransformed(stack->transform.getTransformWith(t))
                               .getSmallestIntegerContainer()
                               .expanded(1)
                               .getIntersection(clipBounds);
        if (reach.isEmpty() || reach == clipBounds)
        {
            juce::LowLevelGraphicsSoftwareRenderer::fillPath(path, t);
            return;
        }
        saveState();
        stack->cloneClipIfMultiplyReferenced();
        stack->clip = stack->clip->clipToRectangle(reach);
        if (stack->clip != nullptr)
            juce::LowLevelGraphicsSoftwareRenderer::fillPath(path, t);
        restoreState();
    }
};

} // namespace vo808
