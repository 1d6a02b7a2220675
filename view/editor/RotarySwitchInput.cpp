// A rotary switch: a press on one of its printed dots takes that position, a click on
// its knob steps one position (a right click back), a drag turns it, the wheel steps it.
#include "view/editor/HardwareView.h"
#include "view/editor/PointerInput.h"
#include "view/panel/PanelModel.h"
#include "view/panel/ParamValue.h"

namespace vo808 {

namespace {

// One position per 22 px of drag, once 4 px away from the press.
constexpr float rotaryDragStep = 22.0f;
constexpr float rotaryDragThreshold = 4.0f;
// A position dot takes a press within this distance (mm).
constexpr float dotReach = 3.0f;
// A rotary knob's radius when its element gives no "knob_d" (mm).
constexpr float defaultRotaryRadius = 10.5f;

// The position whose "dot" lies nearest the point (mm), under 3 mm; -1 when none.
int dotAt(const PanelElement& element, juce::Point<float> mm)
{
    const auto* positions = element.json["positions"].getArray();
    if (positions == nullptr)
        return -1;
    int nearest = -1;
    float nearestDistance = dotReach;
    for (int i = 0; i < positions->size(); ++i)
    {
        const auto& dot = (*positions)[i]["dot"];
        if (!dot.isArray())
            continue;
        const float distance = mm.getDistanceFrom(jsonPair(dot));
        if (distance < nearestDistance)
        {
            nearest = i;
            nearestDistance = distance;
        }
    }
    return nearest;
}

// Whether a point (mm) lies on a rotary switch's knob rather than its ring of dots.
bool onRotaryKnob(const PanelElement& element, juce::Point<float> mm)
{
    const auto& diameter = element.json["knob_d"];
    const float radius = diameter.isInt() || diameter.isInt64() || diameter.isDouble()
                             ? static_cast<float>(static_cast<double>(diameter)) * 0.5f
                             : defaultRotaryRadius;
    return mm.getDistanceFrom(element.centre) < radius;
}

} // namespace

Hit RotarySwitchInput::press(HardwareView& view, Hit hit, const juce::MouseEvent& e) const
{
    if (const auto* element = panelElementAt(hit.index))
    {
        view.dragStartValue = static_cast<float>(choiceIndex(view.processor, element->param));
        const int dot = dotAt(*element, view.toPanel(e.position));
        if (dot >= 0)
            setChoice(view.processor, element->param, dot);
    }
    return hit;
}

void RotarySwitchInput::drag(HardwareView& view, const juce::MouseEvent& e) const
{
    if (view.downHit.index < 0 || e.position.getDistanceFrom(view.downPoint) <= rotaryDragThreshold)
        return;
    // Right or up is forward.
    const float moved = (e.position.x - view.downPoint.x) + (view.downPoint.y - e.position.y);
    setChoice(view.processor, panelParamAt(view.downHit.index),
              static_cast<int>(view.dragStartValue) + juce::roundToInt(moved / rotaryDragStep));
}

void RotarySwitchInput::release(HardwareView& view, const juce::MouseEvent& e) const
{
    if (e.position.getDistanceFrom(view.downPoint) >= rotaryDragThreshold)
        return;
    // A click on the knob steps one position (a right click back), wrapping; a press
    // that already took a position through its dot does not step again.
    const auto* element = panelElementAt(view.downHit.index);
    const int start = static_cast<int>(view.dragStartValue);
    if (element != nullptr && onRotaryKnob(*element, view.toPanel(e.position))
        && choiceIndex(view.processor, element->param) == start)
    {
        const int count = choiceCount(view.processor, element->param);
        const int step = e.mods.isRightButtonDown() ? -1 : 1;
        setChoice(view.processor, element->param, (count + step + start) % count);
    }
}

void RotarySwitchInput::wheel(HardwareView& view, Hit hit, const juce::MouseEvent&, float deltaY) const
{
    if (hit.index < 0)
        return;
    const auto param = panelParamAt(hit.index);
    setChoice(view.processor, param, choiceIndex(view.processor, param) + (deltaY > 0.0f ? 1 : -1));
}

} // namespace vo808
