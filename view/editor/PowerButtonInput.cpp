// The POWER button: a press turns the machine on or off.
#include "view/editor/PointerInput.h"

namespace vo808 {

Hit PowerButtonInput::press(PointerTarget& view, Hit hit, const juce::MouseEvent&) const
{
    view.machine().setPower(!view.machine().powerOn());
    return hit;
}

} // namespace vo808
