// A panel key: the mouse holds it down until the release, or a right click (or a
// click on a latched key) latches or unlatches it.
#include "view/editor/PointerInput.h"
#include "view/panel/HeldKeys.h"
#include "view/panel/PanelModel.h"

namespace vo808 {

Hit PanelKeyInput::press(PointerTarget& view, Hit hit, const juce::MouseEvent& e) const
{
    const auto* element = panelElementAt(hit.index);
    const int code = element != nullptr ? keyCodeForElement(*element) : -1;
    // The mouse holds the key until mouseUp, unless the press latched or unlatched it.
    if (code < 0 || !view.panelKeys().mousePress(hit.index, e.mods, code != PanelKeyEvent::startStopKeyCode))
        return {};
    return hit;
}

void PanelKeyInput::release(PointerTarget& view, const juce::MouseEvent&) const
{
    view.panelKeys().mouseRelease(view.gesture().pressed.index);
}

} // namespace vo808
