#pragma once

// A warning of the program that runs the host editor about itself rather than its
// machine (the standalone program's "no audio output"): one line that every Bar
// shows in its notice place, in the warning colour, for as long as it stands. The
// plug-in sets none. Process-wide; message thread only.

#include <juce_core/juce_core.h>

namespace karvo {

struct ProgramWarning
{
    juce::String text;  // empty while there is none
    int generation = 0; // changes with every change of the text, for whoever shows it to watch
};

ProgramWarning programWarning();

// Sets the warning (empty takes it away); the Bars on screen show it within half
// a second.
void setProgramWarning(const juce::String& text);

} // namespace karvo
