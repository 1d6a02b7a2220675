// A knob or the TEMPO dial: dragged up and down, set back to its default by a
// double-click, stepped by the wheel.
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

Hit KnobInput::press(PointerTarget& view, Hit hit, const juce::MouseEvent&) const
{
    view.keepStartValue(paramValue(view.machine(), panelParamAt(hit.index)));
    return hit;
}

void KnobInput::drag(PointerTarget& view, const juce::MouseEvent& e) const
{
    const int index = view.gesture().pressed.index;
    if (index < 0)
        return;
    // Up is more; horizontal motion is ignored.
    const float range = e.mods.isShiftDown() ? knobFineDragRange : knobDragRange;
    setParamValue(view.machine(), panelParamAt(index),
                  view.gesture().startValue + (view.gesture().start.y - e.position.y) / range);
}

void KnobInput::doubleClick(PointerTarget& view, Hit hit, const juce::MouseEvent&) const
{
    if (auto* parameter = view.machine().parameter(panelParamAt(hit.index)))
        parameter->setValueNotifyingHost(parameter->getDefaultValue());
}

void KnobInput::wheel(PointerTarget& view, Hit hit, const juce::MouseEvent& e, float deltaY) const
{
    if (hit.index < 0)
        return;
    const auto param = panelParamAt(hit.index);
    const float step = e.mods.isShiftDown() ? knobFineWheelStep : knobWheelStep;
    setParamValue(view.machine(), param, paramValue(view.machine(), param) + deltaY * step);
}

} // namespace vo808
