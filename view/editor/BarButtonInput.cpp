// The status bar's buttons: SYNC, ?, REAR and SERVICE, each working on its press.
#include "view/editor/HardwareView.h"
#include "view/editor/PointerInput.h"
#include "view/panel/ParamValue.h"

namespace vo808 {

Hit SyncButtonInput::press(HardwareView& view, Hit hit, const juce::MouseEvent&) const
{
    setParamValue(view.processor, "sync", paramValue(view.processor, "sync") > 0.5f ? 0.0f : 1.0f);
    return hit;
}

Hit HelpButtonInput::press(HardwareView& view, Hit hit, const juce::MouseEvent&) const
{
    view.showHelp = !view.showHelp;
    return hit;
}

Hit RearButtonInput::press(HardwareView& view, Hit, const juce::MouseEvent&) const
{
    const bool rear = !view.showRear;
    if (view.showService)
        view.setServiceMode(false);
    view.showRear = rear;
    return {};
}

Hit ServiceButtonInput::press(HardwareView& view, Hit, const juce::MouseEvent&) const
{
    view.showRear = false;
    view.setServiceMode(!view.showService);
    return {};
}

} // namespace vo808
