/*
 * Keeps one child editor in step with the machine that the host runs. The constructor and the
 * host's change messages both end in showCurrentMachine, which compares the machine pointer and
 * the artwork generation with those last shown, then drops, makes and sizes the child. Size flows
 * both ways: resized stretches the child over the frame, and a child that changes its own size
 * sets the frame's, while insideResized stops the two from answering each other.
 */
#include "host/MachineEditorFrame.h"

namespace karvo
{

namespace
{

// The size of the frame while no machine runs.
constexpr int emptyWidth = 860;
constexpr int emptyHeight = 520;

} // namespace

MachineEditorFrame::MachineEditorFrame(KarvoProcessor& processor) : juce::AudioProcessorEditor(processor), host(processor)
{
    setConstrainer(&constrainer);
    host.addChangeListener(this);
    showCurrentMachine();
}

MachineEditorFrame::~MachineEditorFrame()
{
    // The listener goes first, so no change message can start a rebuild during teardown. The child
    // is dropped by hand because the unique_ptr alone would delete it without editorBeingDeleted
    // reaching its machine.
    host.removeChangeListener(this);
    dropMachineEditor();
}

void MachineEditorFrame::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black);
}

void MachineEditorFrame::resized()
{
    // The old value is put back instead of false, so a nested call leaves the flag set for the
    // outer one.
    const bool wasInside = insideResized;
    insideResized = true;
    if (shownEditor != nullptr)
        shownEditor->setBounds(getLocalBounds());
    insideResized = wasInside;
}

void MachineEditorFrame::changeListenerCallback(juce::ChangeBroadcaster*)
{
    showCurrentMachine();
}

void MachineEditorFrame::componentMovedOrResized(juce::Component& component, bool, bool wasResized)
{
    // A machine editor that resizes itself (through its own corner) carries the frame along.
    if (wasResized && !insideResized && &component == shownEditor.get())
        setSize(component.getWidth(), component.getHeight());
}

void MachineEditorFrame::makeMachineEditor()
{
    auto* machine = host.machine.get();
    // JUCE 7 hands out the machine's active editor again when it has one; another
    // frame owns that one, so this frame shows the generic editor instead.
    juce::AudioProcessorEditor* own = machine->getActiveEditor() == nullptr ? machine->createEditorIfNeeded() : nullptr;
    if (own != nullptr)
        shownEditor.reset(own);
    else
        shownEditor = std::make_unique<juce::GenericAudioProcessorEditor>(*machine);
    shownEditor->addComponentListener(this);
    addAndMakeVisible(*shownEditor, 0);
}

void MachineEditorFrame::dropMachineEditor()
{
    if (shownEditor == nullptr)
        return;
    shownEditor->removeComponentListener(this);
    // The machine told is the one the editor was made for, so showCurrentMachine must drop the
    // child before it changes shownMachine.
    if (shownMachine != nullptr)
        shownMachine->editorBeingDeleted(shownEditor.get());
    shownEditor.reset();
}

void MachineEditorFrame::showCurrentMachine()
{
    auto* machine = host.machine.get();
    if (machine != nullptr && machine == shownMachine)
    {
        // The same machine: only new artwork makes its editor again.
        if (host.artworkGeneration == shownArtworkGeneration)
            return;
        shownArtworkGeneration = host.artworkGeneration;
        dropMachineEditor();
        makeMachineEditor();
        // The frame's size has not changed, so nothing else would lay out the new child.
        resized();
        return;
    }

    dropMachineEditor();
    shownMachine = machine;
    if (machine == nullptr)
    {
        setResizable(false, false);
        constrainer.setSizeLimits(emptyWidth, emptyHeight, emptyWidth, emptyHeight);
        setSize(emptyWidth, emptyHeight);
        return;
    }

    shownArtworkGeneration = host.artworkGeneration;
    makeMachineEditor();
    if (auto* limits = shownEditor->getConstrainer())
        constrainer.setSizeLimits(limits->getMinimumWidth(), limits->getMinimumHeight(), limits->getMaximumWidth(),
                                  limits->getMaximumHeight());
    setResizable(shownEditor->isResizable(), false);
    setSize(shownEditor->getWidth(), shownEditor->getHeight());
    // setSize does nothing when the size stays the same: a 600 by 400 editor that follows another
    // of 600 by 400 gets its bounds from this call.
    resized();
}

void MachineEditorFrame::Constrainer::checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                                                  const juce::Rectangle<int>& limits, bool top, bool left, bool bottom,
                                                  bool right)
{
    if (owner.shownEditor != nullptr)
        if (auto* machineConstrainer = owner.shownEditor->getConstrainer())
        {
            // The copied limits are four numbers; asking the machine's own constrainer also keeps
            // its aspect ratio and its overrides.
            machineConstrainer->checkBounds(bounds, previous, limits, top, left, bottom, right);
            return;
        }
    juce::ComponentBoundsConstrainer::checkBounds(bounds, previous, limits, top, left, bottom, right);
}

} // namespace karvo
