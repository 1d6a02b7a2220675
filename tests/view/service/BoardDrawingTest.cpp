// The board drawing's rules: the order of boards and layers, which parts are drawn and
// in which pass, the captions' places, and the reference labels by zoom.

#include "tests/support/JuceTestEnvironment.h"
#include "tests/support/RecordingContext.h"
#include "tests/view/service/ServiceTestSupport.h"
#include "view/service/BoardDrawing.h"
#include "view/service/PartDrawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace vo808 {
namespace {

using testkit::makePart;
using P = juce::Point<float>;

// Boards are recognised in a recorded drawing by this fill alone, so it has to equal the colour
// the drawing gives a board's surface.
const juce::Colour laminate(0xff0f6247);

// Both designator and board must match, because the same designator can stand on several boards.
// The pointer leads into model.parts and holds only while that vector is left alone.
const PcbPart* findPart(const BoardModel& model, const char* board, const char* ref)
{
    for (const PcbPart& part : model.parts)
        if (part.ref == ref && model.boards[static_cast<std::size_t>(part.board)].id == board)
            return &part;
    return nullptr;
}

// The index comes from pointer subtraction, so the part must be an element of this very model's
// parts. A part that was not found gives -1, which the callers assert against.
int indexOf(const BoardModel& model, const PcbPart* part)
{
    return part == nullptr ? -1 : static_cast<int>(part - model.parts.data());
}

// Position of the first op that satisfies `match`, or -1.
template <typename Match>
int firstOp(const testkit::RecordingContext& context, Match match)
{
    // Ops are kept in the order they were drawn, so comparing two of these positions tells which
    // thing was painted first and lies underneath.
    const auto it = std::find_if(context.ops.begin(), context.ops.end(), match);
    return it == context.ops.end() ? -1 : static_cast<int>(it - context.ops.begin());
}

TEST(BoardDrawing, ZoomIsTheTransformsLinearScale)
{
    // The translation must not count towards the zoom.
    EXPECT_FLOAT_EQ(pixelsPerMillimetre(juce::AffineTransform::scale(5.0f).translated(100, 3)), 5.0f);
    EXPECT_FLOAT_EQ(pixelsPerMillimetre(testkit::serviceZoomOne()), 916.0f / 470.0f);
    // The zoom is the square root of the determinant: a rotation has determinant 1 and the scaling
    // 8 * 2 = 16, which gives 4. Averaging the two scales would give 5.
    EXPECT_NEAR(pixelsPerMillimetre(juce::AffineTransform::rotation(0.7f).scaled(8.0f, 2.0f)), 4.0f, 1e-5f);
}

TEST(BoardDrawing, LabelsFollowTheZoom)
{
    const BoardModel& model = boardModel();
    const PartValues values = partValues(103852);
    // Counted from the real board data rather than written as a number, so the test still holds
    // when test points are added.
    const auto testPoints = std::count_if(model.parts.begin(), model.parts.end(), [](const PcbPart& p) {
        return p.kind == static_cast<int>(PartKind::TestPoint);
    });
    ASSERT_GT(testPoints, 0);

    // At 5 px/mm and below: the test points alone, large, above their pad.
    const auto coarse = partLabels(model, values, 5.0f);
    EXPECT_EQ(static_cast<long>(coarse.size()), testPoints);
    for (const PartLabel& label : coarse)
    {
        // A label names its part by index into model.parts, not by designator.
        const PcbPart& part = model.parts[static_cast<std::size_t>(label.part)];
        EXPECT_EQ(part.kind, static_cast<int>(PartKind::TestPoint));
        EXPECT_EQ(label.text, part.ref);
        // In millimetres: 10 wide and centred on the pad, reaching from 3.6 above it to 1.2 above
        // it, since -3.6 + 2.4 = -1.2.
        EXPECT_EQ(label.box, juce::Rectangle<float>(part.pads[0].x - 5, part.pads[0].y - 3.6f, 10, 2.4f));
        EXPECT_FLOAT_EQ(label.height, 2.2f);
        EXPECT_EQ(label.colour, juce::Colour(0xe6e6ece6));
    }

    // Just above: every labelled kind, small.
    const auto fine = partLabels(model, values, 5.01f);
    // Collecting the kinds in a set reduces many labels to one entry each, so the counts below are
    // 1 for a kind that is labelled and 0 for one that is not.
    std::set<int> kinds;
    for (const PartLabel& label : fine)
    {
        kinds.insert(model.parts[static_cast<std::size_t>(label.part)].kind);
        EXPECT_FLOAT_EQ(label.height, 1.35f);
        EXPECT_EQ(label.colour, juce::Colour(0xd9e6ece6));
    }
    for (const PartKind kind : {PartKind::Resistor, PartKind::Capacitor, PartKind::Diode, PartKind::Transistor,
                                PartKind::Ic, PartKind::Connector, PartKind::TestPoint})
        EXPECT_EQ(kinds.count(static_cast<int>(kind)), 1u) << static_cast<int>(kind);
    // These kinds stay without a reference label even at the finer zoom.
    for (const PartKind kind :
         {PartKind::Pot, PartKind::Trimmer, PartKind::SwitchPart, PartKind::Led, PartKind::WireLink})
        EXPECT_EQ(kinds.count(static_cast<int>(kind)), 0u) << static_cast<int>(kind);
}

TEST(BoardDrawing, LabelsSitAboveTheirPartsBody)
{
    // The pot comes last, so leaving it out does not shift the others, and labels[i] belongs to
    // part i.
    const BoardModel model =
        testkit::oneBoardModel("main", {makePart("C1", {{10, 10}, {15, 10}}), makePart("C2", {{30, 10}, {35, 10}}),
                                        makePart("IC3", {{50, 20}, {52.54f, 20}, {52.54f, 12.38f}, {50, 12.38f}}),
                                        makePart("IFT1", {{70, 10}, {74, 14}}), makePart("R4", {{10, 40}, {20, 40}}),
                                        makePart("X5", {{30, 40}}), makePart("VR6", {{50, 40}})});
    // Values are looked up by board and designator. Only the capacitors need one here: 47u lifts
    // its label by 3.6 mm, 0.047u by 2.2 mm.
    const PartValues values{{{"main", "C1"}, "47u"}, {{"main", "C2"}, "0.047u"}};
    const auto labels = partLabels(model, values, 10.0f);
    ASSERT_EQ(labels.size(), 6u); // not the pot
    // The box is 12 by 1.6 mm around the pads' centre. For C1, with pads at x 10 and 15 and a lift
    // of 3.6, it starts at x = 12.5 - 6 = 6.5 and y = 10 - 3.6 - 1.2 = 5.2.
    const auto boxAbove = [](P c, float lift) { return juce::Rectangle<float>(c.x - 6, c.y - lift - 1.2f, 12, 1.6f); };
    EXPECT_EQ(labels[0].box, boxAbove({12.5f, 10}, 3.6f));
    EXPECT_EQ(labels[1].box, boxAbove({32.5f, 10}, 2.2f));
    EXPECT_EQ(labels[2].text, "IC3");
    // Halfway between the pad columns: (50 + 52.54) / 2 = 51.27. These sums are not exact in
    // float, hence the tolerance.
    EXPECT_NEAR(labels[2].box.getCentreX(), 51.27f, 1e-4f);
    EXPECT_NEAR(labels[2].box.getY(), 12.38f - 1.8f - 1.2f, 1e-4f); // 1.8 mm above the top pads
    // The pads at (70, 10) and (74, 14) have their centre at (72, 12), so the box starts at y = 12
    // - 5.8 - 1.2 = 5.
    EXPECT_EQ(labels[3].box, boxAbove({72, 12}, 5.8f));
    EXPECT_EQ(labels[4].box, boxAbove({15, 40}, 2.2f));
    EXPECT_EQ(labels[5].text, "X5");
}

TEST(BoardDrawing, AnEarlyUnitsMissingCapacitorIsLabelledButNotDrawn)
{
    const BoardModel& model = boardModel();
    const int c203 = indexOf(model, findPart(model, "main", "C203"));
    ASSERT_GE(c203, 0);
    const int mainBoard = model.parts[static_cast<std::size_t>(c203)].board;
    // Only the part values depend on the serial number; the model stays the same, so a difference
    // in the order comes from the values alone.
    const auto drawn = [&](int serial) {
        const auto order = partsInDrawingOrder(model, partValues(serial), mainBoard);
        return std::find(order.begin(), order.end(), c203) != order.end();
    };
    EXPECT_TRUE(drawn(103852));
    // The boundary is exact: serial 300 is the first with the capacitor and 299 the last without
    // it.
    EXPECT_TRUE(drawn(300));
    EXPECT_FALSE(drawn(299));
    // Labels are made from the model's parts, so the place of an unfitted part keeps its name.
    const auto labels = partLabels(model, partValues(299), 10.0f);
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](const PartLabel& l) { return l.part == c203; }));
}

TEST(BoardDrawing, CaptionsNearTheTopOfJackBoardsAndTheBottomOfOthers)
{
    const BoardModel& model = boardModel();
    ASSERT_EQ(model.boards.size(), 5u);
    for (const PcbBoard& board : model.boards)
    {
        const auto bounds = board.outline.getBounds();
        const auto box = boardCaptionBox(board);
        // The box is 4 mm high, so starting 5.5 mm above the bottom edge leaves the same 1.5 mm
        // margin that the jack boards have at the top.
        EXPECT_FLOAT_EQ(box.getY(), board.id.startsWith("jack") ? bounds.getY() + 1.5f : bounds.getBottom() - 5.5f)
            << board.id;
        EXPECT_EQ(box.getWidth(), 120.0f);
        EXPECT_EQ(box.getHeight(), 4.0f);
        // The caption starts on the board, 4 mm from its left side at that height.
        EXPECT_TRUE(board.outline.contains(box.getX() - 3.9f, box.getCentreY())) << board.id;
        EXPECT_FALSE(board.outline.contains(box.getX() - 4.1f, box.getCentreY())) << board.id;
    }
    // Index 2 is the main board, because the loader puts the two jack boards before it.
    EXPECT_EQ(boardCaption(model.boards[2]), "MAIN BOARD  OP3116-130");
}

TEST(BoardDrawing, PartsAreDrawnInPassesWhateverTheirOrder)
{
    // A can over a standing resistor, an IC, a wire link, and parts the drawing
    // leaves out: a one-pad resistor, a two-pad IC, a trimmer, an LED, an unknown.
    const BoardModel model = testkit::oneBoardModel(
        "main", {makePart("C1", {{10, 10}, {12.5f, 10}}), makePart("IC2", {{30, 10}, {32.54f, 10}, {32.54f, 2.38f}}),
                 makePart("R3", {{11, 10}, {14, 10}}), makePart("J4", {{40, 40}, {50, 40}}), makePart("R5", {{60, 60}}),
                 makePart("IC6", {{70, 70}, {72.54f, 70}}), makePart("TM1", {{80, 80}, {82, 80}, {84, 80}}),
                 makePart("LED7", {{80, 90}, {82, 90}}), makePart("X8", {{90, 90}})});
    const PartValues values{{{"main", "C1"}, "47u"}, {{"main", "R3"}, "10k"}};
    // Indices into the parts above: the resistor R3, the link J4, the IC, and the can C1 last,
    // although C1 was listed first. Indices 4 to 8 are missing because those parts are not drawn.
    EXPECT_EQ(partsInDrawingOrder(model, values, 0), (std::vector<int>{2, 3, 1, 0}));

    testkit::RecordingContext context;
    {
        juce::Graphics g(context);
        drawBoard(g, model, values, 0);
    }
    // The first digit of R3's 10k is 1, so a ring in that band colour shows where the resistor was
    // drawn; the vent colour below does the same for the can.
    const int ring = firstOp(
        context, [](const auto& op) { return op.isColour(bandColour(1).withAlpha(static_cast<juce::uint8>(0xe6))); });
    const int vent = firstOp(context, [](const auto& op) { return op.isColour(juce::Colour(0xff6f757d)); });
    ASSERT_GE(ring, 0);
    ASSERT_GE(vent, 0);
    // R3 and C1 overlap between x 11 and 12.5, so the can covers the resistor only if it is drawn
    // later.
    EXPECT_LT(ring, vent);
    // Nothing of the left-out parts: every lead belongs to R3 or IC2.
    for (const auto& op : context.opsIn(juce::Colour(0xff8d9298)))
        EXPECT_LT(op.deviceBounds().getRight(), 40.0f);
}

TEST(BoardDrawing, BoardsByLevelWithTheTransformerBetween)
{
    BoardModel model;
    const auto board = [](const char* id, int level, juce::Rectangle<float> r) {
        PcbBoard b;
        b.id = id;
        b.name = juce::String(id).toUpperCase();
        b.level = level;
        b.outline.addRectangle(r);
        return b;
    };
    // Listed out of level order on purpose, so that the expected order can come only from sorting
    // by level, highest first.
    model.boards = {board("main", 1, {0, 0, 50, 50}), board("switch", 0, {0, 60, 50, 10}),
                    board("jacka", 2, {60, 0, 20, 10}), board("power", 3, {60, 60, 20, 20})};
    model.transformer = {60, 20, 20, 30};

    testkit::RecordingContext context;
    {
        juce::Graphics g(context);
        drawBoardPicture(g, juce::AffineTransform::scale(2.0f), 103852, model);
    }
    ASSERT_FALSE(context.ops.empty());
    EXPECT_TRUE(context.ops.front().isColour(juce::Colour(0xff15171a)));
    std::vector<float> laminateTops;
    for (const auto& op : context.opsIn(laminate))
        laminateTops.push_back(op.deviceBounds().getX() * 1000 + op.deviceBounds().getY());
    // jacka, then main, then switch; the power supply board is never drawn.
    EXPECT_EQ(laminateTops, (std::vector<float>{120 * 1000, 0, 120}));
    // The transformer has no laminate, so it is found by the first colour of its gradient.
    const int transformer = firstOp(context, [](const auto& op) {
        return op.fill.isGradient() && op.fill.gradient->getColour(0) == juce::Colour(0xff6a6e73);
    });
    const auto laminates = [&] {
        std::vector<int> at;
        for (std::size_t i = 0; i < context.ops.size(); ++i)
            if (context.ops[i].isColour(laminate))
                at.push_back(static_cast<int>(i));
        return at;
    }();
    ASSERT_EQ(laminates.size(), 3u);
    // laminates[0] is jacka at level 2 and laminates[1] is main at level 1, so the transformer is
    // painted over the jack board and under the main board.
    EXPECT_GT(transformer, laminates[0]);
    EXPECT_LT(transformer, laminates[1]);

    // An empty model: the ground and an empty transformer.
    BoardModel empty;
    testkit::RecordingContext nothing;
    {
        juce::Graphics g(nothing);
        drawBoardPicture(g, juce::AffineTransform(), 103852, empty);
    }
    EXPECT_TRUE(nothing.opsIn(laminate).empty());
}

} // namespace
} // namespace vo808
