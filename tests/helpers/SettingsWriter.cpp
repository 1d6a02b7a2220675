// A second program writing the machine host's settings file, for the test of the
// lock between processes: settings_writer PREFIX COUNT stores
// "romPromptAnswered." PREFIX 0 .. COUNT-1, one read-modify-write each.
#include "host/Settings.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

int main(int argc, char* argv[])
{
    if (argc != 3)
        return 2;
    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::String prefix(argv[1]);
    const int count = std::atoi(argv[2]);
    for (int i = 0; i < count; ++i)
    {
        karvo::MachineInfo machine;
        machine.id = prefix + juce::String(i);
        karvo::setRomPromptAnswered(machine, true);
    }
    return 0;
}
