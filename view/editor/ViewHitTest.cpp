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

// Mean of the pad positions. It divides by the pad count, so the list must not be empty; boardHit
// tests that before calling.
juce::Point<float> padCentre(const std::vector<juce::Point<float>>& pads)
{
    juce::Point<float> sum;
    for (const auto& pad : pads)
        sum += pad;
    return sum / static_cast<float>(pads.size());
}

} // namespace

// Trimmers are tried before the panel controls, so a trimmer wins where the two overlap. Among
// trimmers within reach the first in part order wins, not the nearest. Whatever is left counts as
// board area, so a point here always hits something.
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

// The tests run in order of precedence: the bar, then the SERVICE view, then the rear view, then
// the front panel. A point in the bar never reaches the view above it, even when it misses every
// button.
Hit HardwareView::hitTest(juce::Point<float> p) const
{
    // The status bar, in every view.
    if (p.y >= barTop)
    {
        const float helpX = barWidth - helpButtonInset;
        if (p.x >= helpX && p.x < helpX + helpButtonWidth && p.y >= buttonTop && p.y < buttonTop + barButtonHeight)
            return {HitKind::HelpButton, -1};
        for (size_t i = 0; i < buttons.size(); ++i)
        {
            const auto& b = buttons[i];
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

    if (shown.service)
    {
        if (p.x >= boardAreaWidth)
        {
            // Counted once, on the first hit in this column, and reused for every later one.
            static const int serialRows = static_cast<int>(serialSteps().size());
            return scopeColumnHit(p, serialRows);
        }
        return boardHit(boardModel(), panelHitRegions(), toPanel(p));
    }

    if (shown.rear)
    {
        // Jack positions are in millimetres, so they are scaled to view pixels before the distance
        // is compared with the reach.
        for (int jack = 0; jack < rearJackCount; ++jack)
            if (p.getDistanceFrom(jackPosition(jack) * panelPixelsPerMm) < jackReach)
                return {HitKind::Jack, jack};
        return {};
    }

    return panelControlHit(panelHitRegions(), p / panelPixelsPerMm, false);
}

juce::Point<float> HardwareView::toPanel(juce::Point<float> p) const
{
    if (shown.service)
        return boardToPanel(p, boards.zoom, boards.pan);
    return p / panelPixelsPerMm;
}

// Keeps the panel point under the pointer in place by solving for the pan that puts it back there.
// When the zoom doubles, a point 10 mm from the frame's corner needs the pan moved back by 10 *
// boardScale. limitPan may still shift the result.
void HardwareView::zoomAt(float factor, juce::Point<float> pointer)
{
    const float z = juce::jlimit(smallestZoom, largestZoom, boards.zoom * factor);
    if (z == boards.zoom)
        return;
    // Taken with the old zoom and pan, so it must come before either is overwritten.
    const auto m = boardToPanel(pointer, boards.zoom, boards.pan);
    boards.zoom = z;
    boards.pan = limitPan(pointer - boardOffset - (m - boardFrame.getPosition()) * (boardScale * z), z);
    boardsMoved();
}

void HardwareView::showBoardsAt(float zoom, juce::Point<float> pan)
{
    boards.zoom = zoom;
    boards.pan = pan;
    boardsMoved();
}

void HardwareView::beginPan()
{
    boards.panning = true;
    boards.panStart = boards.pan;
}

// The travel is measured from where the pan began, not from the last call: 10 and then 15 px ends
// 15 px from the start, not 25.
void HardwareView::panBy(juce::Point<float> travel)
{
    if (!boards.panning)
        return;
    boards.pan = limitPan(boards.panStart + travel, boards.zoom);
    boardsMoved();
}

void HardwareView::boardsMoved()
{
    boards.changedMs = viewPlatform().milliseconds();
    repaint();
}

void HardwareView::showHelp(bool on)
{
    shown.help = on;
    repaint();
}

void HardwareView::showRear(bool on)
{
    shown.rear = on;
    repaint();
}

void HardwareView::showService(bool on)
{
    shown.service = on;
    if (!on)
    {
        // The probes may have come from a set-up or from the scope's menu: both go.
        processor.setProbe(0, {});
        processor.setProbe(1, {});
        oscilloscope.playClap = false;
        oscilloscope.setUpRow = -1;
    }
    buttons[static_cast<size_t>(serviceButton)].hint = serviceButtonHint(on);
    // The old hit belongs to the view just left; the next mouse move finds a new one.
    hover = {};
    repaint();
}

} // namespace vo808
