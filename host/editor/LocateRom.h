#pragma once

// Locating a missing ROM: what the ROM prompt's "Locate ROM…" and the ROMs
// popover's do. A chooser takes a file or a folder; a folder that holds one of
// the missing ROMs becomes the ROM folder, a file that is one, or a zip holding
// one, is checked and copied into the ROM folder under its own name; then the
// machine is reloaded. Every outcome but a cancelled chooser ends in one message:
// after a reload that took, the editor's notice; otherwise a note where the user
// asked, which names a file that looks like a missing ROM and is not it, with
// the reason, as the ROM prompt does.

#include "driver/MachineInfo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace karvo {

class KarvoProcessor;

class RomLocator
{
public:
    using TextHandler = std::function<void(const juce::String&)>;

    // For the processor's running machine and the ROMs it lacks now. `onMessage`
    // gets the message of a reload that took; `onNote` the message of every other
    // outcome.
    RomLocator(KarvoProcessor& processor, TextHandler onMessage, TextHandler onNote);
    ~RomLocator();

    // Opens the chooser, titled "Locate " and the missing ROMs' names, for a file
    // or a folder. Its completion reaches this locator only while `owner` (the
    // component that holds it) exists.
    void locate(juce::Component& owner);

    // Acts on what the user picked: a folder, a file, or nothing (cancelled, or
    // gone in the meantime: nothing is said).
    void useChosenFile(const juce::File& picked);

    // Whether the folder (its subfolders and zip files included) holds at least
    // one of the missing ROMs.
    bool scanFolder(const juce::File& folder) const;

    // Rebuilds the machine after ROMs were added and hands `onMessage` the prefix
    // (with " <machine> has reloaded." when ROMs are still missing, which also
    // marks the ROM prompt answered, so the reload does not bring it back).
    // Returns whether the machine was rebuilt; when not, nothing is said here and
    // `refusal` (when given) holds the rebuilt machine's reason if it refused the
    // running one's state.
    bool reload(const juce::String& prefix, juce::String* refusal = nullptr);

    // The first missing ROM: the texts that name one role use it.
    const RomInfo& firstMissing() const;

    KarvoProcessor& processor;
    const MachineInfo* machine;   // the running machine
    std::vector<RomInfo> missing; // the ROMs it lacked when the locator was made
    TextHandler onMessage;
    TextHandler onNote;
    juce::File romFolder;                       // the machine's ROM folder; another once the user adopts one
    std::unique_ptr<juce::FileChooser> chooser; // last, so it goes first: its completion then never runs

private:
    void showNote(const juce::String& text) const;
    void useFolder(const juce::File& folder);
    void useFile(const juce::File& file);

    JUCE_DECLARE_NON_COPYABLE(RomLocator)
};

} // namespace karvo
