// The POWER button: a press turns the machine on or off.
#include "view/editor/HardwareView.h"
#include "view/editor/PointerInput.h"

namespace vo808 {

Hit PowerButtonInput::press(HardwareView& view, Hit hit, const juce::MouseEvent&) const
{
    toggleFlag(view.processor.power);
    return hit;
}

} // namespace vo808
