#pragma once

// The SERVICE view's board picture: a dark ground, the boards in the order they lie
// in the unit (the jack boards lowest, then the mains transformer, the main and
// voicing boards, the switch board on top), each with its shadow, laminate, copper,
// edge, caption and parts, and over everything the parts' reference labels, whose
// detail follows the zoom. The parts show the values of one unit, by serial number.

#include "view/service/BoardModel.h"
#include "view/service/PartValues.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace vo808 {

// The whole picture: fills the context, then draws `model` in panel millimetres
// mapped to the context's pixels by `toPixels`, with the values of a unit of this
// serial number.
void drawBoardPicture(juce::Graphics& g, const juce::AffineTransform& toPixels, int serialNumber,
                      const BoardModel& model = boardModel());

// One board and its parts, in panel millimetres.
void drawBoard(juce::Graphics& g, const BoardModel& model, const PartValues& values, int boardIndex);

// The mains transformer in the box T: a rounded body with its shadow, the core and
// the winding.
void drawTransformer(juce::Graphics& g, juce::Rectangle<float> box);

// The parts of a board in the order they are drawn: resistors, diodes, switches, wire
// links and test points first, then connectors and ICs, then capacitors, transistors,
// pots and IF transformers, each pass in model order. Left out: parts the unit lacks
// (an entry with an empty text), parts with too few pads for their drawing, and the
// trimmers, LEDs and unknown parts that are not drawn here.
std::vector<int> partsInDrawingOrder(const BoardModel& model, const PartValues& values, int boardIndex);

// The pass a kind is drawn in (1, 2 or 3), 0 for kinds the board drawing leaves out.
int drawingPass(PartKind kind);

// The board's caption, its name and number, and the box it is drawn in: near the top
// of a jack board, near the bottom of any other, starting 4 mm right of where the
// outline's left side crosses that height.
juce::String boardCaption(const PcbBoard& board);
juce::Rectangle<float> boardCaptionBox(const PcbBoard& board);

// The zoom of a transform in pixels per millimetre.
float pixelsPerMillimetre(const juce::AffineTransform& toPixels);

struct PartLabel
{
    int part = -1; // index into the model's parts
    juce::String text;
    juce::Rectangle<float> box; // panel mm; the text is centred in it
    float height = 0.0f;        // font height, mm
    juce::Colour colour;
};

// The reference labels at a zoom: above 5 pixels per millimetre every labelled part,
// small and just above its body; otherwise the test points alone, larger.
std::vector<PartLabel> partLabels(const BoardModel& model, const PartValues& values, float zoom);

} // namespace vo808
