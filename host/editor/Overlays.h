#pragma once

// The two overlays that can cover the host editor: the ROM prompt, shown while
// the running machine lacks an optional ROM, and the what's-new notice of a
// newer release. Each covers the whole editor until its own flow dismisses it.

#include <juce_gui_basics/juce_gui_basics.h>

namespace karvo
{

class RomPrompt : public juce::Component
{
};

class WhatsNew : public juce::Component
{
};

} // namespace karvo
