#pragma once

// What the SERVICE view draws over its cached board picture besides the panel's
// controls: the six trimmers as live controls with their labels and rings, and the
// marker of the test point the active trimmer set-up measures at. All in panel
// millimetres (the caller sets the board transform); the board model is passed in, so
// that any model can be drawn.

#include "view/panel/ViewTypes.h"
#include "view/service/BoardModel.h"
#include "view/service/Trimmers.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <optional>

namespace vo808 {

// The trimmers' radius on the boards, millimetres.
inline constexpr float boardTrimmerRadius = 3.0f;

// The mean of a part's pads; (0, 0) for a part without pads.
juce::Point<float> padCentre(const PcbPart& part);

// The ring around trimmer t: the highlight while the pointer is on it, or the press
// began on it (its TRIMMERS row or the part on the boards); else the selection colour
// while its set-up is the active one (setUpRow); else none.
std::optional<juce::Colour> trimmerRingColour(int t, Hit hover, Hit downHit, int setUpRow);

// Every trimmer part of the model, in model order: the trimmer at the centre of its
// pads with its slot at positions[t], its reference above it and its ring.
void drawBoardTrimmers(juce::Graphics& g, const BoardModel& model, const std::array<float, trimmerCount>& positions,
                       Hit hover, Hit downHit, int setUpRow);

// The part that set-up `row` measures at: on the row's board, the part whose
// reference is the row's test point; for "TP4", "IC24" when the board has no TP4.
// -1 when the row is outside 0..5 or no part matches.
int testPointPart(const BoardModel& model, int row);

// The test-point marker: a dot on the pad and the probe's lead up to the right.
void drawTestPointMark(juce::Graphics& g, juce::Point<float> pad);

} // namespace vo808
