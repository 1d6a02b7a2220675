#pragma once

// The standalone program's watch over X events that Xlib has read but left in its
// own queue: without it a close request can wait there unseen while the program
// idles, its window still shown.

namespace kestrum {

// Dispatches the X events that Xlib has read into its queue but JUCE has not
// seen yet (see QueuedXEvents.cpp). Message thread only; does nothing without a
// display.
void dispatchQueuedXEvents();

} // namespace kestrum
