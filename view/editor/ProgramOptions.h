#pragma once

// The standalone program's command line as a whole, checked before JUCE's
// application starts: "--help" prints what the program takes and ends it, and
// an argument the program does not know ends it with one line, before a window
// opens and leaves whoever typed it waiting for a picture that never comes. The
// snapshot options themselves are read by the editor (SnapshotMode.h).

#include <juce_core/juce_core.h>

namespace vo808 {

struct ProgramArgumentsCheck
{
    enum class Outcome
    {
        Start,  // the program starts
        Help,   // `message` goes to standard output and the program ends with status 0
        Refused // `message` goes to standard error as one line and the program ends with status 2
    };
    Outcome outcome = Outcome::Start;
    juce::String message;
    juce::StringArray notes; // with Start: lines for standard error, the program starting all the same
};

// Checks the arguments after the program's name: "--snapshot FILE", "--scale S"
// and "--run" are the program's; "--help" (or "-h") asks for the usage; any other
// option, or a word that belongs to no option, is refused. "--scale" and "--run"
// serve the snapshot alone: without "--snapshot" the program starts, with a note
// for each saying so, but a "--scale" that is no number is refused with or
// without it, as the snapshot mode refuses it. A first argument that
// begins with "--juce-" is JUCE's own (it starts the program as a helper process
// of itself with one) and is left to JUCE unchecked.
ProgramArgumentsCheck checkProgramArguments(const juce::StringArray& arguments);

// What "--help" prints: the options, the exit statuses and the environment
// switches.
juce::String programUsage();

} // namespace vo808
