#pragma once

namespace kestrum {

// Dispatches the X events that Xlib has read into its queue but JUCE has not
// seen yet (see QueuedXEvents.cpp). Message thread only; does nothing without a
// display.
void dispatchQueuedXEvents();

} // namespace kestrum
