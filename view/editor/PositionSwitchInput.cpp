// A slide or lever switch: a press takes the position nearest the pointer.
#include "view/editor/PointerInput.h"
#include "view/panel/PanelModel.h"
#include "view/panel/ParamValue.h"

#include <cmath>
#include <limits>

namespace vo808 {

namespace {

// The slide or lever position nearest the point (mm) along the switch's axis; 0 for a
// switch without positions.
int nearestPosition(const PanelElement& element, juce::Point<float> mm)
{
    const bool lever = element.type == "lever_switch";
    const bool alongX = lever || element.json["orientation"].toString() == "horizontal";
    const float pointer = alongX ? mm.x : mm.y;
    const float centre = alongX ? element.centre.x : element.centre.y;
    const auto* positions = element.json["positions"].getArray();
    if (positions == nullptr)
        return 0;
    int nearest = 0;
    float nearestDistance = std::numeric_limits<float>::max();
    for (int i = 0; i < positions->size(); ++i)
    {
        const float at = centre + jsonNumber((*positions)[i][lever ? "dx" : "offset"], 0.0f);
        const float distance = std::abs(pointer - at);
        if (distance < nearestDistance)
        {
            nearest = i;
            nearestDistance = distance;
        }
    }
    return nearest;
}

} // namespace

Hit PositionSwitchInput::press(PointerTarget& view, Hit hit, const juce::MouseEvent& e) const
{
    if (const auto* element = panelElementAt(hit.index))
    {
        const int position = nearestPosition(*element, view.toPanel(e.position));
        if (element->type == "lever_switch" || element->param == "prescale")
            setChoice(view.machine(), element->param, position);
        else
            // Two-position switches on a plain parameter: position 0 (LC, the upper
            // one) sets it.
            setParamValue(view.machine(), element->param, position == 0 ? 1.0f : 0.0f);
    }
    return hit;
}

} // namespace vo808
