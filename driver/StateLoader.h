#pragma once

// How a machine tells the machine host that it refused a state, so that the host
// can say so rather than go on as if the state had loaded.

#include <juce_core/juce_core.h>

namespace karvo {

// The interface of machines that say whether they took a state. JUCE's
// setStateInformation returns nothing, so a machine that refuses a damaged or
// foreign state would look to its caller as if it had loaded it. The machine
// host finds this interface on its machine by a dynamic cast; a machine without
// it is taken to accept every state it is given.
class StateLoader
{
public:
    virtual ~StateLoader() = default;

    // Loads the state as setStateInformation does. Returns empty when it was
    // loaded, else why it was refused, as a clause that names the machine (for
    // instance "the Roland TR-808's part of the state is damaged"); a refused
    // state changes nothing.
    virtual juce::String loadState(const void* data, int size) = 0;

    // What the state last taken held that could not be used as it stood and was
    // loaded otherwise, as a clause that names the machine (for instance a knob
    // whose saved value is no finite number, loaded at its default); empty when
    // everything was used as saved. Read after loadState has taken a state.
    virtual juce::String loadNote() const { return {}; }
};

} // namespace karvo
