// An output jack of the REAR view: a press plugs or pulls the cable of a MULTI OUT
// jack.
#include "view/editor/PointerInput.h"

namespace vo808 {

Hit JackInput::press(PointerTarget& view, Hit hit, const juce::MouseEvent&) const
{
    // The MULTI OUT jacks BD .. CH take a cable; the master jacks have none.
    if (hit.index >= 0 && hit.index < VO808Processor::voiceCount)
        view.machine().plugCable(hit.index, !view.machine().cablePlugged(hit.index));
    return {};
}

} // namespace vo808
