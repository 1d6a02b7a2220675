// A trimmer, on the TRIMMERS list or on the boards: dragged across in one change
// gesture, set back to the unit's own trim by a double-click, stepped by the wheel.
#include "view/editor/HardwareView.h"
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

Hit TrimmerInput::press(HardwareView& view, Hit hit, const juce::MouseEvent&) const
{
    auto* parameter = trimmerParameter(view.processor, hit.index);
    parameter->beginChangeGesture();
    view.dragStartValue = parameter->getValue();
    return hit;
}

void TrimmerInput::drag(HardwareView& view, const juce::MouseEvent& e) const
{
    // Only horizontal motion counts.
    const float perPixel = e.mods.isShiftDown() ? trimmerFineDragPerPixel : trimmerDragPerPixel;
    view.setTrimmer(view.downHit.index, view.dragStartValue + (e.position.x - view.downPoint.x) * perPixel);
}

void TrimmerInput::release(HardwareView& view, const juce::MouseEvent&) const
{
    trimmerParameter(view.processor, view.downHit.index)->endChangeGesture();
}

void TrimmerInput::doubleClick(HardwareView& view, Hit hit, const juce::MouseEvent&) const
{
    const int trimmer = juce::jlimit(0, trimmerCount - 1, hit.index);
    const auto position = view.processor.copyUnit().unitTrims.positions[static_cast<size_t>(trimmer)];
    view.setTrimmer(trimmer, static_cast<float>(position));
}

void TrimmerInput::wheel(HardwareView& view, Hit hit, const juce::MouseEvent& e, float deltaY) const
{
    const float value = trimmerParameter(view.processor, hit.index)->getValue();
    view.setTrimmer(hit.index, value + deltaY * (e.mods.isShiftDown() ? trimmerFineWheelStep : trimmerWheelStep));
}

} // namespace vo808
