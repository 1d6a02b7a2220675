/*
 * Paints the board picture in panel millimetres, back to front. drawBoardPicture() clears the
 * context, fetches one unit's values, applies the transform and walks the board levels. For each
 * board drawBoard() paints the body, then the parts that partsInDrawingOrder() lets through.
 * Nothing is sorted by depth while painting, so the order of the calls alone decides what covers
 * what. The labels come last, from a list that partLabels() computes without touching the graphics
 * context.
 */
#include "view/service/BoardDrawing.h"

#include "view/service/PartDrawing.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vo808 {

namespace {

const juce::Colour background{0xff15171a};
const juce::Colour laminate{0xff0f6247};
const juce::Colour copper{0xff0c5640};
const juce::Colour boardEdge{0xff0a4732};
const juce::Colour captionColour{0xcce6ece6};

// Above this many pixels per millimetre every part carries its reference.
constexpr float detailZoom = 5.0f;

// Enough pads for the kind's drawing.
bool hasPadsToDraw(PartKind kind, std::size_t pads)
{
    // drawPart() indexes pads unchecked, so these counts must cover what each drawing reads: a
    // diode takes pads[0] and pads[1], a test point pads[0]. A kind without its own case needs one
    // pad.
    switch (kind)
    {
        case PartKind::Resistor:
        case PartKind::Diode:
        case PartKind::Connector: return pads >= 2;
        case PartKind::Ic: return pads >= 3;
        default: return pads >= 1;
    }
}

void drawPart(juce::Graphics& g, const PcbBoard& board, const PcbPart& part, const juce::String& value)
{
    // Call only for parts that passed hasPadsToDraw(). The value text is used by resistors and
    // capacitors alone; an IC takes its caption from the part and its board.
    switch (static_cast<PartKind>(part.kind))
    {
        case PartKind::Resistor: drawResistor(g, part, value); break;
        case PartKind::Capacitor: drawCapacitor(g, part.pads, value); break;
        case PartKind::Diode: drawDiode(g, part.pads[0], part.pads[1]); break;
        case PartKind::Transistor: drawTransistor(g, part.pads); break;
        case PartKind::Ic: drawIc(g, part, icCaption(part, board)); break;
        case PartKind::Pot: drawPot(g, part.pads); break;
        case PartKind::Connector: drawConnector(g, part); break;
        case PartKind::SwitchPart: drawSwitch(g, part); break;
        case PartKind::WireLink: drawWireLink(g, part); break;
        case PartKind::TestPoint: drawTestPoint(g, part.pads[0].x, part.pads[0].y); break;
        case PartKind::Ift: drawIft(g, part.pads); break;
        case PartKind::Trimmer:
        case PartKind::Led:
        case PartKind::Other: break;
    }
}

// The leftmost point where the outline crosses the height y; `otherwise` when it
// does not. On a rectangular board that is its left side; on a board with a step in
// its outline it keeps the caption on the board.
float leftEdgeAt(const juce::Path& outline, float y, float otherwise)
{
    float left = std::numeric_limits<float>::max();
    juce::Point<float> start, last;
    const auto cross = [&](juce::Point<float> a, juce::Point<float> b) {
        // An edge includes its end with the smaller y and excludes the other. A horizontal edge
        // therefore never matches, which keeps the divisor from being zero. An edge from (10, 0)
        // to (20, 10) meets y = 4 at x = 10 + 4 / 10 * 10 = 14.
        if ((a.y <= y && b.y > y) || (b.y <= y && a.y > y))
            left = std::min(left, a.x + (y - a.y) / (b.y - a.y) * (b.x - a.x));
    };
    // Follows straight segments, which is all buildBoardModel() puts into an outline.
    for (juce::Path::Iterator it(outline); it.next();)
    {
        const juce::Point<float> p(it.x1, it.y1);
        if (it.elementType == juce::Path::Iterator::startNewSubPath)
            start = last = p;
        else if (it.elementType == juce::Path::Iterator::lineTo)
        {
            cross(last, p);
            last = p;
        }
        else if (it.elementType == juce::Path::Iterator::closePath)
        {
            // The closing edge arrives without coordinates, so it is rebuilt from the subpath's
            // start. For corners listed clockwise from the top left it is the left side itself.
            cross(last, start);
            last = start;
        }
    }
    return left == std::numeric_limits<float>::max() ? otherwise : left;
}

bool isLabelled(PartKind kind)
{
    return kind != PartKind::Pot && kind != PartKind::Trimmer && kind != PartKind::SwitchPart && kind != PartKind::Led
           && kind != PartKind::WireLink;
}

} // namespace

int drawingPass(PartKind kind)
{
    switch (kind)
    {
        case PartKind::Resistor:
        case PartKind::Diode:
        case PartKind::SwitchPart:
        case PartKind::WireLink:
        case PartKind::TestPoint: return 1;
        case PartKind::Connector:
        case PartKind::Ic: return 2;
        case PartKind::Capacitor:
        case PartKind::Transistor:
        case PartKind::Pot:
        case PartKind::Ift: return 3;
        case PartKind::Trimmer:
        case PartKind::Led:
        case PartKind::Other: return 0;
    }
    // Reached by a value outside the cases above, which the cast from the int in PcbPart::kind
    // does not rule out.
    return 0;
}

std::vector<int> partsInDrawingOrder(const BoardModel& model, const PartValues& values, int boardIndex)
{
    std::vector<int> order;
    // One sweep per pass keeps model order within the pass without sorting: C1, R1, IC1, R2 come
    // out as indices 1, 3, 2, 0. Kinds of pass 0 match no sweep and so drop out.
    for (int pass = 1; pass <= 3; ++pass)
        for (std::size_t i = 0; i < model.parts.size(); ++i)
        {
            const PcbPart& part = model.parts[i];
            const auto kind = static_cast<PartKind>(part.kind);
            if (part.board != boardIndex || drawingPass(kind) != pass || !hasPadsToDraw(kind, part.pads.size()))
                continue;
            const ShownValue shown = shownValue(values, model, part);
            // A part with no entry at all (found is false) is still drawn.
            if (shown.found && shown.text.isEmpty())
                continue; // the unit lacks this part
            order.push_back(static_cast<int>(i));
        }
    return order;
}

juce::String boardCaption(const PcbBoard& board)
{
    return board.name + "  " + board.number;
}

juce::Rectangle<float> boardCaptionBox(const PcbBoard& board)
{
    const auto bounds = board.outline.getBounds();
    // Both places leave 1.5 mm between box and board edge, as the box is 4 mm high. The left side
    // is measured at the box's mid-height: a rectangle with its left at 20 and its bottom at 200
    // gives top 194.5, measured at 196.5, and x = 24.
    const float top = board.id.startsWith("jack") ? bounds.getY() + 1.5f : bounds.getBottom() - 5.5f;
    return {leftEdgeAt(board.outline, top + 2.0f, bounds.getX()) + 4.0f, top, 120.0f, 4.0f};
}

float pixelsPerMillimetre(const juce::AffineTransform& t)
{
    // The root of the determinant's magnitude is unaffected by rotation or mirroring. Unequal
    // scales of 4 and 9 give their geometric mean, 6.
    return std::sqrt(std::abs(t.mat00 * t.mat11 - t.mat01 * t.mat10));
}

std::vector<PartLabel> partLabels(const BoardModel& model, const PartValues& values, float zoom)
{
    std::vector<PartLabel> labels;
    // A zoom of exactly 5 still gives the test points alone.
    const bool detailed = zoom > detailZoom;
    for (std::size_t i = 0; i < model.parts.size(); ++i)
    {
        const PcbPart& part = model.parts[i];
        const auto kind = static_cast<PartKind>(part.kind);
        if (part.pads.empty())
            continue;
        if (!detailed)
        {
            if (kind != PartKind::TestPoint)
                continue;
            const auto p = part.pads.front();
            labels.push_back(
                {static_cast<int>(i), part.ref, {p.x - 5.0f, p.y - 3.6f, 10.0f, 2.4f}, 2.2f, juce::Colour(0xe6e6ece6)});
            continue;
        }
        if (!isLabelled(kind))
            continue;
        const auto c = padMean(part.pads);
        float lift = 2.2f;
        if (kind == PartKind::Ift)
            lift = 5.8f;
        else if (kind == PartKind::Capacitor)
            lift = reachesValue(parsePartValue(shownValue(values, model, part).text), 1e-6) ? 3.6f : 2.2f;
        else if (kind == PartKind::Ic)
        {
            // An IC's label must clear its upper pad row, wherever the pad mean lies. With rows at
            // y = 10 and 17.6 the mean is 13.8 and the lift 5.6, so the box ends at 8.6, 1.4 mm
            // above the row.
            float top = part.pads.front().y;
            for (const auto& p : part.pads)
                top = std::min(top, p.y);
            lift = c.y - top + 1.8f;
        }
        labels.push_back({static_cast<int>(i),
                          part.ref,
                          {c.x - 6.0f, c.y - lift - 1.2f, 12.0f, 1.6f},
                          1.35f,
                          juce::Colour(0xd9e6ece6)});
    }
    return labels;
}

void drawTransformer(juce::Graphics& g, juce::Rectangle<float> box)
{
    juce::Path body;
    body.addRoundedRectangle(box, 1.5f);
    g.setColour(juce::Colour(0x47000000));
    // Both shadows go under the body, so only their rims at the lower right show; the farther one
    // is fainter.
    g.fillPath(body, juce::AffineTransform::translation(1.04f, 2.04f));
    g.setColour(juce::Colour(0x29000000));
    g.fillPath(body, juce::AffineTransform::translation(2.07f, 3.92f));
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff6a6e73), box.getTopLeft(), juce::Colour(0xff3a3d41),
                                           box.getBottomRight(), false));
    g.fillPath(body);

    // Takes the fractions off each side, so 0.16 leaves 68% of the width. The clamp stops a
    // fraction above one half from giving a negative size.
    const auto shrunk = [](juce::Rectangle<float> r, float fx, float fy) {
        const float dx = fx * r.getWidth(), dy = fy * r.getHeight();
        return juce::Rectangle<float>(r.getX() + dx, r.getY() + dy, std::max(r.getWidth() - 2 * dx, 0.0f),
                                      std::max(r.getHeight() - 2 * dy, 0.0f));
    };
    const auto core = shrunk(box, 0.16f, 0.1f);
    g.setColour(juce::Colour(0xff2c2f33));
    g.fillRect(core);
    g.setColour(juce::Colour(0xffb8743a));
    g.fillRect(shrunk(core, 0.22f, 0.18f));
}

void drawBoard(juce::Graphics& g, const BoardModel& model, const PartValues& values, int boardIndex)
{
    // The index is not checked; it must name a board of the model.
    const PcbBoard& board = model.boards[static_cast<std::size_t>(boardIndex)];

    g.setColour(juce::Colour(0x24000000));
    // The translucent copies overlap, so the shadow is darkest next to the board and fades
    // outwards.
    for (const auto offset :
         {juce::Point<float>(1.5f, 2.7f), juce::Point<float>(1.0f, 1.8f), juce::Point<float>(0.5f, 0.9f)})
        g.fillPath(board.outline, juce::AffineTransform::translation(offset));
    g.setColour(laminate);
    g.fillPath(board.outline);

    {
        // Cuts pads and traces off at the outline. The clip ends with this block, because half of
        // the edge stroke below lies outside the outline.
        juce::Graphics::ScopedSaveState state(g);
        g.reduceClipRegion(board.outline);
        g.setColour(copper);
        g.fillPath(board.pads);
        // One width for each entry of board.traces, indexed unchecked: the two must keep the same
        // length.
        const float widths[] = {0.5f, 0.65f, 0.8f};
        for (std::size_t k = 0; k < board.traces.size(); ++k)
            g.strokePath(board.traces[k],
                         juce::PathStrokeType(widths[k], juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setColour(boardEdge);
    g.strokePath(board.outline, juce::PathStrokeType(0.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    g.setColour(captionColour);
    drawTextInBox(g, boardCaption(board), boardCaptionBox(board), boardFont(true, 2.6f),
                  juce::Justification::centredLeft);

    for (const int i : partsInDrawingOrder(model, values, boardIndex))
    {
        const PcbPart& part = model.parts[static_cast<std::size_t>(i)];
        drawPart(g, board, part, shownValue(values, model, part).text);
    }
}

void drawBoardPicture(juce::Graphics& g, const juce::AffineTransform& toPixels, int serialNumber,
                      const BoardModel& model)
{
    g.fillAll(background);
    const PartValues values = partValues(serialNumber);

    juce::Graphics::ScopedSaveState state(g);
    g.addTransform(toPixels);

    // Lowest first: the jack boards, the transformer, the main and voicing boards,
    // the switch board. Other levels (the power supply on the chassis floor) are
    // hidden under the rest.
    const auto drawLevel = [&](int level) {
        // Boards sharing a level are painted in model order, the later over the earlier.
        for (std::size_t b = 0; b < model.boards.size(); ++b)
            if (model.boards[b].level == level)
                drawBoard(g, model, values, static_cast<int>(b));
    };
    drawLevel(2);
    drawTransformer(g, model.transformer);
    drawLevel(1);
    drawLevel(0);

    // Font and fontHeight must start out equal, since the loop builds a new font only when the
    // height changes.
    juce::Font font = boardFont(true, 1.0f);
    float fontHeight = 1.0f;
    // The zoom comes from toPixels alone; scaling already present in the context does not count
    // towards the label detail.
    for (const PartLabel& label : partLabels(model, values, pixelsPerMillimetre(toPixels)))
    {
        if (label.height != fontHeight)
        {
            fontHeight = label.height;
            font = boardFont(true, fontHeight);
        }
        g.setColour(label.colour);
        drawTextInBox(g, label.text, label.box, font, juce::Justification::centred);
    }
}

} // namespace vo808
