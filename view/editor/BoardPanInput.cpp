// The SERVICE boards where nothing else is under the pointer, and every empty place:
// in the SERVICE view a drag there pans the boards, the wheel zooms them and a
// double-click on the boards shows them whole again. Elsewhere they take nothing.
#include "view/editor/PointerInput.h"
#include "view/panel/ViewStyle.h"

#include <cmath>

namespace vo808 {

Hit BoardPanInput::press(PointerTarget& view, Hit hit, const juce::MouseEvent&) const
{
    // In the SERVICE view any empty place, the status bar's included, pans.
    if (hit.kind != HitKind::BoardArea && !view.serviceShown())
        return hit;
    view.beginPan();
    return {HitKind::BoardArea, -1};
}

void BoardPanInput::drag(PointerTarget& view, const juce::MouseEvent& e) const
{
    if (view.gesture().pressed.kind == HitKind::BoardArea)
        view.panBy(e.position - view.gesture().start);
}

void BoardPanInput::doubleClick(PointerTarget& view, Hit, const juce::MouseEvent& e) const
{
    // Back to the whole boards; the status bar does not reset them.
    if (view.serviceShown() && e.position.y < boardAreaHeight)
        view.showWholeBoards();
}

void BoardPanInput::wheel(PointerTarget& view, Hit, const juce::MouseEvent& e, float deltaY) const
{
    if (view.serviceShown())
        view.zoomAt(std::pow(2.0f, 2.0f * deltaY), e.position);
}

} // namespace vo808
