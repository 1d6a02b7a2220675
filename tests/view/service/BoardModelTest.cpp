// The board model's rules on small board documents written here: load order,
// the switch board's displacement, part kinds, catalogue matching, LEDs and
// trimmers, pad ownership, and the seeded spanning forest of traces.

#include "view/service/BoardDrawing.h"
#include "view/service/BoardModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vo808 {
namespace {

using Polyline = std::vector<juce::Point<float>>;

// The sub-paths of a path as lists of points.
std::vector<Polyline> polylines(const juce::Path& path)
{
    // Only starts and straight segments are collected; curves and closing segments would be passed
    // over, which is enough for traces made of straight runs.
    std::vector<Polyline> lines;
    juce::Path::Iterator it(path);
    while (it.next())
    {
        if (it.elementType == juce::Path::Iterator::startNewSubPath)
            lines.push_back({{it.x1, it.y1}});
        else if (it.elementType == juce::Path::Iterator::lineTo)
            lines.back().push_back({it.x1, it.y1});
    }
    return lines;
}

std::vector<Polyline> allTraces(const PcbBoard& board)
{
    // A board keeps its traces in one path per width class. Flattening them loses the width, so
    // tests that care about it read board.traces directly.
    std::vector<Polyline> lines;
    for (const juce::Path& trace : board.traces)
        for (const Polyline& line : polylines(trace))
            lines.push_back(line);
    return lines;
}

// Pad edges come from sums such as 2 - 0.9 that float cannot hold exactly, so boxes are compared
// to within 1e-4 mm instead of with ==.
bool sameBox(juce::Rectangle<float> a, juce::Rectangle<float> b)
{
    return std::abs(a.getX() - b.getX()) < 1e-4f && std::abs(a.getY() - b.getY()) < 1e-4f
           && std::abs(a.getWidth() - b.getWidth()) < 1e-4f && std::abs(a.getHeight() - b.getHeight()) < 1e-4f;
}

// Only the end points count, in either direction. The bend between them depends on the seeded
// draws, and tests about connection should not depend on that.
bool joins(const std::vector<Polyline>& lines, juce::Point<float> a, juce::Point<float> b)
{
    for (const Polyline& line : lines)
        if ((line.front() == a && line.back() == b) || (line.front() == b && line.back() == a))
            return true;
    return false;
}

BoardModel build(const std::string& document, const std::vector<BoardPart>& catalogue = {},
                 const std::vector<juce::Point<float>>& stepLeds = {})
{
    // Catalogue and step LEDs default to empty, so a test that passes neither sees what the
    // document alone produces.
    return buildBoardModel(juce::String(document), catalogue, stepLeds);
}

// A document whose boards are the given ids (outline a 10 mm square), with pads and
// parts given as JSON text.
std::string document(const std::vector<std::string>& boardIds, const std::string& pads, const std::string& parts,
                     const std::string& extra = "")
{
    // The number is written as "N-main (123)" so that every board carries a bracketed tail for the
    // loader to cut. The longer raw string delimiter is needed because that text contains a
    // bracket followed by a quote, which would end a plain raw string.
    std::string boards;
    for (const std::string& id : boardIds)
        boards += std::string(boards.empty() ? "" : ", ") + R"({"id": ")" + id + R"(", "name": ")" + id
                  + R"( BOARD", "number": "N-)" + id
                  + R"json( (123)", "level": 1, "outline": [[0, 0], [10, 0], [10, 10], [0, 10]]})json";
    // Pads are the members of an object keyed by board id, parts the elements of an array. Extra
    // text goes in after the array as it stands, so it must bring its own leading comma.
    return R"({"boards": [)" + boards + R"(], "pads": {)" + pads + R"(}, "parts": [)" + parts + "]" + extra + "}";
}

TEST(BoardModel, LoadsTheFiveBoardsInLoadOrderAndLeavesOutWhatItCannotPlace)
{
    // The boards are listed out of load order, with one that is not loaded. Of the parts, R1 sits
    // on that board, R3 on a board that does not exist, and SW2 has no pads, so only R2 and C4 can
    // remain.
    const BoardModel model = build(document({"power", "switch", "main", "jackb", "voicing", "jacka"}, "",
                                            R"({"ref": "R1", "board": "power", "pads": [[1, 1], [2, 2]]},
           {"ref": "R2", "board": "main", "pads": [[1, 1], [2, 2]], "pin1": true},
           {"ref": "R3", "board": "elsewhere", "pads": [[1, 1]]},
           {"ref": "SW2", "board": "voicing", "pads": []},
           {"ref": "C4", "board": "switch", "pads": [[3, 4]]})"));

    std::vector<std::string> ids;
    for (const PcbBoard& board : model.boards)
        ids.push_back(board.id.toStdString());
    // The order is the loader's own, not the document's, and power is missing from it. Other rules
    // depend on these positions, such as the seed of each board's traces.
    EXPECT_EQ(ids, (std::vector<std::string>{"jacka", "jackb", "main", "voicing", "switch"}));
    EXPECT_EQ(model.boards[2].name, "main BOARD");
    // The document says "N-main (123)"; the bracketed part and the space before it are cut off.
    EXPECT_EQ(model.boards[2].number, "N-main");
    EXPECT_EQ(model.boards[2].level, 1);

    ASSERT_EQ(model.parts.size(), 2u);
    EXPECT_EQ(model.parts[0].ref, "R2");
    // The index counts loaded boards: main was third in the document and is third here, but switch
    // was second there and is 4 here.
    EXPECT_EQ(model.parts[0].board, 2);
    EXPECT_TRUE(model.parts[0].pin1);
    EXPECT_EQ(model.parts[1].ref, "C4");
    EXPECT_EQ(model.parts[1].board, 4);
    // A part without the pin1 field reads as false.
    EXPECT_FALSE(model.parts[1].pin1);
}

TEST(BoardModel, ARepeatedBoardIsLoadedTwiceAndItsPartsGoToTheLaterCopy)
{
    // Neither board has an outline, level or pads, which also shows that those fields may be
    // missing.
    const BoardModel model = build(R"({"boards": [{"id": "main", "name": "FIRST", "number": "A"},
                                                  {"id": "main", "name": "SECOND", "number": "B"}],
                                       "parts": [{"ref": "R1", "board": "main", "pads": [[1, 1]]}]})");
    ASSERT_EQ(model.boards.size(), 2u);
    EXPECT_EQ(model.boards[0].name, "FIRST");
    EXPECT_EQ(model.boards[1].name, "SECOND");
    EXPECT_EQ(model.boards[1].number, "B");
    ASSERT_EQ(model.parts.size(), 1u);
    // Both copies share one id, so a part's board name alone cannot tell them apart; the later one
    // wins.
    EXPECT_EQ(model.parts[0].board, 1);
}

TEST(BoardModel, TheSwitchBoardMovesTowardsTheFrontAndTheTransformerDoesNot)
{
    // Both boards have a pad at the same place and a part with the same designator, so any
    // difference between them is the displacement.
    const BoardModel model = build(document({"main", "switch"}, R"("switch": [[2, 3, 0]], "main": [[2, 3, 0]])",
                                            R"({"ref": "SW1", "board": "switch", "pads": [[2, 3], [4, 5]]},
                                               {"ref": "SW1", "board": "main", "pads": [[2, 3]]})",
                                            R"(, "transformer": {"name": "T", "box": [69, 154, 27, 90]})"));
    const PcbBoard& main = model.boards[0];
    const PcbBoard& sw = model.boards[1];
    EXPECT_EQ(main.yOffset, 0.0f);
    // The shift is 62 mm in y. Outline, pads and part pads must all take it, or labels and bodies
    // would come apart from the board under them.
    EXPECT_EQ(sw.yOffset, 62.0f);
    EXPECT_EQ(main.outline.getBounds(), juce::Rectangle<float>(0, 0, 10, 10));
    EXPECT_EQ(sw.outline.getBounds(), juce::Rectangle<float>(0, 62, 10, 10));
    EXPECT_TRUE(sameBox(main.pads.getBounds(), {1.1f, 2.1f, 1.8f, 1.8f}));
    // The pad at (2, 3) moves to (2, 65); with a radius of 0.9 its box starts at (1.1, 64.1).
    EXPECT_TRUE(sameBox(sw.pads.getBounds(), {1.1f, 64.1f, 1.8f, 1.8f}));
    // Parts keep the document's order, so index 0 is the one on the switch board although main is
    // loaded first. Both of its pads move: 3 + 62 = 65 and 5 + 62 = 67.
    EXPECT_EQ(model.parts[0].pads, (std::vector<juce::Point<float>>{{2, 65}, {4, 67}}));
    EXPECT_EQ(model.parts[1].pads, (std::vector<juce::Point<float>>{{2, 3}}));
    // Opposite corners in either order give one rectangle.
    EXPECT_EQ(model.transformer, juce::Rectangle<float>(27, 90, 42, 64));
    // There are no boards here, so the transformer is read independently of them.
    const BoardModel straight = build(R"({"transformer": {"box": [27, 90, 69, 154]}})");
    EXPECT_EQ(straight.transformer, model.transformer);
}

TEST(BoardModel, PadShapesFollowTheirKind)
{
    const BoardModel model =
        build(document({"main"}, R"("main": [[0, 0, 0], [10, 0, 1], [20, 0, 2], [30, 0, 3]])", ""));
    // Expected boxes around pads spaced 10 mm apart, so that a probe beside one pad cannot land on
    // the next. Kind 1 is wider and kind 2 taller by 0.4 mm; kind 3 has the extent of kind 0.
    const std::vector<std::pair<int, juce::Rectangle<float>>> expected{{0, {-0.9f, -0.9f, 1.8f, 1.8f}},
                                                                       {1, {8.9f, -0.9f, 2.2f, 1.8f}},
                                                                       {2, {19.1f, -1.1f, 1.8f, 2.2f}},
                                                                       {3, {29.1f, -0.9f, 1.8f, 1.8f}}};
    const juce::Path& pads = model.boards[0].pads;
    // Each edge is bracketed by a probe 0.05 mm inside it and one 0.05 mm outside. For kind 1 at x
    // = 10 the half width is 1.1, so 11.05 must be filled and 11.15 empty. The probes lie on the
    // axes through the centre, where the shape of the corners plays no part.
    for (const auto& [kind, box] : expected)
    {
        EXPECT_TRUE(pads.getBounds().contains(box)) << "kind " << kind;
        EXPECT_TRUE(pads.contains(box.getCentre())) << "kind " << kind;
        EXPECT_TRUE(pads.contains(box.getCentre() + juce::Point<float>(box.getWidth() / 2 - 0.05f, 0)))
            << "kind " << kind;
        EXPECT_FALSE(pads.contains(box.getCentre() + juce::Point<float>(box.getWidth() / 2 + 0.05f, 0)))
            << "kind " << kind;
        EXPECT_TRUE(pads.contains(box.getCentre() + juce::Point<float>(0, box.getHeight() / 2 - 0.05f)))
            << "kind " << kind;
        EXPECT_FALSE(pads.contains(box.getCentre() + juce::Point<float>(0, box.getHeight() / 2 + 0.05f)))
            << "kind " << kind;
    }
}

TEST(BoardModel, PartKindsComeFromTheDesignatorsLetters)
{
    // The letters must match in full and in upper case: IFT1 is not an IC and r1 is no resistor. A
    // suffix after the digits is ignored, as in R5a. ICX has no digit after its letters and is
    // Other, while LED is accepted without a number.
    const std::vector<std::pair<const char*, PartKind>> cases{
        {"R49", PartKind::Resistor},   {"R5a", PartKind::Resistor},   {"C11", PartKind::Capacitor},
        {"D13", PartKind::Diode},      {"Q39", PartKind::Transistor}, {"IC4", PartKind::Ic},
        {"VR17", PartKind::Pot},       {"TM3", PartKind::Trimmer},    {"CN1", PartKind::Connector},
        {"SW2", PartKind::SwitchPart}, {"LED3", PartKind::Led},       {"LED", PartKind::Led},
        {"J12", PartKind::WireLink},   {"TP5", PartKind::TestPoint},  {"IFT1", PartKind::Ift},
        {"X1", PartKind::Other},       {"r1", PartKind::Other},       {"ICX", PartKind::Other},
        {"", PartKind::Other}};
    for (const auto& [ref, kind] : cases)
        EXPECT_EQ(partKindOf(ref), kind) << ref;
}

BoardPart entry(const std::string& ref, const std::string& netlist, const std::string& board, const std::string& value)
{
    // The last member is left empty because matching is tested on designator, board and value
    // only.
    return BoardPart{ref, netlist, board, value, {}};
}

TEST(BoardModel, PartsTakeTheirCatalogueEntriesByBoardAndDesignator)
{
    // The numbers at the right are the indices that the expectations below refer to.
    const std::vector<BoardPart> catalogue{
        entry("IC2a", "bd", "main", "op-amp"),     // 0
        entry("IC20", "bd", "main", "op-amp"),     // 1
        entry("IC2ab", "bd", "main", "op-amp"),    // 2
        entry("IC2a", "cy", "voicing", "op-amp"),  // 3
        entry("R4a", "bd", "main", "1k"),          // 4
        entry("IC2b", "sd", "main", "comparator"), // 5
        entry("R4", "sd", "main", "4.7k"),         // 6
        entry("R103", "cp", "main", "22k"),        // 7
        entry("R103", "ma", "main", "10k"),        // 8
        entry("R103", "cy", "voicing", "1M"),      // 9
        entry("IC2", "rs", "main", "op-amp"),      // 10
    };
    const BoardModel model = build(document({"main", "voicing"}, "",
                                            R"({"ref": "IC2", "board": "main", "pads": [[1, 1]]},
                                               {"ref": "R4", "board": "main", "pads": [[1, 1]]},
                                               {"ref": "R103", "board": "main", "pads": [[1, 1]]},
                                               {"ref": "IC2", "board": "voicing", "pads": [[1, 1]]},
                                               {"ref": "R9", "board": "main", "pads": [[1, 1]]})"),
                                   catalogue);
    ASSERT_EQ(model.parts.size(), 5u);
    // IC2 collects its sections across netlists: IC2a, IC2b and the plain IC2. IC20 is another
    // part, IC2ab has more than one section letter, and entry 3 is on the other board.
    EXPECT_EQ(model.parts[0].catalogue, (std::vector<int>{0, 5, 10}));
    // The value comes from the first entry taken, so entry 0 decides and the comparator of entry 5
    // does not.
    EXPECT_EQ(model.parts[0].catalogueValue, "op-amp");
    // R4a at index 4 is not a section of R4. The extra letter that joins IC2a to IC2 is not
    // accepted for a resistor.
    EXPECT_EQ(model.parts[1].catalogue, (std::vector<int>{6}));
    EXPECT_EQ(model.parts[1].catalogueValue, "4.7k");
    // The clap's entry comes first; the maracas' entry of the same designator is not taken again.
    EXPECT_EQ(model.parts[2].catalogue, (std::vector<int>{7}));
    EXPECT_EQ(model.parts[2].catalogueValue, "22k");
    // The same designator on voicing takes only that board's entry, so the two IC2 parts share
    // nothing.
    EXPECT_EQ(model.parts[3].catalogue, (std::vector<int>{3}));
    // A part without an entry is kept, with an empty list and an empty value.
    EXPECT_TRUE(model.parts[4].catalogue.empty());
    EXPECT_EQ(model.parts[4].catalogueValue, "");
}

TEST(BoardModel, MainBoardDiodesUnderAStepLedAreLedsAndTrimmersGetTheirSetUpRow)
{
    // The one step LED is at (100, 100). The distance is taken from the middle of a part's pads:
    // D1 lies at (98, 100), 2 mm away, and D2 at (104, 100), 4 mm away.
    const BoardModel model = build(document({"main", "voicing", "switch"}, "",
                                            R"({"ref": "D1", "board": "main", "pads": [[97, 100], [99, 100]]},
                                               {"ref": "D2", "board": "main", "pads": [[104, 100], [104, 100]]},
                                               {"ref": "D3", "board": "voicing", "pads": [[100, 100]]},
                                               {"ref": "TM1", "board": "main", "pads": [[1, 1]]},
                                               {"ref": "TM2", "board": "main", "pads": [[1, 1]]},
                                               {"ref": "TM3", "board": "main", "pads": [[1, 1]]},
                                               {"ref": "TM4", "board": "main", "pads": [[1, 1]]},
                                               {"ref": "TM5", "board": "main", "pads": [[1, 1]]},
                                               {"ref": "TM1", "board": "voicing", "pads": [[1, 1]]},
                                               {"ref": "TM2", "board": "voicing", "pads": [[1, 1]]},
                                               {"ref": "TM3", "board": "voicing", "pads": [[1, 1]]},
                                               {"ref": "TM1", "board": "switch", "pads": [[1, 1]]},
                                               {"ref": "R1", "board": "main", "pads": [[1, 1]]})"),
                                   {}, {{100.0f, 100.0f}});
    // 2 mm from the LED's centre it is the LED; exactly 4 mm away it stays a diode.
    EXPECT_EQ(model.parts[0].kind, static_cast<int>(PartKind::Led));
    EXPECT_EQ(model.parts[1].kind, static_cast<int>(PartKind::Diode));
    // D3 lies exactly under the LED but on voicing, so it stays a diode: the rule holds for the
    // main board alone.
    EXPECT_EQ(model.parts[2].kind, static_cast<int>(PartKind::Diode));
    // The first three parts are the diodes, so collecting starts at index 3.
    std::vector<int> trimmers;
    for (std::size_t i = 3; i < model.parts.size(); ++i)
        trimmers.push_back(model.parts[i].trimmer);
    // Rows run on from main to voicing: TM1 to TM4 on main take 0 to 3, TM1 and TM2 on voicing
    // take 4 and 5. Other numbers, other boards and parts that are not trimmers get -1.
    EXPECT_EQ(trimmers, (std::vector<int>{0, 1, 2, 3, -1, 4, 5, -1, -1, -1}));
}

TEST(BoardModel, APadBelongsToTheNearestPartPadCloserThanSixTenthsOfAMillimetre)
{
    // Pads of one owner are never joined, so a pad its part owns gets no trace to it.
    struct Case
    {
        // JSON text of a third pad, placed close to the first pad of R1.
        const char* pad;
        // Unowned, the third pad can be joined to both of R1's pads, which gives 2 traces. Owned
        // by R1, all three pads have one owner and nothing is joined. The limit itself, 0.6, is
        // already too far.
        std::size_t traces;
    };
    for (const Case& c : {Case{"[0.6, 0, 0]", 2}, Case{"[0.59, 0, 0]", 0}})
    {
        const BoardModel model =
            build(document({"main"}, std::string(R"("main": [[0, 0, 0], [5, 0, 0], )") + c.pad + "]",
                           R"({"ref": "R1", "board": "main", "pads": [[0, 0], [5, 0]]})"));
        EXPECT_EQ(allTraces(model.boards[0]).size(), c.traces) << c.pad;
    }

    // Between the pads of two parts, the nearer takes it, though the other comes first.
    const BoardModel model = build(document({"main"}, R"("main": [[0, 0, 0], [1, 0, 0], [0.55, 0, 0]])",
                                            R"({"ref": "R1", "board": "main", "pads": [[0, 0]]},
                                               {"ref": "R2", "board": "main", "pads": [[1, 0]]})"));
    // The middle pad is 0.55 mm from R1's pad and 0.45 mm from R2's, so both are in reach and R2
    // takes it.
    const std::vector<Polyline> traces = allTraces(model.boards[0]);
    EXPECT_EQ(traces.size(), 2u);
    EXPECT_TRUE(joins(traces, {0, 0}, {0.55f, 0}));
    // The forest connects pads, not parts: R2's two pads may not be joined to each other, so each
    // needs its own trace to R1's pad.
    EXPECT_TRUE(joins(traces, {0, 0}, {1, 0}));
    EXPECT_FALSE(joins(traces, {0.55f, 0}, {1, 0}));
}

TEST(BoardModel, NoTracesForALonePadOrPadsSixteenMillimetresApart)
{
    // A single pad, three pads whose neighbours are 16 and 24 mm apart, and a board with no pads.
    for (const char* pads : {R"([[5, 5, 0]])", R"([[0, 0, 0], [16, 0, 0], [40, 0, 0]])", R"([])"})
    {
        const BoardModel model = build(document({"main"}, std::string(R"("main": )") + pads, ""));
        for (const juce::Path& trace : model.boards[0].traces)
            EXPECT_TRUE(trace.isEmpty()) << pads;
    }
    // The limit excludes 16 mm itself, so a pair 15.9 mm apart is still joined.
    const BoardModel near = build(document({"main"}, R"("main": [[0, 0, 0], [15.9, 0, 0]])", ""));
    EXPECT_EQ(allTraces(near.boards[0]).size(), 1u);
}

TEST(BoardModel, TracesRepeatAndAnAddedPadChangesOnlyItsOwnBoard)
{
    const std::string mainPads = R"("main": [[0, 0, 0], [3, 1, 0], [7, 2, 0], [4, 9, 0], [12, 5, 0], [1, 6, 0]])";
    // The closing bracket is left out here so that a fifth pad can be appended for the third
    // model.
    const std::string voicingPads = R"("voicing": [[0, 0, 0], [5, 5, 0], [9, 1, 0], [2, 8, 0])";
    const std::string parts = R"({"ref": "R1", "board": "main", "pads": [[3, 1], [7, 2]]})";
    const BoardModel first = build(document({"main", "voicing"}, mainPads + ", " + voicingPads + "]", parts));
    const BoardModel again = build(document({"main", "voicing"}, mainPads + ", " + voicingPads + "]", parts));
    const BoardModel more = build(document({"main", "voicing"}, mainPads + ", " + voicingPads + ", [6, 3, 0]]", parts));
    // The comparison runs over the three width classes and over the full path text, so a changed
    // bend or width would show as well as a changed connection.
    for (std::size_t k = 0; k < 3; ++k)
    {
        EXPECT_EQ(first.boards[0].traces[k].toString(), again.boards[0].traces[k].toString());
        EXPECT_EQ(first.boards[1].traces[k].toString(), again.boards[1].traces[k].toString());
        // This holds because each board draws from a generator seeded by its own position. One
        // generator shared by all boards would let a change on one alter the traces of another.
        EXPECT_EQ(first.boards[0].traces[k].toString(), more.boards[0].traces[k].toString());
    }
    // Without this the comparisons above would also pass on empty paths.
    EXPECT_FALSE(allTraces(first.boards[0]).empty());
    EXPECT_NE(allTraces(first.boards[1]).size(), allTraces(more.boards[1]).size());
}

TEST(BoardModel, PadsInLineGiveATraceWhoseDiagonalHasNoLength)
{
    // One horizontal pair and one vertical pair, the latter running towards negative y.
    for (const char* pads : {R"([[0, 0, 0], [5, 0, 0]])", R"([[2, 1, 0], [2, -6, 0]])"})
    {
        const BoardModel model = build(document({"main"}, std::string(R"("main": )") + pads, ""));
        const std::vector<Polyline> traces = allTraces(model.boards[0]);
        ASSERT_EQ(traces.size(), 1u) << pads;
        const Polyline& line = traces[0];
        // A trace keeps its three points even when it is straight, so code that walks it can rely
        // on start, bend and end.
        ASSERT_EQ(line.size(), 3u) << pads;
        // The diagonal covers the smaller of the two distances, which is 0 here. The bend
        // therefore falls on the start if the diagonal comes first, or on the end if it comes
        // last; the seeded draw decides which.
        EXPECT_TRUE(line[1] == line[0] || line[1] == line[2]) << pads;
    }
}

TEST(BoardModel, TheBoardsSeededDrawsDecideEachTracesBendAndWidth)
{
    // main is board 2 here, so its generator starts at 808 + 2 = 810. Worked out:
    //   s1 = 810 * 1664525 + 1013904223 = 2362169473, u1 = (s1 >> 8) / 2^24 = 0.54998
    //   s2 = 3215284204 (mod 2^32), u2 = 0.74862
    //   s3 = 1860727387, u3 = 0.43323
    //   s4 = 2796553214, u4 = 0.65112
    // The edges, shortest first: 0-1 (5 mm) twice, 1-2 (5.39 mm) twice, 0-2 (10.3 mm)
    // twice. 0-1 is drawn with u1 >= 0.5 (the 45-degree run last) and u2 (width 2);
    // its second copy is dropped and draws nothing; 1-2 is drawn with u3 < 0.5 (the
    // 45-degree run first) and u4 (width 1); the rest are dropped.
    const BoardModel model =
        build(document({"jacka", "jackb", "main"}, R"("main": [[0, 0, 0], [3, 4, 0], [5, 9, 0]])", ""));
    // The two jack boards are there only to push main to index 2, which sets its seed. At another
    // index the numbers above would not apply.
    ASSERT_EQ(model.boards[2].id, "main");
    const PcbBoard& board = model.boards[2];
    // The index into traces is the width class, and neither drawn edge got width 0.
    EXPECT_TRUE(board.traces[0].isEmpty());
    // From (0, 0) to (3, 4) the diagonal covers 3 mm both ways and leaves 1 mm straight in y. The
    // straight run comes first, so the bend is at (0, 1).
    EXPECT_EQ(polylines(board.traces[2]), (std::vector<Polyline>{{{0, 0}, {0, 1}, {3, 4}}}));
    // From (3, 4) to (5, 9) the diagonal covers 2 mm and comes first, so it bends at (5, 6) and
    // runs the remaining 3 mm straight to (5, 9).
    EXPECT_EQ(polylines(board.traces[1]), (std::vector<Polyline>{{{3, 4}, {5, 6}, {5, 9}}}));
}

TEST(BoardModel, ADocumentThatDoesNotParseGivesAnEmptyModel)
{
    // An object that breaks off, no text at all, and text that is not JSON must give the same
    // result without throwing.
    for (const char* text : {"{ \"boards\": [", "", "not json"})
    {
        const BoardModel model = build(text);
        EXPECT_TRUE(model.boards.empty()) << text;
        EXPECT_TRUE(model.parts.empty()) << text;
        EXPECT_TRUE(model.transformer.isEmpty()) << text;
    }
    // Fields of the wrong type read as missing.
    const BoardModel odd = build(R"({"boards": [{"id": "main", "outline": 7, "level": "x"}], "pads": {"main": 3},
                                    "parts": [{"ref": 5, "board": "main", "pads": [[1], 2]}], "transformer": 1})");
    // The board and its part are kept although nearly all their fields are unusable; only the
    // fields fall back to empty or 0.
    ASSERT_EQ(odd.boards.size(), 1u);
    EXPECT_TRUE(odd.boards[0].outline.isEmpty());
    EXPECT_EQ(odd.boards[0].level, 0);
    ASSERT_EQ(odd.parts.size(), 1u);
    // The number 5 is taken as text here, not dropped.
    EXPECT_EQ(odd.parts[0].ref, "5");
    // A pad that is too short keeps the coordinate it has, and one that is no array at all becomes
    // (0, 0), so the number of pads stays the same.
    EXPECT_EQ(odd.parts[0].pads, (std::vector<juce::Point<float>>{{1, 0}, {0, 0}}));

    // Numbers beyond any board read as 0, so the board is drawn without them.
    const BoardModel far =
        build(R"({"boards": [{"id": "main", "level": 1e300, "outline": [[0, 0], [1e39, 0], [8, -1e300]]}],
                                    "pads": {"main": [[1e300, 2, 1e300], [3, "4e39"]]},
                                    "parts": [{"ref": "R1", "board": "main", "pads": [[1e39, 1], [2, 2]]}],
                                    "transformer": {"box": [0, 0, 1e39, 4]}})");
    ASSERT_EQ(far.boards.size(), 1u);
    EXPECT_EQ(far.boards[0].level, 0);
    // 1e39 does not fit in a float and -1e300 still less, so the points read as (0, 0), (0, 0) and
    // (8, 0), which leaves a box without height.
    EXPECT_EQ(far.boards[0].outline.getBounds(), juce::Rectangle<float>(0, 0, 8, 0));
    EXPECT_TRUE(sameBox(far.boards[0].pads.getBounds(), {-0.9f, -0.9f, 4.8f, 3.8f})); // pads at (0, 2) and (3, 0)
    ASSERT_EQ(far.parts.size(), 1u);
    EXPECT_EQ(far.parts[0].pads, (std::vector<juce::Point<float>>{{0, 1}, {2, 2}}));
    // Only the coordinate that is too large becomes 0, so the box loses its width and keeps its
    // height of 4.
    EXPECT_EQ(far.transformer, juce::Rectangle<float>(0, 0, 0, 4));
    // The model is drawn into a real image to show that boxes without width or height pass through
    // the whole drawing. There is no expectation on the pixels; returning normally is the result.
    juce::Image picture(juce::Image::RGB, 64, 64, true);
    juce::Graphics g(picture);
    drawBoardPicture(g, juce::AffineTransform::scale(2.4f), 103852, far);
}

} // namespace
} // namespace vo808
