#pragma once

// The host processor's editor until the host editor's shell stands: it shows the
// running machine's own editor (JUCE's generic parameter editor when the machine
// makes none), takes that editor's size and limits, follows its resizing, and makes
// it again when the host installs another machine or hands the machine new artwork.

#include "host/KarvoProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace karvo
{

class MachineEditorFrame : public juce::AudioProcessorEditor,
                           private juce::ChangeListener,
                           private juce::ComponentListener
{
public:
    explicit MachineEditorFrame(KarvoProcessor& processor);
    ~MachineEditorFrame() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // The machine's editor shown now, or null without a machine.
    juce::AudioProcessorEditor* machineEditor() const { return shownEditor.get(); }

private:
    // Sizes asked of the frame go to the machine editor's constrainer.
    struct Constrainer : juce::ComponentBoundsConstrainer
    {
        explicit Constrainer(MachineEditorFrame& frame) : owner(frame) {}
        void checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                         const juce::Rectangle<int>& limits, bool top, bool left, bool bottom, bool right) override;
        MachineEditorFrame& owner;
    };

    void changeListenerCallback(juce::ChangeBroadcaster*) override;
    void componentMovedOrResized(juce::Component& component, bool wasMoved, bool wasResized) override;

    // Rebuilds for the running machine and its artwork; nothing when both are the ones shown.
    void showCurrentMachine();
    void makeMachineEditor();
    void dropMachineEditor();

    KarvoProcessor& host;
    Constrainer constrainer { *this };
    std::unique_ptr<juce::AudioProcessorEditor> shownEditor;
    juce::AudioProcessor* shownMachine = nullptr;
    int shownArtworkGeneration = -1;
    bool insideResized = false;

    JUCE_DECLARE_NON_COPYABLE(MachineEditorFrame)
};

} // namespace karvo
