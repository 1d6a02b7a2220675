// A trimmer, on the TRIMMERS list or on the boards: dragged across in one change
// gesture, set back to the unit's own trim by a double-click, stepped by the wheel.
#include "view/editor/PointerInput.h"
#include "view/service/Trimmers.h"

namespace vo808 {

namespace {

// A full turn per 200 px of horizontal drag, 2000 px with shift.
constexpr float trimmerDragPerPixel = 0.005f;
constexpr float trimmerFineDragPerPixel = 0.0005f;
// Wheel steps per unit of deltaY.
constexpr float trimmerWheelStep = 0.03f;
constexpr float trimmerFineWheelStep = 0.005f;

} // namespace

Hit TrimmerInput::press(PointerTarget& view, Hit hit, const juce::MouseEvent&) const
{
    auto* parameter = trimmerParameter(view.machine(), hit.index);
    parameter->beginChangeGesture();
    view.keepStartValue(parameter->getValue());
    return hit;
}

void TrimmerInput::drag(PointerTarget& view, const juce::MouseEvent& e) const
{
    // Only horizontal motion counts.
    const float perPixel = e.mods.isShiftDown() ? trimmerFineDragPerPixel : trimmerDragPerPixel;
    view.setTrimmer(view.gesture().pressed.index,
                    view.gesture().startValue + (e.position.x - view.gesture().start.x) * perPixel);
}

void TrimmerInput::release(PointerTarget& view, const juce::MouseEvent&) const
{
    trimmerParameter(view.machine(), view.gesture().pressed.index)->endChangeGesture();
}

void TrimmerInput::doubleClick(PointerTarget& view, Hit hit, const juce::MouseEvent&) const
{
    const int trimmer = juce::jlimit(0, trimmerCount - 1, hit.index);
    const auto position = view.machine().copyUnit().unitTrims.positions[static_cast<size_t>(trimmer)];
    view.setTrimmer(trimmer, static_cast<float>(position));
}

void TrimmerInput::wheel(PointerTarget& view, Hit hit, const juce::MouseEvent& e, float deltaY) const
{
    const float value = trimmerParameter(view.machine(), hit.index)->getValue();
    view.setTrimmer(hit.index, value + deltaY * (e.mods.isShiftDown() ? trimmerFineWheelStep : trimmerWheelStep));
}

} // namespace vo808
