// The status bar's buttons: SYNC, ?, REAR and SERVICE, each working on its press.
#include "view/editor/PointerInput.h"
#include "view/panel/ParamValue.h"

namespace vo808 {

Hit SyncButtonInput::press(PointerTarget& view, Hit hit, const juce::MouseEvent&) const
{
    // Anything above 0.5 counts as on and goes to 0; 0.5 itself goes to 1.
    setParamValue(view.machine(), "sync", paramValue(view.machine(), "sync") > 0.5f ? 0.0f : 1.0f);
    return hit;
}

Hit HelpButtonInput::press(PointerTarget& view, Hit hit, const juce::MouseEvent&) const
{
    view.showHelp(!view.helpShown());
    return hit;
}

Hit RearButtonInput::press(PointerTarget& view, Hit, const juce::MouseEvent&) const
{
    const bool rear = !view.rearShown();
    // paint tests the SERVICE flag first, so the rear panel would stay hidden if SERVICE were left
    // on.
    if (view.serviceShown())
        view.showService(false);
    view.showRear(rear);
    return {};
}

Hit ServiceButtonInput::press(PointerTarget& view, Hit, const juce::MouseEvent&) const
{
    // REAR is cleared first, so leaving SERVICE ends at the front panel.
    view.showRear(false);
    view.showService(!view.serviceShown());
    return {};
}

} // namespace vo808
