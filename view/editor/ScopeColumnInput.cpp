// The SERVICE view's scope column: the serial-number rows and the EARLY / LATE
// choice (each applied only when it changes the unit), the TRIMMERS rows' SET UP
// buttons and the scope caption's fields, each working on its press.
#include "view/editor/PointerInput.h"
#include "view/panel/ViewGeometry.h"

namespace vo808 {

namespace {

// The last serial row selects the late board's serial number.
constexpr int lateBoardSerial = 103852;
constexpr int highestSerial = 999999;

} // namespace

Hit SerialRowInput::press(PointerTarget& view, Hit hit, const juce::MouseEvent&) const
{
    const auto steps = serialSteps();
    const int rows = static_cast<int>(steps.size());
    const int index = hit.index;
    if (index < 0 || index >= rows)
        return {};
    const bool last = index == rows - 1;
    const int lowest = steps[static_cast<size_t>(index)];
    const int highest = last ? highestSerial : steps[static_cast<size_t>(index + 1)] - 1;
    const UnitSnapshot unit = view.machine().copyUnit();
    if (unit.serial < lowest || unit.serial > highest)
        view.machine().changeUnit(last ? lateBoardSerial : juce::jmax(1, lowest), unit.portion, true);
    return {};
}

Hit PortionChoiceInput::press(PointerTarget& view, Hit hit, const juce::MouseEvent&) const
{
    // Index 1 is LATE, the changed portion; a click on the current one does nothing.
    const UnitSnapshot unit = view.machine().copyUnit();
    view.machine().changeUnit(unit.serial, hit.index == 1, true);
    return {};
}

Hit SetUpButtonInput::press(PointerTarget& view, Hit hit, const juce::MouseEvent&) const
{
    view.applySetUp(hit.index);
    return {};
}

Hit ScopeFieldInput::press(PointerTarget& view, Hit hit, const juce::MouseEvent&) const
{
    view.openScopeMenu(hit.index);
    return {};
}

} // namespace vo808
