#pragma once

// Small records of the panel view: what lies under a point of the view, and a
// status-bar button.

#include <juce_core/juce_core.h>

namespace vo808 {

// The kinds of things under the pointer. The index that goes with a kind is a panel
// element index (kinds 1 to 6), a jack 0..12 (Jack), a trimmer 0..5 (TrimmerRow,
// BoardTrimmer, SetUpButton), a serial row (SerialRow), 0 EARLY or 1 LATE
// (PortionChoice), a scope menu type 0, 2, 3 or 5 (ScopeField), and -1 otherwise.
enum class HitKind : int
{
    None = 0, // front or rear background, the bar's background
    Knob = 1, // a knob or the TEMPO dial, on the front or on the boards
    RotarySwitch = 2,
    SlideSwitch = 3,
    LeverSwitch = 4,
    Key = 5,            // a panel key
    Power = 6,          // the POWER button
    SyncButton = 7,     // the status bar's SYNC button
    HelpButton = 8,     // the status bar's ? button
    RearButton = 9,     // the status bar's REAR button
    Jack = 10,          // an output jack of the REAR view
    ServiceButton = 11, // the status bar's SERVICE button
    BoardArea = 12,     // the SERVICE boards with nothing under the pointer
    ScopeColumn = 13,   // the SERVICE scope column with nothing under the pointer
    SerialRow = 14,     // a serial-number row of the scope column
    PortionChoice = 15, // the EARLY / LATE choice
    TrimmerRow = 16,    // a row of the TRIMMERS list
    BoardTrimmer = 17,  // a trimmer part on the boards
    SetUpButton = 18,   // the SET UP button of a TRIMMERS row
    ScopeField = 19     // a clickable field of the scope caption
};

// What lies under a point: a kind and which one of its kind. None is {None, -1}.
struct Hit
{
    HitKind kind = HitKind::None;
    int index = -1;

    bool operator==(const Hit& other) const noexcept { return kind == other.kind && index == other.index; }
    bool operator!=(const Hit& other) const noexcept { return !(*this == other); }
};

// A status-bar button: its rectangle in view pixels and the hint its bubble shows.
struct BarButton
{
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
    juce::String hint;
};

} // namespace vo808
