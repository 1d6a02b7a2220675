#pragma once

// The pop-up menus of the SERVICE scope's caption fields: the probe menu (a MULTI OUT
// jack, a master output, a trigger line, a test point, or any pin of any part the
// circuits model, by circuit, part kind and part), and the time-base, volts and
// trigger menus. Each is built as data from plain inputs, so what a menu offers and
// what an item id stands for are the same in the view and in tests; the view shows
// the menu over the field and hands the chosen id to applyScopeChoice.

#include "view/service/ScopeColumn.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace vo808 {

struct BoardPart;

// The netlists in menu order: registry key and the submenu's caption.
struct ProbeNetlist
{
    const char* key;
    const char* caption;
};
inline constexpr ProbeNetlist probeNetlists[] = {
    {"bd", "BD"},
    {"sd", "SD"},
    {"lt", "LT/LC"},
    {"mt", "MT/MC"},
    {"ht", "HT/HC"},
    {"rs", "RS/CL"},
    {"cp", "CP"},
    {"ma", "MA"},
    {"cb", "CB"},
    {"cy", "CY"},
    {"oh", "OH, CH"},
    {"accent", "ACCENT, COMMON TRIG"},
    {"noise", "NOISE GENERATOR"},
    {"mtrig", "IC2a, THE NARROWED TRIG"},
    {"metal", "IC3, THE METAL SOURCE"},
    {"mix", "MIXER, JACK BOARD B"},
};

// The part kinds in menu order: the designator's letters and the submenu's caption.
struct ProbePartKind
{
    const char* prefix;
    const char* caption;
};
inline constexpr ProbePartKind probePartKinds[] = {
    {"IC", "ICs"},       {"Q", "transistors"}, {"D", "diodes"},    {"R", "resistors"},
    {"C", "capacitors"}, {"VR", "pots"},       {"TM", "trimmers"},
};

// The probe menu's item ids.
namespace probeMenuId {
inline constexpr int off = 1;
inline constexpr int jack = 100;      // + voice 0..10: the voice's MULTI OUT jack
inline constexpr int data = 200;      // + voice 0..10: the voice's instrument data
inline constexpr int accent = 220;    // + line 0..3: triggerLineProbes' line
inline constexpr int masterHi = 300;  // + output 0..1: masterOutputProbes' output
inline constexpr int testPoint = 400; // + trimmer 0..5: that set-up's test point
inline constexpr int pin = 1000;      // + 8 x catalogue index + pin index
} // namespace probeMenuId

// The id of pin `pin` of catalogue part `part`.
constexpr int pinItemId(int part, int pin)
{
    return probeMenuId::pin + 8 * part + pin;
}

// A part's kind letters: its designator up to the first digit (all of it without one).
juce::String designatorPrefix(const juce::String& designator);

// The text of a pin item: pin name, ": ", the node's name after its first "." and,
// when other parts have pins on that node, up to four of them ("  (R12 1, C3 2)").
juce::String pinItemText(const std::vector<BoardPart>& catalogue, const ProbeNodeMap& map, int part, int pin);

// The probe menu with the item of `probe` (channel 0's name) ticked, over a catalogue
// and its node map.
juce::PopupMenu buildProbeMenu(const std::vector<BoardPart>& catalogue, const ProbeNodeMap& map,
                               const juce::String& probe);
// The time-base, volts and trigger menus, the current value ticked.
juce::PopupMenu buildTimeBaseMenu(int timeBaseIndex);
juce::PopupMenu buildVoltsMenu(int voltsIndex);
juce::PopupMenu buildTriggerMenu(int trigger);

// What a probe menu id selects: the probe name and the caption the scope shows for
// it. An id naming no item (a part past the catalogue's end or a pin the part lacks
// included) gives the empty name and caption: the probe goes off.
struct ProbeChoice
{
    juce::String name;
    juce::String caption;
};
ProbeChoice probeChoice(const std::vector<BoardPart>& catalogue, int id);

// The menu of a caption field (which: 0 probe, 2 time base, 3 volts per division, any
// other the trigger) for the scope's current settings.
juce::PopupMenu buildScopeMenu(const ServiceInput& in, int which);
// Applies the id chosen in that field's menu to the scope (and, for the probe, to the
// processor). Id 0, a dismissed menu, and an id no menu gives change nothing; true
// when something changed.
bool applyScopeChoice(ServiceInput& in, int which, int id);

} // namespace vo808
