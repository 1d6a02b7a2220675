#pragma once

// What the standalone program says about its audio output. Without an output
// open (no sound card and no JACK server, a device that cannot be opened, none
// chosen, or an output that stops while the program runs) nothing is heard, and
// JUCE's window says nothing of it. The program says it in one line on standard
// error as it starts and whenever an open output goes, and the Bar shows it
// (karvo::setProgramWarning) for as long as no output is open. Its Audio/MIDI
// Settings window says, above JUCE's device lists, why no output is open and why
// no MIDI input is listed. All of it is what JUCE's device manager reports: the
// audio systems' device lists, the current device and the error of opening it.

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace juce {
class StandalonePluginHolder;
}

namespace kestrum {

class AudioOutputWatch : private juce::ChangeListener
{
public:
    // Looks at what the holder opened as it started (when an output was listed
    // but none opened, it opens the saved set-up once more for JUCE's reason),
    // says so when no output is open, and then follows the device manager.
    explicit AudioOutputWatch(juce::StandalonePluginHolder& holder);

    // Stops following and takes the Bar's warning away.
    ~AudioOutputWatch() override;

    AudioOutputWatch(const AudioOutputWatch&) = delete;
    AudioOutputWatch& operator=(const AudioOutputWatch&) = delete;

private:
    void changeListenerCallback(juce::ChangeBroadcaster*) override;

    juce::StandalonePluginHolder& holder;
    juce::String openOutput; // the output open when last looked, as "the JACK output "system""; empty for none
};

// Opens the Audio/MIDI Settings window as JUCE's standalone window does, with the
// explanation above JUCE's device lists.
void showAudioSettings(juce::StandalonePluginHolder& holder);

} // namespace kestrum
