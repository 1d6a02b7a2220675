// The embedded board document as the generator writes it: its statistics, its
// agreement with the parts catalogue and with the parts the rest of the program
// names, its geometry, the model built from it, and that running the generator
// again writes the checked-in file byte for byte.

#include "tests/support/ToolRun.h"
#include "machine/ServiceMods.h"
#include "view/panel/PanelModel.h"
#include "view/panel/ViewResources.h"
#include "view/service/BoardModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace vo808 {
namespace {

// Hands out the raw JSON tree rather than the model built from it, so tests can see entries the
// model leaves out, such as the power board.
const juce::var& boardsDocument()
{
    // A function-local static is parsed on the first call and then shared by the tests. The length
    // is passed because the resource is a byte block with its own size.
    static const juce::var document =
        juce::JSON::parse(juce::String::fromUTF8(resources::boards_json, resources::boards_jsonSize));
    return document;
}

// Filters the panel's elements by exact type and by the start of the id, and keeps the order of
// panelElements(). The type "led" with the prefix "led_step_" gives the step LEDs.
std::vector<juce::Point<float>> panelCentres(const juce::String& type, const juce::String& idPrefix)
{
    std::vector<juce::Point<float>> centres;
    for (const PanelElement& element : panelElements())
        if (element.type == type && element.id.startsWith(idPrefix))
            centres.push_back(element.centre);
    return centres;
}

// The result points into the model's own vector, so it is valid for as long as that model is. A
// board the model did not load gives nullptr.
const PcbBoard* boardOf(const BoardModel& model, const juce::String& id)
{
    for (const PcbBoard& board : model.boards)
        if (board.id == id)
            return &board;
    return nullptr;
}

// A designator alone is ambiguous, since main and voicing both have a TM1, so the board id must
// match too. A part holds its board as an index into model.boards, which is resolved here to
// compare ids.
const PcbPart* partOf(const BoardModel& model, const juce::String& boardId, const juce::String& ref)
{
    for (const PcbPart& part : model.parts)
        if (part.ref == ref && model.boards[static_cast<std::size_t>(part.board)].id == boardId)
            return &part;
    return nullptr;
}

// Used as the middle of a part: the mean of its pad positions, in the coordinates of the pads. The
// list must hold at least one point, because the sum is divided by its size.
juce::Point<float> meanOf(const std::vector<juce::Point<float>>& points)
{
    juce::Point<float> sum;
    for (const juce::Point<float>& p : points)
        sum += p;
    return sum / static_cast<float>(points.size());
}

// The points of a closed outline.
std::vector<juce::Point<float>> cornersOf(const juce::Path& outline)
{
    // Keeps the end points of move and line elements. Closing elements add no corner and curves
    // are skipped, so the outline has to be one closed shape of straight edges for the result to
    // stand for it.
    std::vector<juce::Point<float>> corners;
    juce::Path::Iterator it(outline);
    while (it.next())
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            corners.push_back({it.x1, it.y1});
    return corners;
}

// Even-odd test: counts the edges crossed by a ray going from the point towards larger x; an odd
// count means inside. For the square (0,0) (10,0) (10,10) (0,10) and the point (4,5), only the
// edge at x = 10 lies to the right, so the result is true. For (12,5) no edge does, so it is
// false.
bool inside(const std::vector<juce::Point<float>>& polygon, float x, float y)
{
    bool in = false;
    // j trails i by one and starts at the last corner, which brings in the closing edge. The first
    // condition also guards the division below: a horizontal edge has both ends on the same side
    // of y, so its zero height is never divided by.
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++)
        if ((polygon[i].y > y) != (polygon[j].y > y)
            && x < (polygon[j].x - polygon[i].x) * (y - polygon[i].y) / (polygon[j].y - polygon[i].y) + polygon[i].x)
            in = !in;
    return in;
}

// Whether two outlines share any area, tried on a 0.5 mm lattice.
bool overlap(const juce::Path& a, const juce::Path& b)
{
    // An area common to both outlines must lie within both bounding boxes, so only their
    // intersection is searched. Outlines whose boxes are apart or merely touch leave a box without
    // width or height, and the loops below do not run.
    const juce::Rectangle<float> both = a.getBounds().getIntersection(b.getBounds());
    const std::vector<juce::Point<float>> pa = cornersOf(a), pb = cornersOf(b);
    // Starting 0.13 mm in puts the first samples inside the box instead of on its border, where
    // the inside test could fall either way.
    for (float y = both.getY() + 0.13f; y < both.getBottom(); y += 0.5f)
        for (float x = both.getX() + 0.13f; x < both.getRight(); x += 0.5f)
            if (inside(pa, x, y) && inside(pb, x, y))
                return true;
    return false;
}

TEST(BoardsDocument, HoldsTheSixBoardsWithTheirLevelsPadsAndParts)
{
    const juce::var& document = boardsDocument();
    // The power board is listed with no pads. A missing pad list would also count as 0 here,
    // because size() of an absent value is 0.
    const std::map<juce::String, std::pair<int, int>> expected{// id -> level, pads
                                                               {"main", {1, 2720}}, {"voicing", {1, 816}},
                                                               {"switch", {0, 96}}, {"jacka", {2, 5}},
                                                               {"jackb", {2, 45}},  {"power", {3, 0}}};
    std::map<juce::String, std::pair<int, int>> found;
    for (const juce::var& board : *document["boards"].getArray())
        found[board["id"].toString()] = {static_cast<int>(board["level"]),
                                         document["pads"][juce::Identifier(board["id"].toString())].size()};
    EXPECT_EQ(found, expected);

    std::map<juce::String, int> parts;
    std::set<std::pair<juce::String, juce::String>> keys;
    std::vector<juce::String> withoutPads;
    for (const juce::var& part : *document["parts"].getArray())
    {
        ++parts[part["board"].toString()];
        // insert() reports false in second when the pair is already there, so a designator used
        // twice on one board fails. The same designator on two boards is allowed.
        EXPECT_TRUE(keys.insert({part["board"].toString(), part["ref"].toString()}).second)
            << part["board"].toString() << " " << part["ref"].toString() << " twice";
        if (part["pads"].size() == 0)
            withoutPads.push_back(part["board"].toString() + " " + part["ref"].toString());
    }
    // The total agrees with the counts per board: 767 + 356 + 43 + 17 = 1183. The boards jacka and
    // power hold no parts and so do not appear in the map.
    EXPECT_EQ(document["parts"].size(), 1183);
    EXPECT_EQ(parts, (std::map<juce::String, int>{{"main", 767}, {"voicing", 356}, {"switch", 43}, {"jackb", 17}}));
    EXPECT_EQ(withoutPads, std::vector<juce::String>{"voicing SW2"});

    const juce::var& box = document["transformer"]["box"];
    EXPECT_EQ(box, juce::var(juce::Array<juce::var>{27.0, 90.0, 69.0, 154.0}));
    // The texts nothing reads say where the drawings come from.
    EXPECT_TRUE(document["source"].toString().contains("netlists"));
}

TEST(BoardsDocument, TheModelLoadsFiveBoardsAndEveryPartWithPads)
{
    const BoardModel& model = boardModel();
    std::vector<juce::String> ids;
    for (const PcbBoard& board : model.boards)
        ids.push_back(board.id);
    // The model leaves out the power board and orders the rest by falling level: the two of level
    // 2, the two of level 1, then the switch board of level 0.
    EXPECT_EQ(ids, (std::vector<juce::String>{"jacka", "jackb", "main", "voicing", "switch"}));
    // One fewer than the document's 1183 parts, because voicing SW2 has no pads and is not taken
    // into the model.
    EXPECT_EQ(model.parts.size(), 1182u);
    EXPECT_EQ(partOf(model, "voicing", "SW2"), nullptr);
    // The document gives the box as two corners, the model as a position and a size: 69 - 27 = 42
    // wide and 154 - 90 = 64 high.
    EXPECT_EQ(model.transformer, juce::Rectangle<float>(27, 90, 42, 64));
    EXPECT_EQ(boardOf(model, "main")->number, "OP3116-130");
    for (const PcbBoard& board : model.boards)
        EXPECT_FALSE(board.traces[0].isEmpty() && board.traces[1].isEmpty() && board.traces[2].isEmpty()) << board.id;

    // The trimmers in set-up order.
    const std::vector<std::pair<juce::String, juce::String>> trimmers{
        {"main", "TM1"}, {"main", "TM2"}, {"main", "TM3"}, {"main", "TM4"}, {"voicing", "TM1"}, {"voicing", "TM2"}};
    // The set-up number runs on across the boards: main TM1 to TM4 are 0 to 3, and voicing TM1 and
    // TM2 are 4 and 5.
    for (std::size_t k = 0; k < trimmers.size(); ++k)
    {
        const PcbPart* part = partOf(model, trimmers[k].first, trimmers[k].second);
        ASSERT_NE(part, nullptr) << trimmers[k].second;
        EXPECT_EQ(part->trimmer, static_cast<int>(k));
    }
    // Parts that are not trimmers carry a negative number. With the six checked above, a count of
    // six shows that no other part has been given a set-up number.
    int numbered = 0;
    for (const PcbPart& part : model.parts)
        numbered += part.trimmer >= 0 ? 1 : 0;
    EXPECT_EQ(numbered, 6);
}

TEST(BoardsDocument, EveryCatalogueEntryHasItsPartAndEveryPartItsPads)
{
    const BoardModel& model = boardModel();
    const std::vector<BoardPart>& catalogue = partsCatalogue();
    ASSERT_EQ(catalogue.size(), 757u);

    // Each entry is matched by exactly one part, on its board, under its designator
    // (an IC's sections under the IC's).
    std::vector<int> matches(catalogue.size(), 0);
    for (const PcbPart& part : model.parts)
        for (int index : part.catalogue)
        {
            // Counts how often an entry is claimed. One part can claim several entries, as an IC
            // does for its sections, but an entry claimed by two parts would reach 2 and fail
            // below.
            ++matches[static_cast<std::size_t>(index)];
            const BoardPart& entry = catalogue[static_cast<std::size_t>(index)];
            EXPECT_EQ(model.boards[static_cast<std::size_t>(part.board)].id.toStdString(), entry.board);
        }
    for (std::size_t i = 0; i < catalogue.size(); ++i)
    {
        // A designator two netlists share is taken once, through the first entry.
        bool repeated = false;
        // Looks for an earlier entry with the same board and designator. If entries 3 and 9 share
        // both, entry 3 must be matched once and entry 9 not at all.
        for (std::size_t j = 0; j < i; ++j)
            repeated |= catalogue[j].board == catalogue[i].board && catalogue[j].ref == catalogue[i].ref;
        EXPECT_EQ(matches[i], repeated ? 0 : 1) << catalogue[i].board << " " << catalogue[i].ref;
    }

    // Pads by kind: two-lead parts two, transistors, pots and trimmers three, each
    // chip as many as its package has.
    const std::map<std::string, int> chipPins{{"op-amp", 8}, {"comparator", 14}, {"OTA", 9}};
    // The chips that have no catalogue entry, so their pin counts are given by board and
    // designator. A chip without a catalogue entry that is not listed makes at() throw, which
    // fails the test; a new one needs its line here.
    const std::map<std::pair<juce::String, juce::String>, int> sequencerChips{
        {{"main", "IC1"}, 14}, {{"main", "IC2"}, 14},  {{"main", "IC3"}, 14},  {{"main", "IC4"}, 42},
        {{"main", "IC5"}, 16}, {{"main", "IC6"}, 14},  {{"main", "IC7"}, 18},  {{"main", "IC8"}, 18},
        {{"main", "IC9"}, 18}, {{"main", "IC10"}, 18}, {{"main", "IC11"}, 14}, {{"voicing", "IC1"}, 14}};
    for (const PcbPart& part : model.parts)
    {
        const juce::String board = model.boards[static_cast<std::size_t>(part.board)].id;
        const int pads = static_cast<int>(part.pads.size());
        switch (static_cast<PartKind>(part.kind))
        {
            case PartKind::Resistor:
            case PartKind::Capacitor: EXPECT_EQ(pads, 2) << part.ref; break;
            case PartKind::Diode:
            case PartKind::Led: EXPECT_EQ(pads, 2) << part.ref; break;
            case PartKind::Transistor:
            case PartKind::Pot:
            case PartKind::Trimmer: EXPECT_EQ(pads, 3) << part.ref; break;
            case PartKind::Ic:
                // A chip with catalogue entries is looked up by the value of its first one, which
                // is enough because its sections share a single package.
                if (part.catalogue.empty())
                    EXPECT_EQ(pads, sequencerChips.at({board, part.ref})) << part.ref;
                else
                    EXPECT_EQ(pads, chipPins.at(catalogue[static_cast<std::size_t>(part.catalogue[0])].value))
                        << part.ref;
                break;
            case PartKind::Connector:
            case PartKind::WireLink: EXPECT_GE(pads, 2) << part.ref; break;
            // Kinds not named above, switches among them, need only one pad.
            default: EXPECT_GE(pads, 1) << part.ref;
        }
        // An entry may name fewer pins than the part has pads, since a section uses just some of
        // its package's pins. More pins than pads would leave a pin with no place on the board.
        for (int index : part.catalogue)
            EXPECT_LE(catalogue[static_cast<std::size_t>(index)].pins.size(), part.pads.size()) << part.ref;
    }
}

TEST(BoardsDocument, HoldsThePartsTheServiceViewNames)
{
    const BoardModel& model = boardModel();
    std::vector<std::pair<juce::String, juce::String>> named{
        // Parts whose values the view shows beside the catalogue's.
        {"main", "R49"},
        {"main", "R48"},
        {"main", "C11"},
        {"main", "C203"},
        {"main", "R38"},
        {"main", "R39"},
        {"main", "R32"},
        {"main", "R40"},
        {"main", "R41"},
        {"main", "R42"},
        {"main", "R43"},
        {"main", "R44"},
        {"main", "D13"},
        {"voicing", "R40"},
        {"voicing", "R41"},
        {"voicing", "R42"},
        {"voicing", "R43"},
        {"voicing", "R44"},
        {"voicing", "R45"},
        {"voicing", "C1"},
        {"voicing", "C2"},
        {"voicing", "C3"},
        {"voicing", "C4"},
        {"voicing", "C5"},
        {"voicing", "C6"},
        // Parts the service modifications remove.
        {"main", "C200"},
        {"main", "C202"},
        // The captioned chips, the trimmers and the set-ups' test points.
        {"voicing", "IC1"},
        {"main", "IC22"},
        {"main", "IC23"},
        {"main", "TM1"},
        {"main", "TM2"},
        {"main", "TM3"},
        {"main", "TM4"},
        {"voicing", "TM1"},
        {"voicing", "TM2"},
        {"main", "TP2"},
        {"main", "TP3"},
        {"main", "TP4"},
        {"main", "TP5"},
        {"voicing", "TP6"},
        {"voicing", "TP7"}};
    // Adds IC1 to IC11 of the main board, the same chips whose pin counts are listed by hand in
    // the test above.
    for (int n = 1; n <= 11; ++n)
        named.push_back({"main", "IC" + juce::String(n)});
    // Takes the designators from the modifications themselves, so a modification added later is
    // checked without a change here.
    for (const ServiceMod& mod : serviceMods())
        for (const std::string& ref : mod.refs)
            named.push_back({juce::String(mod.board), juce::String(ref)});
    for (const auto& [board, ref] : named)
        EXPECT_NE(partOf(model, board, ref), nullptr) << board << " " << ref;
}

TEST(BoardsDocument, StepLedsAndStepKeysLieUnderThePanels)
{
    const BoardModel& model = boardModel();
    const std::vector<juce::Point<float>> leds = panelCentres("led", "led_step_");
    ASSERT_EQ(leds.size(), 16u);
    // One counter for each panel LED. With 16 LED parts in all and each counter at exactly 1, no
    // panel LED is without its part and none has two.
    std::vector<int> ledsNear(leds.size(), 0);
    int ledParts = 0;
    for (const PcbPart& part : model.parts)
    {
        if (part.kind != static_cast<int>(PartKind::Led))
            continue;
        ++ledParts;
        EXPECT_EQ(model.boards[static_cast<std::size_t>(part.board)].id, "main") << part.ref;
        // The middle between the LED's two pads must come within 4 mm of the panel's LED centre.
        // The panel and the main board are compared directly, with no shift between them.
        for (std::size_t i = 0; i < leds.size(); ++i)
            ledsNear[i] += meanOf(part.pads).getDistanceFrom(leds[i]) < 4.0f ? 1 : 0;
    }
    EXPECT_EQ(ledParts, 16);
    EXPECT_EQ(ledsNear, std::vector<int>(16, 1));

    // Each step key's switch sits under the key where the view draws it, moved with
    // the switch board.
    for (int step = 1; step <= 16; ++step)
    {
        const juce::String id = "key_step_" + juce::String(step);
        const auto key = std::find_if(panelElements().begin(), panelElements().end(),
                                      [&id](const PanelElement& e) { return e.id == id; });
        ASSERT_NE(key, panelElements().end()) << id;
        // The switch board is drawn 62 mm further down than the panel has its keys, so a key at
        // (100, 200) is expected at (100, 262). The pads in the model already include their
        // board's offset.
        const juce::Point<float> drawn = key->centre + juce::Point<float>(0.0f, 62.0f);
        const PcbPart* sw = partOf(model, "switch", "SW" + juce::String(step));
        ASSERT_NE(sw, nullptr) << step;
        EXPECT_EQ(sw->kind, static_cast<int>(PartKind::SwitchPart));
        EXPECT_LT(meanOf(sw->pads).getDistanceFrom(drawn), 2.0f) << step;
    }
}

TEST(BoardsDocument, PartsSitOnTheGridInsideTheirBoardsWhichKeepApart)
{
    const BoardModel& model = boardModel();
    const juce::var& document = boardsDocument();
    constexpr double grid = 2.54;
    // Measures the distance to the nearest grid line in steps of 2.54 mm and allows a thousandth
    // of a step. 7.62 is exactly 3 steps and passes; 7.7 is about 3.03 steps and does not.
    const auto onGrid = [](double v) { return std::abs(v / grid - std::round(v / grid)) < 1e-3; };

    for (const PcbBoard& board : model.boards)
    {
        // Every pad of the board on the grid and inside the outline, distinct pads at
        // least 1.2 mm apart.
        std::vector<juce::Point<double>> pads;
        // The document holds pads in the board's own coordinates, while the outline and part pads
        // of the model are shifted. The offset is added here so that they can be compared.
        for (const juce::var& pad : *document["pads"][juce::Identifier(board.id)].getArray())
            pads.push_back({static_cast<double>(pad[0]), static_cast<double>(pad[1]) + board.yOffset});
        for (std::size_t i = 0; i < pads.size(); ++i)
        {
            // The grid belongs to the unshifted board, so the offset is taken off again for y. An
            // offset need not be a whole number of steps: 62 mm would be about 24.4.
            EXPECT_TRUE(onGrid(pads[i].x) && onGrid(pads[i].y - board.yOffset)) << board.id << " pad " << i;
            EXPECT_TRUE(board.outline.contains(pads[i].toFloat())) << board.id << " pad " << i;
            // Starting at i + 1 visits each pair once, which is still about 3.7 million pairs for
            // the 2720 pads of the main board. A failure is therefore raised only for a pair that
            // is too close, not an assertion made for each. Two pads at one position have distance
            // 0 and fail as well.
            for (std::size_t j = i + 1; j < pads.size(); ++j)
                if (pads[i].getDistanceFrom(pads[j]) < 1.2)
                    ADD_FAILURE() << board.id << " pads " << i << " and " << j << " closer than 1.2 mm";
        }
        // Every part pad is a pad of the board, so that the part owns it.
        for (const PcbPart& part : model.parts)
        {
            if (model.boards[static_cast<std::size_t>(part.board)].id != board.id)
                continue;
            // Model pads are floats and document pads doubles, so they are matched within 0.01 mm.
            // That is far below the 1.2 mm spacing, so a match cannot mean a neighbouring pad.
            for (const juce::Point<float>& p : part.pads)
                EXPECT_TRUE(
                    std::any_of(pads.begin(), pads.end(),
                                [&p](const juce::Point<double>& q) { return q.getDistanceFrom(p.toDouble()) < 0.01; }))
                    << board.id << " " << part.ref;
        }
        // The outline inside the SERVICE view's frame.
        const juce::Rectangle<float> bounds = board.outline.getBounds();
        EXPECT_TRUE(juce::Rectangle<float>(20.0f, 4.0f, 470.0f, 346.0f).contains(bounds)) << board.id;
    }
    const PcbBoard& main = *boardOf(model, "main");
    const PcbBoard& voicing = *boardOf(model, "voicing");
    const PcbBoard& sw = *boardOf(model, "switch");
    // The three boards of levels 0 and 1 are compared in pairs. The jack boards lie on level 2 and
    // are not part of this check.
    EXPECT_FALSE(overlap(main.outline, voicing.outline));
    EXPECT_FALSE(overlap(sw.outline, main.outline));
    EXPECT_FALSE(overlap(sw.outline, voicing.outline));
}

TEST(BoardsDocument, TheGeneratorWritesTheCheckedInDocumentAgain)
{
    // The process id in the prefix keeps test processes that run at the same time from writing
    // over each other's files.
    const std::string scratch = std::string(KESTRUM_TEST_SCRATCH) + "/boards-" + std::to_string(getpid()) + "-";
    const std::string written = scratch + "boards.json";
    const testkit::ToolRun run = testkit::runProgram(
        KESTRUM_BOARDS_GENERATOR, {std::string(KESTRUM_SOURCE_DIR) + "/resources/panel.json", written}, scratch);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The text is kept in memory and the file removed before the comparisons, so a document that
    // is out of date leaves nothing behind in the scratch directory.
    const std::string fresh = testkit::readWholeFile(written);
    std::remove(written.c_str());
    EXPECT_TRUE(fresh == testkit::readWholeFile(std::string(KESTRUM_SOURCE_DIR) + "/resources/boards.json"))
        << "resources/boards.json is out of date: build the target boards_document";
    // And the embedded copy is that file.
    EXPECT_TRUE(fresh == std::string(resources::boards_json, static_cast<std::size_t>(resources::boards_jsonSize)));

    // Run over a document that is already up to date, it leaves the file alone, so
    // that a build neither embeds it again nor relinks what holds it.
    const juce::File current(written);
    // The file was removed above, so the up-to-date document is put back from memory for the
    // second run to find.
    ASSERT_TRUE(current.replaceWithData(fresh.data(), fresh.size()));
    // JUCE counts months from 0, so this is noon on 1 January 2001. A time so far back makes any
    // rewrite show, however coarse the file system's time stamps are.
    const juce::Time longAgo(2001, 0, 1, 12, 0);
    ASSERT_TRUE(current.setLastModificationTime(longAgo));
    const testkit::ToolRun again = testkit::runProgram(
        KESTRUM_BOARDS_GENERATOR, {std::string(KESTRUM_SOURCE_DIR) + "/resources/panel.json", written}, scratch);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(current.getLastModificationTime(), longAgo) << "an unchanged document was written again";
    // The time stamp alone would not show a change of content, so the bytes are compared too.
    EXPECT_TRUE(testkit::readWholeFile(written) == fresh);
    std::remove(written.c_str());

    // A panel document without its step LEDs is refused with a reason.
    const std::string panel = scratch + "panel.json";
    // Well-formed JSON with one step key and no LED, so the run is refused for its content and not
    // for a parse error.
    juce::File(panel).replaceWithText(R"({"elements": [{"type": "key", "id": "key_step_1", "x": 1, "y": 2}]})");
    const testkit::ToolRun refused = testkit::runProgram(KESTRUM_BOARDS_GENERATOR, {panel, written}, scratch);
    std::remove(panel.c_str());
    // Exactly 1 is expected, which tells an orderly refusal from a crash. The message must also
    // name the count that was found.
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("0 step LEDs"), std::string::npos) << refused.err;
}

} // namespace
} // namespace vo808
