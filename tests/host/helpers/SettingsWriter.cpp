// A second program writing the machine host's settings file, for the test of the
// lock between processes: settings_writer HOW PREFIX COUNT makes COUNT
// read-modify-writes, one key each. HOW "romPrompt" stores
// "romPromptAnswered." PREFIX 0 .. COUNT-1 through setRomPromptAnswered; HOW
// "change" stores PREFIX 0 .. COUNT-1 (the value its number) through
// changeSettings, as the release checker, the about box and the what's-new
// notice do; HOW "program" stores them in the standalone program's own settings
// file, opened as the program opens it (and saved as it is closed). HOW "repeat"
// stores 0 .. COUNT-1 in turn under the one key PREFIX through changeSettings,
// and prints the last value whose change was not reported as not saved (-1 when
// none was saved) and how many changes were reported as not saved.
#include "host/Settings.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    if (argc != 4)
        return 2;
    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::String how(argv[1]);
    const juce::String prefix(argv[2]);
    const int count = std::atoi(argv[3]);
    if (how != "romPrompt" && how != "change" && how != "program" && how != "repeat")
        return 2;
    if (how == "repeat")
    {
        int lastSaved = -1;
        int notSaved = 0;
        for (int i = 0; i < count; ++i)
        {
            karvo::changeSettings([&](juce::PropertiesFile& settings) { settings.setValue(prefix, i); });
            if (karvo::lastSettingsWriteFailure().reason.isEmpty())
                lastSaved = i;
            else
                ++notSaved;
        }
        std::printf("%d %d\n", lastSaved, notSaved);
        return 0;
    }
    for (int i = 0; i < count; ++i)
    {
        if (how == "program")
        {
            const auto settings = karvo::openCheckedSettings(karvo::programSettingsOptions("kestrum"));
            settings->setValue(prefix + juce::String(i), i);
            continue;
        }
        if (how == "change")
        {
            karvo::changeSettings(
                [&](juce::PropertiesFile& settings) { settings.setValue(prefix + juce::String(i), i); });
            continue;
        }
        karvo::MachineInfo machine;
        machine.id = prefix + juce::String(i);
        karvo::setRomPromptAnswered(machine, true);
    }
    return 0;
}
