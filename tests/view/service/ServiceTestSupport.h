#pragma once

// Small board models made by hand for the drawing tests, and the SERVICE view's
// transforms from panel millimetres to the board area's pixels.

#include "view/panel/ViewStyle.h"
#include "view/service/BoardModel.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace testkit {

inline vo808::PcbPart makePart(const juce::String& ref, std::initializer_list<juce::Point<float>> pads, int board = 0,
                               bool pin1 = false, const juce::String& catalogueValue = {})
{
    vo808::PcbPart part;
    part.ref = ref;
    part.kind = static_cast<int>(vo808::partKindOf(ref));
    part.board = board;
    part.pads = pads;
    part.pin1 = pin1;
    if (catalogueValue.isNotEmpty())
    {
        part.catalogueValue = catalogueValue;
        part.catalogue = {0};
    }
    return part;
}

// One board of that id, a 100 mm square at the origin, with these parts.
inline vo808::BoardModel oneBoardModel(const juce::String& id, std::vector<vo808::PcbPart> parts)
{
    vo808::BoardModel model;
    vo808::PcbBoard board;
    board.id = id;
    board.name = id.toUpperCase() + " BOARD";
    board.number = "N-1";
    board.level = 1;
    board.outline.addRectangle(0.0f, 0.0f, 100.0f, 100.0f);
    model.boards.push_back(board);
    model.parts = std::move(parts);
    return model;
}

// A pair of DIP pads rows: `pins` pads, pin 1 first, counter-clockwise seen from
// above, rows `rowGap` apart, 2.54 mm pitch, starting at `first`; along x or y.
inline std::vector<juce::Point<float>> dipPads(juce::Point<float> first, int pins, float rowGap, bool alongX)
{
    std::vector<juce::Point<float>> pads;
    const int perRow = pins / 2;
    for (int i = 0; i < pins; ++i)
    {
        const int along = i < perRow ? i : pins - 1 - i;
        const float a = 2.54f * static_cast<float>(along);
        const float b = i < perRow ? 0.0f : -rowGap;
        pads.push_back(alongX ? first + juce::Point<float>(a, b) : first + juce::Point<float>(-b, a));
    }
    return pads;
}

// The SERVICE view's board area at zoom 1: the boards' frame fitted by width into
// 916 x 732 pixels and centred by height.
inline juce::AffineTransform serviceZoomOne()
{
    return juce::AffineTransform::translation(-vo808::boardFrame.getX(), -vo808::boardFrame.getY())
        .scaled(vo808::boardScale)
        .translated(vo808::boardOffset);
}

// The board area at `zoom` pixels per millimetre, centred on a panel point.
inline juce::AffineTransform serviceZoomedOn(juce::Point<float> centre, float zoom)
{
    return juce::AffineTransform::translation(-centre.x, -centre.y)
        .scaled(zoom)
        .translated(vo808::boardAreaWidth / 2, vo808::boardAreaHeight / 2);
}

} // namespace testkit
