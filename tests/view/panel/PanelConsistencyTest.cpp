// The embedded panel document's own consistency: colour names, everything inside the
// panel, centres inside boxes, and printed dots given twice agreeing.

#include "tests/support/PanelTestSupport.h"

#include <functional>

using testkit::number;
using testkit::pair;
using testkit::panelElement;

namespace {

// Cross-checks the panel data against itself: colour names against the colour table, coordinates
// against the panel's edges, and positions stored in two places against each other. The tests loop
// over vo808::panelElements(), using the parsed box, centre and type beside the raw json, and walk
// carries a visitor into nested values so that deep coordinates are reached too. The tests change
// no shared state, so they can run in any order.
constexpr double panelW = 508.0;
constexpr double panelH = 305.0;

// Calls visit (key, value) for every property of every object under v.
void walk(const juce::var& v, const std::function<void(const juce::String&, const juce::var&)>& visit)
{
    // Array items have no key, so visit is not called for them: for "points": [[1,2],[3,4]] the
    // visitor sees "points" once and must go through the pairs itself. Objects inside an array do
    // have their properties visited.
    if (auto* object = v.getDynamicObject())
        for (const auto& property : object->getProperties())
        {
            visit(property.name.toString(), property.value);
            walk(property.value, visit);
        }
    else if (const auto* items = v.getArray())
        for (const auto& item : *items)
            walk(item, visit);
}

bool insidePanel(juce::Point<double> p)
{
    return p.x >= 0 && p.x <= panelW && p.y >= 0 && p.y <= panelH;
}

} // namespace

TEST(PanelConsistency, EveryColourNameExists)
{
    const auto* colours = vo808::panelLayout()["colours"].getDynamicObject();
    ASSERT_NE(colours, nullptr);
    int names = 0;
    for (const auto& e : vo808::panelElements())
        walk(e.json, [&](const juce::String& key, const juce::var& value) {
            // A null colour reads as void and is neither counted nor looked up. Matching on part
            // of the key also takes in names such as cap_colour and colour_lit.
            if (!key.contains("colour") || value.isVoid())
                return;
            ++names;
            EXPECT_TRUE(value.isString() && colours->hasProperty(value.toString()))
                << e.id << " " << key << ": " << value.toString();
        });
    // The loop above would pass if it met no colour at all. This floor prevents that; 419 is the
    // element count that PanelDocumentTest expects.
    EXPECT_GT(names, 419);
    for (const auto& e : vo808::panelElements())
        if (!e.json.hasProperty("colour"))
        {
            EXPECT_TRUE(e.type == "slide_switch" || e.type == "lever_switch" || e.type == "dial") << e.id;
        }
}

TEST(PanelConsistency, EverythingLiesInsideThePanelAndEveryCentreInItsBox)
{
    for (const auto& e : vo808::panelElements())
    {
        SCOPED_TRACE(e.id);
        ASSERT_TRUE(e.json["bbox"].isArray());
        // Ends the test before the walk below indexes value[2] and value[3] of this bbox, which
        // would be out of bounds in a shorter array.
        ASSERT_EQ(e.json["bbox"].size(), 4);
        EXPECT_TRUE(e.json["x"].isDouble() || e.json["x"].isInt());
        EXPECT_TRUE(e.json["y"].isDouble() || e.json["y"].isInt());
        EXPECT_GE(e.box.getWidth(), 0.0f);
        EXPECT_GE(e.box.getHeight(), 0.0f);
        EXPECT_TRUE(insidePanel({e.box.getX(), e.box.getY()}) && insidePanel({e.box.getRight(), e.box.getBottom()}))
            << e.box.toString();
        // Written out with <= because juce's Rectangle::contains leaves out the right and bottom
        // edges. A box of zero width, which the checks above allow, would not contain its own
        // centre.
        EXPECT_TRUE(e.centre.x >= e.box.getX() && e.centre.x <= e.box.getRight() && e.centre.y >= e.box.getY()
                    && e.centre.y <= e.box.getBottom())
            << e.centre.toString() << " outside " << e.box.toString();

        walk(e.json, [&](const juce::String& key, const juce::var& value) {
            if (key == "dot" || key == "head" || key == "number")
            {
                EXPECT_TRUE(insidePanel(pair(value))) << key;
            }
            if (key == "points" && value.isArray())
            {
                for (const auto& point : *value.getArray())
                    EXPECT_TRUE(insidePanel(pair(point))) << key;
            }
            if ((key == "bbox" || key == "text_bbox" || key == "cutout_bbox") && value.isArray())
            {
                EXPECT_TRUE(insidePanel(pair(juce::Array<juce::var>{value[0], value[1]}))
                            && insidePanel(pair(juce::Array<juce::var>{value[2], value[3]})))
                    << key;
            }
        });
    }
}

TEST(PanelConsistency, PrintedDotsGivenTwiceAgree)
{
    const auto same = [](juce::Point<double> a, juce::Point<double> b) { return a.getDistanceFrom(b) < 0.01; };
    const auto symbolCentre = [](const juce::String& id) {
        const auto& e = panelElement(id);
        // These must be EXPECT, since a fatal ASSERT needs a function returning void and this
        // lambda returns a point.
        EXPECT_EQ(e.type, "symbol") << id;
        EXPECT_EQ(e.label, "dot") << id;
        return juce::Point<double>(e.centre.x, e.centre.y);
    };

    // The rotary positions' dots and their dot symbols.
    const char* modeDots[]{"dot_mode_pattern_clear", "dot_mode_part1", "dot_mode_part2",
                           "dot_mode_manual_play",   "dot_mode_play",  "dot_mode_compose"};
    const char* fillDots[]{"dot_autofill_manual", "dot_autofill_16", "dot_autofill_12",
                           "dot_autofill_8",      "dot_autofill_4",  "dot_autofill_2"};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_TRUE(same(pair(panelElement("switch_mode").json["positions"][i]["dot"]), symbolCentre(modeDots[i])))
            << i;
        EXPECT_TRUE(same(pair(panelElement("switch_autofill").json["positions"][i]["dot"]), symbolCentre(fillDots[i])))
            << i;
    }

    // FINE's scale points and MASTER VOLUME's label dots and their symbols.
    for (int i = 0; i < 11; ++i)
    {
        EXPECT_TRUE(same(pair(panelElement("knob_fine").json["scale"]["points"][i]),
                         symbolCentre("dot_fine_" + juce::String(i))))
            << i;
        EXPECT_TRUE(same(pair(panelElement("knob_volume").json["scale"]["labels"][i]["dot"]),
                         symbolCentre("dot_volume_" + juce::String(i))))
            << i;
        EXPECT_DOUBLE_EQ(number(panelElement("dot_fine_" + juce::String(i)).json["d"]), i == 5 ? 1.3 : 0.9);
    }

    // Every knob's standard dot and its symbol.
    int standardDots = 0;
    for (const auto& e : vo808::panelElements())
    {
        const auto& sd = e.json["standard_dot"];
        if (e.type != "knob" || !sd.isObject())
            continue;
        ++standardDots;
        const double a = juce::degreesToRadians(number(sd["angle_deg"]));
        const double r = number(sd["r"]);
        // Angles run clockwise from straight up and y grows downwards, hence sine for x and minus
        // cosine for y. For AC LEVEL at (141.72, 62.45) with r 7.3 and 75 degrees the dot lies at
        // about (148.77, 60.56).
        const juce::Point<double> printed(e.centre.x + r * std::sin(a), e.centre.y - r * std::cos(a));
        const auto symbol = "dot_" + e.param + "_standard";
        EXPECT_TRUE(same(printed, symbolCentre(symbol))) << symbol;
        EXPECT_DOUBLE_EQ(number(panelElement(symbol).json["d"]), number(sd["d"])) << symbol;
    }
    // One for each LEVEL knob. A knob that lost its standard_dot is skipped above, so only this
    // count notices it.
    EXPECT_EQ(standardDots, 12);
}

TEST(PanelConsistency, OutlineBoxesFrameALegendAndTheInstrumentPositionsTheirBoxes)
{
    for (const auto& box : vo808::panelElements())
    {
        if (box.type != "outline_box")
            continue;
        int inside = 0;
        for (const auto& t : vo808::panelElements())
            if (t.type == "text" && box.box.contains(t.box.getCentre()))
                ++inside;
        EXPECT_GE(inside, 1) << box.id;
    }

    // Each instrument position's number is printed by its inum text, and its box names
    // the label box of that voice.
    const auto& positions = panelElement("switch_instrument").json["positions"];
    for (int i = 0; i < 12; ++i)
    {
        const auto& number = panelElement("inum_" + juce::String(i + 1));
        const auto at = pair(positions[i]["number"]);
        EXPECT_LT(at.getDistanceFrom({number.centre.x, number.centre.y}), 0.01) << i;
        // Only the element's type is checked here; which voice each position names is checked in
        // PanelDocumentTest.
        EXPECT_EQ(panelElement(positions[i]["box"].toString()).type, "label_box") << i;
    }
}
