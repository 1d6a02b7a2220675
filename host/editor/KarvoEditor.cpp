#include "host/editor/KarvoEditor.h"

#include "host/KarvoProcessor.h"
#include "host/Settings.h"
#include "host/editor/Bar.h"
#include "host/editor/MachinePicker.h"
#include "host/editor/Palette.h"

#include <algorithm>

namespace karvo {

// The host processor's editor is this shell, a layer above the processor.
juce::AudioProcessorEditor* KarvoProcessor::createEditor()
{
    return new KarvoEditor(*this);
}

KarvoEditor::KarvoEditor(KarvoProcessor& processorToEdit)
    : juce::AudioProcessorEditor(processorToEdit), processor(processorToEdit)
{
    setConstrainer(&constrainer);
    processor.addChangeListener(this);
    showCurrentMachine();
}

KarvoEditor::~KarvoEditor()
{
    processor.removeChangeListener(this);
    dropMachineEditor();
    whatsNew.reset();
    romPrompt.reset();
    bar.reset();
    picker.reset();
}

std::function<void(const juce::String&)> KarvoEditor::messageHandler()
{
    const juce::Component::SafePointer<KarvoEditor> self(this);
    return [self](const juce::String& text) {
        if (auto* editor = self.getComponent())
            editor->postNotice(text);
    };
}

bool KarvoEditor::makeMachineEditor()
{
    auto* machine = processor.machine.get();
    // JUCE 7 hands out the machine's active editor again when it has one; another
    // shell owns that one, so this shell shows the generic editor instead.
    juce::AudioProcessorEditor* own = machine->getActiveEditor() == nullptr ? machine->createEditorIfNeeded() : nullptr;
    if (own != nullptr)
        machineEditor.reset(own);
    else
        machineEditor = std::make_unique<juce::GenericAudioProcessorEditor>(*machine);
    // The keyboard's default place inside the shell, after an open overlay.
    machineEditor->setExplicitFocusOrder(machineEditorFocusOrder);
    // The window's corner is the shell's, above the overlays, so that the window
    // can be resized while the ROM prompt covers it: the machine editor's own
    // corner would lie under them.
    const bool corner = machineEditor->resizableCorner != nullptr;
    machineEditor->setResizable(machineEditor->isResizable(), false);
    return corner;
}

void KarvoEditor::focusWhereTheKeysBelong()
{
    auto* peer = getPeer();
    if (peer == nullptr || !peer->isFocused() || !isShowing())
        return;
    juce::Component* place = romPrompt != nullptr  ? static_cast<juce::Component*>(romPrompt.get())
                             : whatsNew != nullptr ? static_cast<juce::Component*>(whatsNew.get())
                                                   : static_cast<juce::Component*>(machineEditor.get());
    if (place != nullptr)
        place->grabKeyboardFocus();
}

void KarvoEditor::dropMachineEditor()
{
    if (machineEditor == nullptr)
        return;
    machineEditor->removeComponentListener(this);
    if (shownMachine != nullptr)
        shownMachine->editorBeingDeleted(machineEditor.get());
    machineEditor.reset();
}

void KarvoEditor::showCurrentMachine()
{
    auto* machine = processor.machine.get();
    if (machine != nullptr && machine == shownMachine)
    {
        // The same machine: only new artwork makes its editor again, behind
        // whatever covers it and at the same size.
        if (processor.artworkGeneration == shownArtworkGeneration)
            return;
        shownArtworkGeneration = processor.artworkGeneration;
        dropMachineEditor();
        makeMachineEditor();
        addAndMakeVisible(*machineEditor, 0);
        machineEditor->addComponentListener(this);
        resized();
        focusWhereTheKeysBelong();
        return;
    }

    dropMachineEditor();
    whatsNew.reset();
    romPrompt.reset();
    bar.reset();
    picker.reset();
    shownMachine = machine;

    if (machine == nullptr)
    {
        const juce::Component::SafePointer<KarvoEditor> self(this);
        picker = std::make_unique<Picker>(processor, [self] {
            juce::MessageManager::callAsync([self] {
                if (auto* editor = self.getComponent())
                    editor->retry();
            });
        });
        addAndMakeVisible(*picker);
        setResizable(false, false);
        constrainer.setSizeLimits(pickerWidth, pickerHeight, pickerWidth, pickerHeight);
        setBounds(getX(), getY(), pickerWidth, pickerHeight);
        resized();
        return;
    }

    shownArtworkGeneration = processor.artworkGeneration;
    const bool cornerWanted = makeMachineEditor();
    // The window takes the size the machine's editor chose for itself, before
    // any layout of the shell touches it.
    const juce::Point<int> editorSize(machineEditor->getWidth(), machineEditor->getHeight());

    const auto remaining = noticeUntil - updates::wallClockNow();
    const juce::String barNotice = remaining >= 1 ? notice : juce::String();
    const juce::Component::SafePointer<KarvoEditor> self(this);
    bar = std::make_unique<Bar>(processor, barNotice,
                                static_cast<int>(std::clamp<juce::int64>(remaining, 0, noticeLifetimeMs)),
                                messageHandler(), [self] {
                                    if (auto* editor = self.getComponent())
                                        editor->showWhatsNew();
                                });
    addAndMakeVisible(*bar);
    addAndMakeVisible(*machineEditor);
    machineEditor->addComponentListener(this);

    showRomPrompt();

    if (auto* limits = machineEditor->getConstrainer())
        constrainer.setSizeLimits(limits->getMinimumWidth(), limits->getMinimumHeight() + barHeight,
                                  limits->getMaximumWidth(), limits->getMaximumHeight() + barHeight);
    setResizable(machineEditor->isResizable(), cornerWanted);
    setBounds(getX(), getY(), editorSize.x, editorSize.y + barHeight);
    resized();

    if (updates::shouldPopUp(updates::pendingRelease()))
        showWhatsNew();
    focusWhereTheKeysBelong();
}

void KarvoEditor::retry()
{
    // The pending machine, when its ROMs are found now, gets its held state whole;
    // otherwise the picker is built again on a fresh scan.
    if (!processor.retryPendingMachine())
        showCurrentMachine();
}

void KarvoEditor::paint(juce::Graphics& g)
{
    g.fillAll(palette::background);
}

void KarvoEditor::changeListenerCallback(juce::ChangeBroadcaster*)
{
    showCurrentMachine();
}

void KarvoEditor::componentMovedOrResized(juce::Component& component, bool, bool wasResized)
{
    // A machine editor that resizes itself (through its own corner) carries the window along.
    if (wasResized && !insideResized && &component == machineEditor.get())
        setBounds(getX(), getY(), component.getWidth(), component.getHeight() + barHeight);
}

void KarvoEditor::Constrainer::checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                                           const juce::Rectangle<int>& limits, bool isStretchingTop,
                                           bool isStretchingLeft, bool isStretchingBottom, bool isStretchingRight)
{
    auto* machineConstrainer = owner.machineEditor != nullptr ? owner.machineEditor->getConstrainer() : nullptr;
    if (machineConstrainer == nullptr)
    {
        juce::ComponentBoundsConstrainer::checkBounds(bounds, previous, limits, isStretchingTop, isStretchingLeft,
                                                      isStretchingBottom, isStretchingRight);
        return;
    }
    const auto underBar = [](const juce::Rectangle<int>& r) {
        return juce::Rectangle<int>(r.getX(), r.getY() + barHeight, r.getWidth(),
                                    std::max(r.getHeight() - barHeight, 0));
    };
    auto area = underBar(bounds);
    const auto before = underBar(previous);
    const auto within = limits.getWidth() <= 0 || limits.getHeight() <= 0 ? limits : underBar(limits);
    machineConstrainer->checkBounds(area, before, within, isStretchingTop, isStretchingLeft, isStretchingBottom,
                                    isStretchingRight);
    bounds = {area.getX(), area.getY() - barHeight, area.getWidth(), std::max(area.getHeight() + barHeight, 0)};
}

void KarvoEditor::showWhatsNew()
{
    auto release = updates::pendingRelease();
    if (release.version.isEmpty() || romPrompt != nullptr || whatsNew != nullptr)
        return;

    const juce::Component::SafePointer<KarvoEditor> self(this);
    auto overlay = std::make_unique<WhatsNew>(release, [self] { dismissOverlay(self, Overlay::WhatsNew); });

    const auto record = release.version + " " + juce::String(updates::wallClockNow());
    changeSettings([&record](juce::PropertiesFile& settings) { settings.setValue(updates::poppedUpKey, record); });

    whatsNew = std::move(overlay);
    whatsNew->setExplicitFocusOrder(overlayFocusOrder);
    addAndMakeVisible(*whatsNew);
    resized();
}

void KarvoEditor::showRomPrompt()
{
    romPrompt.reset();
    const auto* info = processor.machineInfo;
    if (processor.machine == nullptr || info == nullptr || processor.missingRoms.empty() || romPromptAnswered(*info))
        return;

    const juce::Component::SafePointer<KarvoEditor> self(this);
    romPrompt =
        std::make_unique<RomPrompt>(processor, messageHandler(), [self] { dismissOverlay(self, Overlay::RomPrompt); });
    romPrompt->setExplicitFocusOrder(overlayFocusOrder);
    addAndMakeVisible(*romPrompt);
    resized();
    focusWhereTheKeysBelong();
}

void KarvoEditor::postNotice(const juce::String& text)
{
    notice = text;
    noticeUntil = updates::wallClockNow() + noticeLifetimeMs;
}

void KarvoEditor::resized()
{
    const juce::ScopedValueSetter<bool> inside(insideResized, true);
    const int w = getWidth();
    const int h = getHeight();
    if (picker != nullptr)
        picker->setBounds(0, 0, w, h);
    const int top = bar != nullptr ? std::min(barHeight, h) : 0;
    if (bar != nullptr)
        bar->setBounds(0, 0, w, top);
    if (machineEditor != nullptr)
        machineEditor->setBounds(0, top, w, h - top);
    for (auto* overlay :
         {static_cast<juce::Component*>(romPrompt.get()), static_cast<juce::Component*>(whatsNew.get())})
        if (overlay != nullptr)
            overlay->setBounds(getLocalBounds());
    holdMachineConstraints();
}

void KarvoEditor::holdMachineConstraints()
{
    // JUCE 7's VST3 wrapper answers a host's size request from the constrainer's
    // limits and fixed aspect ratio alone, without asking checkBounds, and then
    // gives the shell the size it answered. The panel's aspect holds for the
    // area under the Bar, which no single ratio of the whole window expresses:
    // a size the machine editor's constrainer would not have given is answered
    // once the request is done, by asking the host for the size it would have.
    // A size below the smallest the shell takes, both ways, is no request: it is an
    // embedding host's window before its first layout (Ardour's socket gives the
    // plug-in's window 1 x 1 px at first). Answering it would have the host shrink
    // its window to that smallest size for good; the host's own size comes next.
    if (bar == nullptr || machineEditor == nullptr || machineEditor->getConstrainer() == nullptr || !isResizable()
        || getWidth() <= 0 || getHeight() <= 0
        || (getWidth() < constrainer.getMinimumWidth() && getHeight() < constrainer.getMinimumHeight()))
        return;
    auto wanted = getBounds();
    constrainer.checkBounds(wanted, getBounds(), {}, false, false, true, true);
    if (wanted.getWidth() == getWidth() && wanted.getHeight() == getHeight())
        return;
    const juce::Component::SafePointer<KarvoEditor> self(this);
    juce::MessageManager::callAsync([self, w = wanted.getWidth(), h = wanted.getHeight()] {
        if (auto* editor = self.getComponent())
            if (editor->getWidth() != w || editor->getHeight() != h)
                editor->setSize(w, h);
    });
}

void dismissOverlay(juce::Component::SafePointer<KarvoEditor> editor, Overlay which)
{
    juce::MessageManager::callAsync([editor, which] {
        if (auto* target = editor.getComponent())
        {
            if (which == Overlay::RomPrompt)
                target->romPrompt.reset();
            else
                target->whatsNew.reset();
            target->focusWhereTheKeysBelong();
        }
    });
}

} // namespace karvo
