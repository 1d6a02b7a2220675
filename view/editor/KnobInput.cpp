// A knob or the TEMPO dial: dragged up and down, set back to its default by a
// double-click, stepped by the wheel.
#include "view/editor/HardwareView.h"
#include "view/editor/PointerInput.h"
#include "view/panel/ParamValue.h"

namespace vo808 {

namespace {

// A full turn per 240 px of vertical drag, 1200 px with shift.
constexpr float knobDragRange = 240.0f;
constexpr float knobFineDragRange = 1200.0f;
// Wheel steps per unit of deltaY.
constexpr float knobWheelStep = 0.1f;
constexpr float knobFineWheelStep = 0.02f;

} // namespace

Hit KnobInput::press(HardwareView& view, Hit hit, const juce::MouseEvent&) const
{
    view.dragStartValue = paramValue(view.processor, panelParamAt(hit.index));
    return hit;
}

void KnobInput::drag(HardwareView& view, const juce::MouseEvent& e) const
{
    const int index = view.downHit.index;
    if (index < 0)
        return;
    // Up is more; horizontal motion is ignored.
    const float range = e.mods.isShiftDown() ? knobFineDragRange : knobDragRange;
    setParamValue(view.processor, panelParamAt(index), view.dragStartValue + (view.downPoint.y - e.position.y) / range);
}

void KnobInput::doubleClick(HardwareView& view, Hit hit, const juce::MouseEvent&) const
{
    if (auto* parameter = view.processor.parameters.getParameter(panelParamAt(hit.index)))
        parameter->setValueNotifyingHost(parameter->getDefaultValue());
}

void KnobInput::wheel(HardwareView& view, Hit hit, const juce::MouseEvent& e, float deltaY) const
{
    if (hit.index < 0)
        return;
    const auto param = panelParamAt(hit.index);
    const float step = e.mods.isShiftDown() ? knobFineWheelStep : knobWheelStep;
    setParamValue(view.processor, param, paramValue(view.processor, param) + deltaY * step);
}

} // namespace vo808
