// The view's hit test, its transform between view pixels and panel millimetres, the
// SERVICE zoom and the switch in and out of the SERVICE view.
#include "view/editor/HardwareView.h"

#include "view/panel/ViewPlatform.h"
#include "view/panel/ViewStyle.h"
#include "view/service/BoardModel.h"
#include "view/service/RearPanel.h"

namespace vo808 {

namespace {

// A board trimmer is hit within this distance of the centre of its pads (mm).
constexpr float boardTrimmerReach = 3.6f;
// A rear jack is hit within this distance of its centre (view pixels).
constexpr float jackReach = 22.0f;

juce::Point<float> padCentre(const std::vector<juce::Point<float>>& pads)
{
    juce::Point<float> sum;
    for (const auto& pad : pads)
        sum += pad;
    return sum / static_cast<float>(pads.size());
}

} // namespace

Hit boardHit(const BoardModel& model, const std::vector<HitRegion>& regions, juce::Point<float> mm)
{
    for (const auto& part : model.parts)
        if (part.trimmer >= 0 && !part.pads.empty() && mm.getDistanceFrom(padCentre(part.pads)) < boardTrimmerReach)
            return {HitKind::BoardTrimmer, part.trimmer};

    const auto control = panelControlHit(regions, mm, true);
    if (control.kind != HitKind::None)
        return control;
    return {HitKind::BoardArea, -1};
}

Hit HardwareView::hitTest(juce::Point<float> p) const
{
    // The status bar, in every view.
    if (p.y >= barTop)
    {
        const float helpX = barWidth - helpButtonInset;
        if (p.x >= helpX && p.x < helpX + helpButtonWidth && p.y >= buttonTop && p.y < buttonTop + barButtonHeight)
            return {HitKind::HelpButton, -1};
        for (size_t i = 0; i < barButtons.size(); ++i)
        {
            const auto& b = barButtons[i];
            if (p.x >= b.x && p.x < b.x + b.w && p.y >= b.y && p.y < b.y + b.h)
            {
                const int index = static_cast<int>(i);
                if (index == syncButton)
                    return {HitKind::SyncButton, -1};
                if (index == rearButton)
                    return {HitKind::RearButton, -1};
                if (index == serviceButton)
                    return {HitKind::ServiceButton, -1};
                return {};
            }
        }
        return {};
    }

    if (showService)
    {
        if (p.x >= boardAreaWidth)
        {
            static const int serialRows = static_cast<int>(serialSteps().size());
            return scopeColumnHit(p, serialRows);
        }
        return boardHit(boardModel(), panelHitRegions(), toPanel(p));
    }

    if (showRear)
    {
        for (int jack = 0; jack < rearJackCount; ++jack)
            if (p.getDistanceFrom(jackPosition(jack) * panelPixelsPerMm) < jackReach)
                return {HitKind::Jack, jack};
        return {};
    }

    return panelControlHit(panelHitRegions(), p / panelPixelsPerMm, false);
}

juce::Point<float> HardwareView::toPanel(juce::Point<float> p) const
{
    if (showService)
        return boardToPanel(p, zoom, pan);
    return p / panelPixelsPerMm;
}

void HardwareView::zoomAt(float factor, juce::Point<float> pointer)
{
    const float z = juce::jlimit(smallestZoom, largestZoom, zoom * factor);
    if (z == zoom)
        return;
    const auto m = boardToPanel(pointer, zoom, pan);
    zoom = z;
    pan = pointer - boardOffset - (m - boardFrame.getPosition()) * (boardScale * z);
    pan = limitPan(pan, zoom);
    lastViewChangeMs = viewPlatform().milliseconds();
    repaint();
}

void HardwareView::setServiceMode(bool on)
{
    showService = on;
    if (!on)
    {
        // The probes may have come from a set-up or from the scope's menu: both go.
        processor.setProbe(0, {});
        processor.setProbe(1, {});
        scope.playClap = false;
        scope.setUpRow = -1;
    }
    if (serviceButton >= 0 && serviceButton < static_cast<int>(barButtons.size()))
        barButtons[static_cast<size_t>(serviceButton)].hint = serviceButtonHint(showService);
    hover = {};
    repaint();
}

} // namespace vo808
