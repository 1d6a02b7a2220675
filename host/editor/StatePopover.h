#pragma once

// The bar's "State" popover: saves the host processor's whole state to a file,
// loads such a file back (also one saved with another machine) or resets the
// running machine to a new instance. The files hold exactly the bytes of the
// host's saved state, as the standalone program's Options menu saves them.

#include "host/editor/Palette.h"
#include "host/editor/Widgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace karvo {

class KarvoLook;
class KarvoProcessor;
struct MachineInfo;

// The outcome of saving or loading a state file: an empty string on success,
// else the one line that says what went wrong.
namespace stateFile {

// State files larger than this are refused before a byte is read. No state this
// host writes comes near it, and the host refuses larger saved states anyway.
constexpr juce::int64 maxFileBytes = 268435456;

// Replaces the file's content with the processor's saved state, whole or not at
// all (replaceWholeFile): a save that fails leaves the file as it was, and one
// onto a device or a pipe is refused.
juce::String save(KarvoProcessor& processor, const juce::File& file);

// Loads a state file into the processor: into the running machine when the
// state is of it (audio suspended meanwhile), else into a new instance of the
// machine it names, installed with notification. A file that fails changes
// nothing, and neither does a state whose machine refuses its part (the line
// then gives the machine's reason). Only a regular file is opened: a pipe or a
// device is refused at once. Its bytes are checked by the host's bounded reader
// before JUCE's value-tree reader sees them. A state that loads puts back the
// slot values it holds; `note`, when given, gets what its machine loaded
// otherwise than saved (a clause), or empty.
juce::String load(KarvoProcessor& processor, const juce::File& file, juce::String* note = nullptr);

} // namespace stateFile

class StatePopover : public juce::Component
{
public:
    static constexpr int width = 408;

    explicit StatePopover(KarvoProcessor& processor);
    ~StatePopover() override;

    // Opens a popover on the processor in a call-out box pointing at the anchor.
    static void open(juce::Component& owner, KarvoProcessor& processor, juce::Component& anchor);

    // Draws the texts when given graphics; in any case computes buttonRowY and
    // confirmRowY and returns the popover's height.
    int layout(juce::Graphics* g);

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Shows or hides the reset question, clearing any message.
    void setConfirming(bool shouldConfirm);

    // Opens the file chooser for saving or loading (virtual: the tests put a
    // recorder in place of the system's chooser).
    virtual void choose(bool save);

    // What the chooser's completion calls with the chosen file: saves or loads,
    // stores "stateFile" on success and shows the result line. An empty file
    // (a cancelled chooser) does nothing.
    void useChosenFile(bool save, const juce::File& file);

    // The confirmed reset: a new instance of the installed machine, or while a
    // state is held in its place (refused, or waiting for its ROMs) of that
    // state's machine, installed with notification.
    void reset();

    KarvoProcessor& processor;
    std::shared_ptr<KarvoLook> look;
    juce::String message;
    bool messageIsWarning = false;
    Pill saveButton{juce::String::fromUTF8("Save to file\xe2\x80\xa6"), Pill::plain, palette::accent};
    Pill loadButton{juce::String::fromUTF8("Load from file\xe2\x80\xa6"), Pill::primary, palette::accent};
    Pill resetButton{juce::String::fromUTF8("Reset\xe2\x80\xa6"), Pill::plain, palette::accent};
    Pill confirmButton{"Reset", Pill::tinted, palette::warning};
    Pill cancelButton{"Cancel", Pill::plain, palette::accent};
    std::unique_ptr<juce::FileChooser> chooser;
    bool confirming = false;
    int buttonRowY = 0;
    int confirmRowY = 0;

private:
    // The machine a reset makes anew: the installed one, else the one of a state
    // held in its place; none when that is not in this build, or nothing is held.
    const MachineInfo* resetMachine() const;

    // The display name of the machine a reset makes anew, or "machine" without one.
    juce::String machineName() const;

    // Sizes the popover to its measured height and places the pills.
    void relayout();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StatePopover)
};

} // namespace karvo
