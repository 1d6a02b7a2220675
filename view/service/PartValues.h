#pragma once

// The value each part of the SERVICE view's boards shows for one unit: a fixed list of
// values the parts catalogue lacks or gets wrong (the INT clock's and the cowbell
// oscillators' parts among them), overlaid with the parts of the factory
// modifications that a unit of that serial number lacks; every other part shows its
// catalogue value. An entry with an empty text is a part the unit does not have.

#include "view/service/BoardModel.h"

#include <juce_core/juce_core.h>

#include <map>
#include <string>
#include <utility>

namespace vo808 {

// (board id, reference) -> shown value text, board id first.
using PartValues = std::map<std::pair<juce::String, juce::String>, juce::String>;

// The fixed values, then the modifications a unit of this serial number lacks.
PartValues partValues(int serialNumber);

// Overlays modification values (names netlist "." element, ohms or farads, as the
// service table gives them) on `values`. "c203", "c202a" and "n200" stand for C203,
// C202 and C200 of the main board, which the unit lacks; any other element must be
// "r" or "c" followed by digits only, or it is ignored. The cowbell oscillators'
// parts ("cbosc") lie on the voicing board, every other netlist's on the main board.
void applyModValues(PartValues& values, const std::map<std::string, double>& modValues);

struct ShownValue
{
    bool found = false; // the part has an entry of its own (an empty text hides it)
    juce::String text;
};

// The part's own entry when it has one, otherwise its catalogue value.
ShownValue shownValue(const PartValues& values, const BoardModel& model, const PcbPart& part);

// A value text as a number in ohms or farads ("0.047u", "22k", "1M", "560", "100k(B)"),
// or -1 when it holds none (empty, a netlist expression with "{", no number). Never
// throws.
double parsePartValue(const juce::String& text);

} // namespace vo808
