// A rotary switch: a press on one of its printed dots takes that position, a click on
// its knob steps one position (a right click back), a drag turns it, the wheel steps it.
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

Hit RotarySwitchInput::press(PointerTarget& view, Hit hit, const juce::MouseEvent& e) const
{
    if (const auto* element = panelElementAt(hit.index))
    {
        view.keepStartValue(static_cast<float>(choiceIndex(view.machine(), element->param)));
        const int dot = dotAt(*element, view.toPanel(e.position));
        if (dot >= 0)
            setChoice(view.machine(), element->param, dot);
    }
    return hit;
}

void RotarySwitchInput::drag(PointerTarget& view, const juce::MouseEvent& e) const
{
    if (view.gesture().pressed.index < 0 || e.position.getDistanceFrom(view.gesture().start) <= rotaryDragThreshold)
        return;
    // Right or up is forward.
    const float moved = (e.position.x - view.gesture().start.x) + (view.gesture().start.y - e.position.y);
    setChoice(view.machine(), panelParamAt(view.gesture().pressed.index),
              static_cast<int>(view.gesture().startValue) + juce::roundToInt(moved / rotaryDragStep));
}

void RotarySwitchInput::release(PointerTarget& view, const juce::MouseEvent& e) const
{
    if (e.position.getDistanceFrom(view.gesture().start) >= rotaryDragThreshold)
        return;
    // A click on the knob steps one position (a right click back), wrapping; a press
    // that already took a position through its dot does not step again.
    const auto* element = panelElementAt(view.gesture().pressed.index);
    const int start = static_cast<int>(view.gesture().startValue);
    if (element != nullptr && onRotaryKnob(*element, view.toPanel(e.position))
        && choiceIndex(view.machine(), element->param) == start)
    {
        const int count = choiceCount(view.machine(), element->param);
        const int step = e.mods.isRightButtonDown() ? -1 : 1;
        setChoice(view.machine(), element->param, (count + step + start) % count);
    }
}

void RotarySwitchInput::wheel(PointerTarget& view, Hit hit, const juce::MouseEvent&, float deltaY) const
{
    if (hit.index < 0)
        return;
    const auto param = panelParamAt(hit.index);
    setChoice(view.machine(), param, choiceIndex(view.machine(), param) + (deltaY > 0.0f ? 1 : -1));
}

} // namespace vo808
