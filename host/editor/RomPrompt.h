#pragma once

// The ROM prompt: while the running machine lacks an optional ROM and the user
// has not answered for that machine, it covers the editor. It says which dump
// is missing, where it was looked for and what the machine lacks without it,
// and offers two choices: locate the dump (a file, a zip holding it, or a
// folder of ROMs, which is checked, then copied into the ROM folder or adopted
// as the ROM folder, and the machine reloaded), or keep the reduced machine and
// not be asked again.

#include "driver/MachineInfo.h"
#include "driver/RomSet.h"
#include "host/editor/LocateRom.h"
#include "host/editor/Widgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace karvo {

class KarvoProcessor;

// The card of the ROM prompt. Always 760 px wide; its height follows from its
// texts. One layout routine measures and paints it.
class RomPromptBody : public juce::Component
{
public:
    static constexpr int width = 760;

    // One text of the card in one font and colour: wrapped into its area, or on
    // one line placed by `justification` inside it.
    struct Text
    {
        juce::String text;
        juce::Rectangle<float> area;
        juce::Font font;
        juce::Colour colour;
        bool oneLine = false;
        juce::Justification justification = juce::Justification::topLeft;
    };

    // The card laid out: its height, the box of files with its dividers, the two
    // choice cards, where the pills go, and every text in drawing order.
    struct Plan
    {
        int height = 0;
        juce::Rectangle<float> box;
        std::vector<juce::Rectangle<float>> dividers;
        juce::Rectangle<float> locateCard, fallbackCard;
        juce::Rectangle<int> locatePillBounds, fallbackPillBounds;
        std::vector<Text> texts;
    };

    // For the processor's running machine and its missing ROMs as they are now.
    // `onMessage` hands a one-line result to the editor; `onDismiss` asks the
    // editor to remove the prompt once the current event has been handled.
    RomPromptBody(KarvoProcessor& processor, std::function<void(const juce::String&)> onMessage,
                  std::function<void()> onDismiss);
    ~RomPromptBody() override;

    // The name of the reduced mode: the first missing ROM's fallback mode, or
    // "Without " + its file name when it names none.
    juce::String modeText() const;

    Plan plan() const;

    // Lays the card out and paints it when given graphics, else only measures;
    // returns the height. Every pass stores the cards and the pills' places.
    int layout(juce::Graphics* g);

    // Shows the text under the choices in the warning colour (the card grows to
    // hold it).
    void showNote(const juce::String& text);

    // "Locate ROM…": opens the locator's chooser for a file or a folder.
    void locate();

    // The chooser's completion: hands its result to useChosenFile.
    void useChosen(const juce::FileChooser& finished);

    // How a chooser's completion reaches the body: through a weak reference, so
    // that a completion arriving after the body is gone does nothing.
    static void deliverChosen(const juce::Component::SafePointer<RomPromptBody>& body, const juce::File& picked);

    // Checks what the user picked and acts on it (RomLocator): the result of a
    // reload that took goes to the editor, every other outcome is this card's
    // note.
    void useChosenFile(const juce::File& picked);

    void mouseMove(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    KarvoProcessor& processor;
    const MachineInfo* machine;   // the machine the prompt is about
    std::vector<RomInfo> missing; // its missing ROMs at construction
    std::function<void()> onDismiss;
    bool artworkMissing = false; // the machine describes artwork and the ROM folder holds none of it
    std::map<juce::String, RomSet::WrongFile> wrongFiles; // by dump: a file in the ROM folder that looks like it
    juce::Rectangle<float> locateCard, fallbackCard;
    int hover = 0;     // 0 none, 1 the locate card, 2 the fallback card
    juce::String note; // the last failed locate attempt's message
    Pill locatePill;
    Pill fallbackPill;
    juce::Rectangle<int> locatePillBounds, fallbackPillBounds;
    // The ROM folder it looked in (another once the user adopts one) and the
    // chooser. Last, so it goes first: an open chooser's completion then never
    // runs.
    RomLocator locator;

private:
    const RomInfo& firstMissing() const;
    int cardAt(juce::Point<float> position) const;
    void setHover(int newHover);
    void chooseFallback();
    void relayout();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RomPromptBody)
};

// The ROM prompt over the whole editor: the dimmed backdrop with the card
// centred on it. It has no close control, ignores clicks on the backdrop and
// takes no keys: it ends through one of its two choices or a rebuild of the
// editor.
class RomPrompt : public juce::Component
{
public:
    RomPrompt(KarvoProcessor& processor, std::function<void(const juce::String&)> onMessage,
              std::function<void()> onDismiss);
    ~RomPrompt() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    RomPromptBody body;
};

} // namespace karvo
