// JUCE reads X events when the X connection's socket turns readable. Xlib also
// reads them off the socket whenever it waits for something else (JUCE's painting
// looks for its shared-memory completion events so), and keeps what it read in
// its own queue: those events then wait, the socket quiet, until some later event
// wakes the loop. A close request can sit there for good, with the window shown
// and the program idle. This hands such waiting events to JUCE's own reader.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include "apps/QueuedXEvents.h"

namespace kestrum {

void dispatchQueuedXEvents()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return;

    int queued = 0;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        queued = juce::X11Symbols::getInstance()->xEventsQueued(display, QueuedAlready);
    }
    if (queued > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(
            juce::X11Symbols::getInstance()->xConnectionNumber(display));
}

} // namespace kestrum
