// The SERVICE boards where nothing else is under the pointer, and every empty place:
// in the SERVICE view a drag there pans the boards, the wheel zooms them and a
// double-click on the boards shows them whole again. Elsewhere they take nothing.
#include "view/editor/HardwareView.h"
#include "view/editor/PointerInput.h"
#include "view/panel/ViewGeometry.h"
#include "view/panel/ViewPlatform.h"
#include "view/panel/ViewStyle.h"

#include <cmath>

namespace vo808 {

Hit BoardPanInput::press(HardwareView& view, Hit hit, const juce::MouseEvent&) const
{
    // In the SERVICE view any empty place, the status bar's included, pans.
    if (hit.kind != HitKind::BoardArea && !view.showService)
        return hit;
    view.panning = true;
    view.panStart = view.pan;
    return {HitKind::BoardArea, -1};
}

void BoardPanInput::drag(HardwareView& view, const juce::MouseEvent& e) const
{
    if (view.downHit.kind != HitKind::BoardArea || !view.panning)
        return;
    view.pan = limitPan(view.panStart + (e.position - view.downPoint), view.zoom);
    view.lastViewChangeMs = viewPlatform().milliseconds();
    view.repaint();
}

void BoardPanInput::doubleClick(HardwareView& view, Hit, const juce::MouseEvent& e) const
{
    // Back to the whole boards; the status bar does not reset them.
    if (!view.showService || e.position.y >= boardAreaHeight)
        return;
    view.zoom = 1.0f;
    view.pan = {};
    view.lastViewChangeMs = viewPlatform().milliseconds();
    view.repaint();
}

void BoardPanInput::wheel(HardwareView& view, Hit, const juce::MouseEvent& e, float deltaY) const
{
    if (view.showService)
        view.zoomAt(std::pow(2.0f, 2.0f * deltaY), e.position);
}

} // namespace vo808
