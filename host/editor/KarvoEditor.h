#pragma once

// The host processor's editor: the shell around the running machine's own
// editor. While a machine runs it shows the Bar across the top and the machine's
// editor under it, and the window follows the machine editor's size plus the
// Bar; while none runs it shows the machine picker at a fixed size. The ROM
// prompt and the what's-new notice can cover either; the window's resize corner,
// the shell's own, stays above them. It rebuilds on every change of machine, and
// replaces only the machine's editor when the artwork changes.

#include "host/editor/Overlays.h"
#include "host/editor/RomPrompt.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace karvo {

class KarvoProcessor;

class KarvoEditor : public juce::AudioProcessorEditor, public juce::ChangeListener, public juce::ComponentListener
{
public:
    class Picker; // what the editor shows while no machine runs (MachinePicker.h)
    class Bar;    // the strip above the machine's editor (Bar.h)

    explicit KarvoEditor(KarvoProcessor& processorToEdit);
    ~KarvoEditor() override;

    // Shows the what's-new notice for the pending release, unless there is none
    // or an overlay is already open. Every showing is recorded in the settings
    // ("updatePoppedUp.kestrum"), so the notice opens by itself at most once per
    // version within a week.
    void showWhatsNew();

    // Lays the ROM prompt over the editor when the running machine lacks an
    // optional ROM and the user has not answered for that machine; otherwise
    // shows none. Any prompt already shown is replaced. The prompt's results go
    // to `notice`; its choices remove it once their click has been handled.
    void showRomPrompt();

    // Keeps a one-line result of a ROM action as the notice for the next
    // noticeLifetimeMs milliseconds (wall clock), so that it outlives the
    // rebuild that usually follows it.
    void postNotice(const juce::String& text);

    // Rebuilds the view for the processor's state now: nothing when the same
    // machine runs with the same artwork, only the machine's editor when the
    // artwork changed, else everything.
    void showCurrentMachine();

    // Where the keyboard goes inside the editor: to an open overlay (which takes
    // no keys, so that nothing under it is played blind), else to the machine's
    // editor (for the TR-808 its panel), never to the Bar. This is where the focus
    // lands whenever the window is given it; here it is taken only while the
    // window has it already (a host's window gives it to a plug-in, or not), so
    // that a plug-in never takes the keys, the space bar among them, from its host.
    void focusWhereTheKeysBelong();

    void paint(juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void componentMovedOrResized(juce::Component& component, bool wasMoved, bool wasResized) override;

    static constexpr juce::int64 noticeLifetimeMs = 8000;
    // The order in which the keyboard's default place is looked for (JUCE's
    // explicit focus order: lower first; the Bar has none and comes last).
    static constexpr int overlayFocusOrder = 1;
    static constexpr int machineEditorFocusOrder = 2;
    static constexpr int barHeight = 32;
    static constexpr int pickerWidth = 860;
    static constexpr int pickerHeight = 520;

    // Sizes asked of the shell go to the machine editor's constrainer for the
    // area under the Bar, and come back with the Bar added.
    class Constrainer : public juce::ComponentBoundsConstrainer
    {
    public:
        explicit Constrainer(KarvoEditor& editor) : owner(editor) {}
        void checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                         const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                         bool isStretchingBottom, bool isStretchingRight) override;
        KarvoEditor& owner;
    };

    KarvoProcessor& processor;
    Constrainer constrainer{*this};
    std::unique_ptr<Picker> picker;                            // only while no machine runs
    std::unique_ptr<Bar> bar;                                  // only while a machine runs
    std::unique_ptr<juce::AudioProcessorEditor> machineEditor; // the machine's own editor, or a generic one
    std::unique_ptr<RomPrompt> romPrompt;                      // the ROM prompt overlay, or none
    std::unique_ptr<WhatsNew> whatsNew;                        // the what's-new overlay, or none
    juce::String notice;                                       // the last notice posted; empty until one is
    juce::int64 noticeUntil = 0;                               // milliseconds since 1970 until which it shows
    juce::AudioProcessor* shownMachine = nullptr; // the machine the view was built for; null for the picker
    int shownArtworkGeneration = -1;
    bool insideResized = false;

private:
    // Makes the machine's editor without a corner of its own; returns whether it
    // had one, which the shell then shows in its place.
    bool makeMachineEditor();
    // Asks, once the current event is done, for the size the machine editor's
    // constrainer gives when the shell's size is one it would not have given.
    void holdMachineConstraints();
    void dropMachineEditor();
    // The retry that the picker's Rescan posts: installs the pending machine with
    // its state when it can be created now, else rebuilds the picker.
    void retry();
    // What the parts built here hand their one-line results and requests to.
    std::function<void(const juce::String&)> messageHandler();

public:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KarvoEditor)
};

// The overlays an editor can dismiss.
enum class Overlay
{
    RomPrompt,
    WhatsNew
};

// Removes one of the editor's overlays once the current event has been handled:
// an overlay's own button or key handler asks for its removal, and the overlay
// must not be deleted while that handler is still running. The removal is
// posted to the message loop; it does nothing when the editor has been deleted
// by then, and is dropped when the message loop is gone or shutting down.
void dismissOverlay(juce::Component::SafePointer<KarvoEditor> editor, Overlay which);

} // namespace karvo
