#pragma once

// The host processor's editor: the window around the running machine's own
// editor, with the overlays that can cover it.

#include "host/editor/Overlays.h"
#include "host/editor/RomPrompt.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace karvo
{

class KarvoProcessor;

class KarvoEditor : public juce::AudioProcessorEditor
{
public:
    class Picker; // what the editor shows while no machine runs (MachinePicker.h)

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

    void resized() override;

    static constexpr juce::int64 noticeLifetimeMs = 8000;

    KarvoProcessor& processor;
    std::unique_ptr<RomPrompt> romPrompt; // the ROM prompt overlay, or none
    std::unique_ptr<WhatsNew> whatsNew;   // the what's-new overlay, or none
    juce::String notice;                  // the last notice posted; empty until one is
    juce::int64 noticeUntil = 0;          // milliseconds since 1970 until which it shows

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KarvoEditor)
};

// The overlays an editor can dismiss.
enum class Overlay
{
    romPrompt,
    whatsNew
};

// Removes one of the editor's overlays once the current event has been handled:
// an overlay's own button or key handler asks for its removal, and the overlay
// must not be deleted while that handler is still running. The removal is
// posted to the message loop; it does nothing when the editor has been deleted
// by then, and is dropped when the message loop is gone or shutting down.
void dismissOverlay(juce::Component::SafePointer<KarvoEditor> editor, Overlay which);

} // namespace karvo
