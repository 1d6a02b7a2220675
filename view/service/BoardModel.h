#pragma once

// The unit's circuit boards as the SERVICE view shows them, read from the embedded
// boards.json: the boards with their outlines, pads and synthetic copper traces,
// every part on its pads with its kind, its entries in the board parts catalogue and
// its trimmer number, and the mains transformer. Built once, on first use; every run
// draws the same traces, because they come from a seeded spanning forest.
//
// Coordinates are panel millimetres (x from the unit's left seen from the front, y
// from its rear edge). The switch board is moved 62 mm towards the front, so that it
// lies below the main and voicing boards instead of over them.

#include "engine/voices/BoardParts.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

namespace vo808 {

// A part's kind, from the letters of its designator before the first digit.
enum class PartKind : int
{
    Resistor = 0,   // R
    Capacitor = 1,  // C
    Diode = 2,      // D
    Transistor = 3, // Q
    Ic = 4,         // IC
    Pot = 5,        // VR
    Trimmer = 6,    // TM
    Connector = 7,  // CN
    SwitchPart = 8, // SW
    Led = 9,        // LED
    WireLink = 10,  // J
    TestPoint = 11, // TP
    Ift = 12,       // IFT
    Other = 13      // anything else
};

struct PcbBoard
{
    juce::String id;                  // "main", "voicing", "switch", "jacka", "jackb"
    juce::String name;                // caption, "MAIN BOARD"
    juce::String number;              // part number up to its first blank, "OP3116-130"
    juce::Path outline;               // closed polygon
    float yOffset = 0.0f;             // 62 for the switch board, added to every y of the board
    int level = 0;                    // 0 switch board, 1 main and voicing, 2 jack boards
    juce::Path pads;                  // one ellipse per pad
    std::array<juce::Path, 3> traces; // stroked 0.5, 0.65 and 0.8 mm wide
};

struct PcbPart
{
    juce::String ref;
    juce::String catalogueValue;                  // value text of the first catalogue match, or empty
    int kind = static_cast<int>(PartKind::Other); // a PartKind
    int board = 0;                                // index into BoardModel::boards
    std::vector<juce::Point<float>> pads;         // in document order, y moved with the board
    bool pin1 = false;                            // the first pad is pin 1
    std::vector<int> catalogue;                   // indices of the matching catalogue entries
    int trimmer = -1;                             // 0..3 TM1..TM4 of "main", 4..5 TM1..TM2 of "voicing", else -1
};

struct BoardModel
{
    std::vector<PcbBoard> boards; // load order: jacka, jackb, main, voicing, switch
    std::vector<PcbPart> parts;   // document order, without skipped parts
    juce::Rectangle<float> transformer;
};

// The one model of the process, built from the embedded document, the parts
// catalogue and the panel's step LEDs on the first call (thread-safe), then shared
// read-only.
const BoardModel& boardModel();

// Builds a model from a board document. stepLeds are the centres of the panel's step
// LEDs: a diode of the main board closer than 4 mm to one is an LED. A text that
// does not parse gives an empty model.
BoardModel buildBoardModel(const juce::String& document, const std::vector<BoardPart>& catalogue,
                           const std::vector<juce::Point<float>>& stepLeds);

// The kind of a designator: its letters before the first digit (all of it when it
// has none), compared exactly.
PartKind partKindOf(const juce::String& ref);

} // namespace vo808
