#pragma once

// The strip across the top of the host editor while a machine runs: the product,
// its release tag and the machine on the left, then a notice with a check mark (or,
// without one, the program's standing warning) or, when the machine lacks an
// optional ROM, a warning badge saying what it lacks; on
// the right the pills "About", "State", "ROMs" and, while a newer release is
// known, the release pill. The Bar also starts the day's release check.
//
// Where everything goes is decided by two pure functions (planPills and planBar)
// that the tests assert and that `resized` and `paint` only carry out.

#include "driver/MachineInfo.h"
#include "host/editor/KarvoEditor.h"
#include "host/editor/Palette.h"
#include "host/editor/UpdateChecker.h"
#include "host/editor/Widgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace karvo {

class KarvoLook;
class KarvoProcessor;

namespace bar {

constexpr int pillHeight = 24;
constexpr int pillGap = 8;
constexpr int outerMargin = 6;
constexpr int textMargin = 12;
inline const juce::String releaseTag{"beta"};
inline const juce::String noticeMark = juce::String::fromUTF8("\xe2\x9c\x93 "); // before a notice

// Where the pills go, from the right edge leftwards in the order given. A width
// below 0 marks a hidden pill, which takes no room. A pill wider than the room
// left is centred on its slot (and overlaps its neighbours). `textRight` is where
// the text area on the left ends.
struct PillPlan
{
    std::vector<juce::Rectangle<int>> bounds; // one per pill; empty for a hidden one
    int textRight = 0;
};

PillPlan planPills(int width, int height, const std::vector<int>& pillWidths);

// What the left part of the Bar shows.
struct Texts
{
    juce::String machineName;
    juce::String notice;  // shown after a check mark; empty when none
    juce::String badge;   // the warning badge's text (upper case); empty when nothing is missing
    juce::String warning; // the line after the badge
    // The notice is the program's standing warning: no check mark, the warning colour.
    bool noticeIsWarning = false;
};

// The left part laid out: every text that fits with its rectangle. An empty
// rectangle means that part is not drawn. The warning badge keeps its room at
// every size a window takes; a notice (shown with it) comes next; then, giving
// way in this order, " emulation", the product name with the tag, the machine
// line's size and last the machine line, which is shown whole or not at all; the
// explanation after the badge takes what is left, and is left out when less than
// a third of it fits.
struct Plan
{
    bool compact = false;          // the product name and the tag are left out
    juce::Rectangle<int> product;  // "kestrum"
    juce::Rectangle<int> tagBadge; // the release tag's badge
    juce::String machineLine;      // the name, with " emulation" when it fits
    float machineSize = 13.0f;     // 13, or 11 when even the name alone does not fit
    juce::Rectangle<int> machine;
    juce::Rectangle<int> notice;
    juce::Rectangle<int> warningBadge;
    juce::Rectangle<int> warningText;
};

Plan planBar(int width, int height, int textRight, const Texts& texts);

// The fonts the Bar draws with.
juce::Font productFont(); // 13 bold
juce::Font tagFont();     // 10 bold, extra kerning 0.08
juce::Font machineFont(float size);
juce::Font badgeFont(); // 11 bold, extra kerning 0.08
juce::Font lineFont();  // 12 regular: the notice and the warning line

} // namespace bar

class KarvoEditor::Bar : public juce::Component, public juce::ChangeListener, public juce::Timer
{
public:
    // Built by the shell at each rebuild with the notice still to show (empty when
    // none) and the milliseconds it has left.
    Bar(KarvoProcessor& processor, const juce::String& notice, int noticeRemainingMs,
        std::function<void(const juce::String&)> onMessage, std::function<void()> onWhatsNew);
    ~Bar() override;

    // Re-reads the newer release, shows or hides the release pill and lays the
    // pills out again.
    void updateNotice();

    // The left part's texts and their layout at the Bar's present size.
    bar::Texts texts() const;
    bar::Plan plan() const;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void timerCallback() override;

    KarvoProcessor& processor;
    const MachineInfo* machine;
    std::vector<RomInfo> missing;
    juce::String notice;
    std::function<void(const juce::String&)> onMessage;
    std::function<void()> onWhatsNew;
    Pill aboutPill{"About", Pill::plain, palette::accent};
    Pill statePill{"State", Pill::plain, palette::accent};
    Pill romsPill{"ROMs", Pill::plain, palette::accent};
    Pill updatePill{{}, Pill::tinted, palette::accent};
    int textRight = 0;
    std::shared_ptr<KarvoLook> look;
    std::shared_ptr<updates::Checker> checker;
    updates::Release release;
    // Looks every half second for a settings write that failed (or a later one
    // that succeeded), which the Bar shows in place of its warning, and for a
    // change of the program's standing warning (ProgramWarning.h).
    struct WriteWatch : juce::Timer
    {
        std::function<void()> onChange;
        int seen = 0;
        int seenProgramWarning = 0;
        void timerCallback() override;
    } writeWatch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Bar)
};

} // namespace karvo
