#include "apps/AudioOutput.h"

#include "host/editor/Palette.h"
#include "host/editor/ProgramWarning.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kestrum {

namespace {

const juce::String whereToSetUp{"Options > Audio/MIDI Settings..."};

// The error JUCE gave for the set-up it could not open at start, while that
// set-up stands and nothing is open: the reason no output is open.
struct OpenFailure
{
    juce::String error;
    juce::AudioDeviceManager::AudioDeviceSetup setup;
};

OpenFailure& startFailure()
{
    static OpenFailure failure;
    return failure;
}

// The output the device manager has open, as the user reads it ("the JACK
// output "system""), or empty when none is: no device, a device that closed
// itself (JACK's, when its server ends) or a device opened without an output.
juce::String openOutputOf(juce::AudioDeviceManager& manager)
{
    auto* device = manager.getCurrentAudioDevice();
    const auto setup = manager.getAudioDeviceSetup();
    if (device == nullptr || !device->isOpen() || !device->isPlaying() || setup.outputDeviceName.isEmpty())
        return {};
    return "the " + device->getTypeName() + " output \"" + setup.outputDeviceName + "\"";
}

bool anyOutputListed(juce::AudioDeviceManager& manager)
{
    for (auto* type : manager.getAvailableDeviceTypes())
        if (!type->getDeviceNames(false).isEmpty())
            return true;
    return false;
}

// JUCE's error, which may run over several lines, on one.
juce::String oneLine(const juce::String& text)
{
    auto line = text.replaceCharacters("\r\n\t", "   ").trim();
    while (line.contains("  "))
        line = line.replace("  ", " ");
    return line;
}

// Why no output is open: in full for standard error and the settings window,
// and briefly for the Bar.
struct NoOutput
{
    juce::String reason;
    juce::String brief;
};

NoOutput whyNoOutput(juce::AudioDeviceManager& manager)
{
    auto* device = manager.getCurrentAudioDevice();
    const auto setup = manager.getAudioDeviceSetup();
    const auto type = device != nullptr ? device->getTypeName() : manager.getCurrentAudioDeviceType();
    const auto output = "the " + (type.isNotEmpty() ? type + " " : juce::String()) + "output";
    const auto& failure = startFailure();
    if (device == nullptr && failure.error.isNotEmpty() && failure.setup == setup)
        return {output + " could not be opened (" + oneLine(failure.error) + ")", output + " could not be opened"};
    if (device != nullptr && setup.outputDeviceName.isNotEmpty())
        return {output + " \"" + setup.outputDeviceName + "\" stopped", output + " stopped"};
    if (!anyOutputListed(manager))
    {
        // What each audio system lacks: ALSA lists the sound cards, JACK the
        // clients of a server that runs.
        juce::StringArray reasons, briefs;
        for (auto* listed : manager.getAvailableDeviceTypes())
        {
            const auto name = listed->getTypeName();
            if (name == "ALSA")
            {
                reasons.add("no sound card was found");
                briefs.add("no sound card");
            }
            else if (name == "JACK")
            {
                reasons.add("no JACK server is running");
                briefs.add("no JACK server");
            }
            else
            {
                reasons.add(name + " lists no output");
                briefs.add("no " + name + " output");
            }
        }
        if (reasons.isEmpty())
            return {"this build has no audio system", "no audio system"};
        return {reasons.joinIntoString(" and "), briefs.joinIntoString(", ")};
    }
    if (setup.outputDeviceName.isEmpty())
        return {"no output device is chosen", "no output device is chosen"};
    return {output + " \"" + setup.outputDeviceName + "\" is not open", output + " is not open"};
}

// The Bar's line.
juce::String barLine(const NoOutput& why)
{
    return "No audio output: " + why.brief + ". " + whereToSetUp;
}

// Says it in one line on standard error and in the Bar.
void say(const NoOutput& why)
{
    std::fprintf(stderr, "kestrum: no audio output, so nothing is heard: %s. Set one up in %s\n",
                 why.reason.toRawUTF8(), whereToSetUp.toRawUTF8());
    std::fflush(stderr);
    karvo::setProgramWarning(barLine(why));
}

// The settings window's lines above JUCE's device lists: why no output is open
// and what to do, then why no MIDI input is listed; empty when both are there.
juce::String explanation(juce::AudioDeviceManager& manager)
{
    juce::StringArray paragraphs;
    if (openOutputOf(manager).isEmpty())
        paragraphs.add("No audio output, so nothing is heard: " + whyNoOutput(manager).reason
                       + ". Connect a sound card and start kestrum again, or start a JACK server (Debian's jackd2, "
                         "or PipeWire's JACK) and open these settings again; then choose it under \"Audio device "
                         "type\" and its \"Output\".");
    if (juce::MidiInput::getAvailableDevices().isEmpty())
        paragraphs.add("No MIDI input is there: the ALSA sequencer lists none. Connect a MIDI keyboard or interface, "
                       "or load ALSA's \"Midi Through\" port (sudo modprobe snd-seq-dummy), into which aplaymidi "
                       "plays, then open these settings again.");
    return paragraphs.joinIntoString("\n\n");
}

// The content of the Audio/MIDI Settings window: JUCE's device selector (and
// its feedback-loop switch for a machine with an audio input), as JUCE's
// standalone window shows it, under the explanation while there is one.
class AudioSettingsContent : public juce::Component, private juce::ChangeListener
{
public:
    AudioSettingsContent(juce::StandalonePluginHolder& holderToUse, int maxInputs, int maxOutputs)
        : holder(holderToUse),
          selector(holderToUse.deviceManager, 0, maxInputs, 0, maxOutputs, true,
                   holderToUse.processor != nullptr && holderToUse.processor->producesMidi(), true, false)
    {
        setOpaque(true);
        muteButton.setClickingTogglesState(true);
        muteButton.getToggleStateValue().referTo(holder.shouldMuteInput);
        addAndMakeVisible(selector);
        if (holder.getProcessorHasPotentialFeedbackLoop())
        {
            addAndMakeVisible(muteButton);
            addAndMakeVisible(muteLabel);
            muteLabel.attachToComponent(&muteButton, true);
        }
        holder.deviceManager.addChangeListener(this);
        setSize(500, 550);
        updateExplanation();
    }

    ~AudioSettingsContent() override { holder.deviceManager.removeChangeListener(this); }

    void paint(juce::Graphics& g) override
    {
        g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
        if (text.isNotEmpty())
            layout.draw(g, juce::Rectangle<float>(margin, margin, static_cast<float>(getWidth()) - 2.0f * margin,
                                                  layout.getHeight()));
    }

    void resized() override
    {
        const juce::ScopedValueSetter<bool> scope(isResizing, true);
        auto r = getLocalBounds();
        r.removeFromTop(explanationHeight());
        if (holder.getProcessorHasPotentialFeedbackLoop())
        {
            const auto itemHeight = selector.getItemHeight();
            auto extra = r.removeFromTop(itemHeight);
            const auto separatorHeight = itemHeight >> 1;
            muteButton.setBounds(extra.getX() + extra.proportionOfWidth(0.35f), extra.getY() + separatorHeight,
                                 extra.proportionOfWidth(0.60f), itemHeight);
            r.removeFromTop(separatorHeight);
        }
        selector.setBounds(r);
    }

    void childBoundsChanged(juce::Component* child) override
    {
        if (!isResizing && child == &selector)
            setToRecommendedSize();
    }

private:
    static constexpr float margin = 14.0f;

    void changeListenerCallback(juce::ChangeBroadcaster*) override { updateExplanation(); }

    int explanationHeight() const
    {
        return text.isEmpty() ? 0 : static_cast<int>(std::ceil(layout.getHeight() + margin));
    }

    void setToRecommendedSize()
    {
        int extra = 0;
        if (holder.getProcessorHasPotentialFeedbackLoop())
            extra = selector.getItemHeight() + (selector.getItemHeight() >> 1);
        setSize(getWidth(), explanationHeight() + extra + selector.getHeight());
    }

    void updateExplanation()
    {
        const auto now = explanation(holder.deviceManager);
        if (now == text && getHeight() > 0)
            return;
        text = now;
        juce::AttributedString paragraphs;
        paragraphs.setWordWrap(juce::AttributedString::byWord);
        paragraphs.append(text, juce::Font(15.0f), karvo::palette::warning);
        layout.createLayout(paragraphs, static_cast<float>(getWidth()) - 2.0f * margin);
        setToRecommendedSize();
        resized();
        repaint();
    }

    juce::StandalonePluginHolder& holder;
    juce::AudioDeviceSelectorComponent selector;
    juce::Label muteLabel{"Feedback Loop:", "Feedback Loop:"};
    juce::ToggleButton muteButton{"Mute audio input"};
    juce::String text;
    juce::TextLayout layout;
    bool isResizing = false;
};

} // namespace

AudioOutputWatch::AudioOutputWatch(juce::StandalonePluginHolder& holderToWatch) : holder(holderToWatch)
{
    auto& manager = holder.deviceManager;
    openOutput = openOutputOf(manager);
    if (manager.getCurrentAudioDevice() == nullptr && anyOutputListed(manager))
    {
        // JUCE's standalone holder opened the saved set-up as it started and
        // kept no error: opened once more, the same way, it gives JUCE's reason.
        // (A device that opened and has closed itself since, as JACK's does when
        // its server ends, is said as stopped.)
        std::unique_ptr<juce::XmlElement> saved;
        if (holder.settings != nullptr)
            saved = holder.settings->getXmlValue("audioSetup");
        auto& failure = startFailure();
        failure.error =
            manager.initialise(holder.getNumInputChannels(), holder.getNumOutputChannels(), saved.get(), true);
        failure.setup = manager.getAudioDeviceSetup();
        openOutput = openOutputOf(manager);
    }
    if (openOutput.isEmpty())
        say(whyNoOutput(manager));
    manager.addChangeListener(this);
}

AudioOutputWatch::~AudioOutputWatch()
{
    holder.deviceManager.removeChangeListener(this);
    karvo::setProgramWarning({});
}

void AudioOutputWatch::changeListenerCallback(juce::ChangeBroadcaster*)
{
    auto& manager = holder.deviceManager;
    const auto now = openOutputOf(manager);
    const bool went = openOutput.isNotEmpty() && now.isEmpty();
    openOutput = now;
    if (now.isNotEmpty())
    {
        karvo::setProgramWarning({});
        return;
    }
    // While none is open the Bar follows the reason; standard error hears of an
    // output only as it goes.
    const auto why = whyNoOutput(manager);
    if (went)
        say(why);
    else
        karvo::setProgramWarning(barLine(why));
}

void showAudioSettings(juce::StandalonePluginHolder& holder)
{
    // The channels JUCE's standalone window offers: the main buses' defaults.
    int maxInputs = 0, maxOutputs = 0;
    if (holder.channelConfiguration.size() > 0)
    {
        const auto& defaultConfig = holder.channelConfiguration.getReference(0);
        maxInputs = std::max(0, static_cast<int>(defaultConfig.numIns));
        maxOutputs = std::max(0, static_cast<int>(defaultConfig.numOuts));
    }
    if (auto* bus = holder.processor->getBus(true, 0))
        maxInputs = std::max(0, bus->getDefaultLayout().size());
    if (auto* bus = holder.processor->getBus(false, 0))
        maxOutputs = std::max(0, bus->getDefaultLayout().size());

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned(new AudioSettingsContent(holder, maxInputs, maxOutputs));
    options.dialogTitle = TRANS("Audio/MIDI Settings");
    options.dialogBackgroundColour =
        options.content->getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.launchAsync();
}

} // namespace kestrum
