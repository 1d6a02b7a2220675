// The live controls' drawing rules, checked as data on a recording graphics context:
// where knobs point, which position a switch shows, how lamps glow and how a pressed
// key moves.

#include "tests/support/JuceTestEnvironment.h"
#include "tests/support/RecordingContext.h"
#include "tests/support/PanelTestSupport.h"
#include "view/panel/LiveControls.h"
#include "view/panel/PanelArtwork.h"
#include "view/panel/ViewGeometry.h"

#include <functional>

using testkit::angleOf;
using testkit::DrawOp;
using testkit::element;
using testkit::expectNear;
using testkit::panelElement;
using testkit::RecordingContext;

namespace {

// Draws single controls onto a recording context and checks the list of paint operations instead
// of pixels. The elements come from JSON written in the test or from the real panel, and each
// drawer runs through one helper that returns what was painted, in order. Tests then pick
// operations by colour or by their place in that list, so both the colours and the painting order
// of the drawers are part of what is checked. The final test hands malformed elements to the
// drawers and also paints them on a real image, where finishing is the whole check.
std::vector<DrawOp> drawn(const std::function<void(juce::Graphics&)>& draw)
{
    RecordingContext context;
    juce::Graphics g(context);
    draw(g);
    return context.ops;
}

// The angle of the only pointer drawn in that colour.
float pointerAngle(const std::vector<DrawOp>& ops, juce::Colour pointer, juce::Point<float> centre)
{
    std::vector<DrawOp> pointers;
    for (const auto& op : ops)
        if (op.isColour(pointer))
            pointers.push_back(op);
    EXPECT_EQ(pointers.size(), 1u);
    // A count other than one has already failed above but does not end the function, so the empty
    // list must be caught before front() is read. 1000 lies far outside the angles compared here,
    // which makes the caller's check fail as well.
    return pointers.empty() ? 1000.0f : angleOf(pointers.front().localBounds.getCentre(), centre);
}

// A name that does not resolve comes back as magenta, so it will not match a drawer that falls
// back to some other colour such as red.
juce::Colour colourNamed(const juce::var& name)
{
    return vo808::panelColour(name, juce::Colours::magenta);
}

} // namespace

TEST(LiveControls, KnobsAndTheDialSweepMinus150To150DegreesWhateverTheirRotationSays)
{
    // This rotation asks for 0 to 90 degrees, turning anticlockwise. A drawer that obeyed it could
    // not reach the 150 degrees expected at value 1, which is how the test shows that the field is
    // ignored.
    const auto bare = element(R"({"type": "knob", "x": 50, "y": 60, "knob_d": 10,
                                   "rotation": {"min_deg": 0, "max_deg": 90, "clockwise_positive": false}})");
    const auto insert = element(R"({"type": "knob", "x": 50, "y": 60, "cap_d": 6, "cap_colour": "insert_orange"})");
    const auto capped = element(R"({"type": "knob", "x": 50, "y": 60, "cap_d": 15, "pointer_colour": "pointer_red"})");
    const auto red = colourNamed("pointer_red");
    const auto& dial = panelElement("dial_tempo");
    // The dial keeps the look of its knob in a nested object, so its pointer colour is not found
    // at the top level as it is for a plain knob.
    const auto dialPointer = colourNamed(dial.json["knob"]["pointer_colour"]);

    // The angle is -150 + 300 x value, so 0.5 gives -150 + 150 = 0. The same three values go
    // through a knob without a cap, one with a coloured insert, one with a larger cap, and the
    // tempo dial, which must all agree.
    for (const auto& [value, degrees] : {std::pair{0.0f, -150.0f}, {0.5f, 0.0f}, {1.0f, 150.0f}})
    {
        // The pointer is "pointer_colour" (red when absent), near-black on a coloured insert.
        EXPECT_NEAR(pointerAngle(drawn([&](auto& g) { vo808::drawKnob(g, bare, value, false); }), juce::Colours::red,
                                 bare.centre),
                    degrees, 0.05f);
        EXPECT_NEAR(pointerAngle(drawn([&](auto& g) { vo808::drawKnob(g, insert, value, true); }),
                                 juce::Colour(0xff111111), insert.centre),
                    degrees, 0.05f);
        EXPECT_NEAR(pointerAngle(drawn([&](auto& g) { vo808::drawKnob(g, capped, value, false); }), red, capped.centre),
                    degrees, 0.05f);
        EXPECT_NEAR(pointerAngle(drawn([&](auto& g) { vo808::drawTempoDial(g, dial, value, false); }), dialPointer,
                                 dial.centre),
                    degrees, 0.05f);
    }
}

TEST(LiveControls, ARotarySwitchShowsItsNearestPosition)
{
    const auto rotary = element(R"({"type": "rotary_switch", "x": 20, "y": 30,
                                     "positions": [{"angle_deg": -60}, {"angle_deg": 0}, {"angle_deg": 75}]})");
    const auto noPositions = element(R"({"type": "rotary_switch", "x": 20, "y": 30})");
    struct Case
    {
        const vo808::PanelElement* e;
        int position;
        float degrees;
    };
    // A position outside the list is held to its nearest end: 9 becomes index 2 at 75 degrees, and
    // -3 becomes index 0 at -60. Without a list there is no angle to read, and the pointer stands
    // at 0 whatever the position.
    for (const auto& c : {Case{&rotary, 1, 0.0f}, Case{&rotary, 2, 75.0f}, Case{&rotary, 9, 75.0f},
                          Case{&rotary, -3, -60.0f}, Case{&noPositions, 2, 0.0f}})
        EXPECT_NEAR(pointerAngle(drawn([&](auto& g) { vo808::drawRotarySwitch(g, *c.e, c.position, false); }),
                                 juce::Colours::red, c.e->centre),
                    c.degrees, 0.05f)
            << c.position;
}

TEST(LiveControls, SwitchesSitAtTheirClampedPositionAndNeedPositions)
{
    // Drawn below at position 5, which is held to index 1 with offset 1.2. The 3 x 6 actuator is
    // then centred on y 21.2, so its top edge lies at 21.2 - 3 = 18.2.
    const auto vertical = element(R"({"type": "slide_switch", "x": 10, "y": 20,
                                       "positions": [{"offset": -1.2}, {"offset": 1.2}]})");
    const auto horizontal = element(R"({"type": "slide_switch", "x": 10, "y": 20, "orientation": "horizontal",
                                         "positions": [{"offset": -2}, {"offset": 2}]})");
    const auto lever = element(R"({"type": "lever_switch", "x": 10, "y": 20, "positions": [{"dx": -7}, {"dx": 7}]})");

    // The first op is the actuator (its gradient), or the stem of the lever.
    expectNear(drawn([&](auto& g) { vo808::drawSlideSwitch(g, vertical, 5, false); }).front().localBounds,
               {8.5f, 18.2f, 3.0f, 6.0f});
    // The offset now acts along x, while the actuator keeps its upright 3 x 6 shape. Position -1
    // becomes index 0 with offset -2, so the centre is at x 8 and the left edge at 8 - 1.5 = 6.5.
    expectNear(drawn([&](auto& g) { vo808::drawSlideSwitch(g, horizontal, -1, false); }).front().localBounds,
               {6.5f, 17.0f, 3.0f, 6.0f});
    const auto leverOps = drawn([&](auto& g) { vo808::drawLeverSwitch(g, lever, 4, false); });
    // The ball is read at index 1, after the stem, so a shorter list has to stop the test here.
    ASSERT_GE(leverOps.size(), 2u);
    expectNear(leverOps[1].localBounds, {14.5f, 17.5f, 5.0f, 5.0f}); // the ball on the tip at dx 7

    // With no entry to hold a position to, nothing may be drawn, even with the last flag set. Both
    // elements go to both drawers, whatever type they name, so a missing list and an empty one are
    // each tried on slide and lever.
    for (const auto* json : {R"({"type": "slide_switch", "x": 1, "y": 1})",
                             R"({"type": "lever_switch", "x": 1, "y": 1, "positions": []})"})
    {
        const auto e = element(json);
        EXPECT_TRUE(drawn([&](auto& g) { vo808::drawSlideSwitch(g, e, 0, true); }).empty()) << json;
        EXPECT_TRUE(drawn([&](auto& g) { vo808::drawLeverSwitch(g, e, 0, true); }).empty()) << json;
    }
}

TEST(LiveControls, ALampGlowsAbove002AndItsLevelIsHeldTo0To1)
{
    const auto led = element(R"({"type": "led", "x": 10, "y": 10, "d": 3})");
    // The element names no colours, so the drawer has to use its own: this dark red when unlit and
    // plain red when fully lit.
    const juce::Colour unlit(0xff3a1010);
    struct Case
    {
        float level;
        bool glow;
        juce::Colour body;
        float spotAlpha;
    };
    // With b as the level held to 0 to 1, the alpha of the spot is 0.25 + 0.35 b: 0.02 gives
    // 0.257, while 2.0 is held to 1 and gives 0.6. The glow needs a level strictly above 0.02, so
    // the first row has none although its body is already slightly red.
    for (const auto& c : {Case{0.02f, false, unlit.interpolatedWith(juce::Colours::red, 0.02f), 0.257f},
                          Case{0.03f, true, unlit.interpolatedWith(juce::Colours::red, 0.03f), 0.2605f},
                          Case{2.0f, true, juce::Colours::red, 0.6f}, Case{-1.0f, false, unlit, 0.25f}})
    {
        const auto ops = drawn([&](auto& g) { vo808::drawLed(g, led, c.level); });
        // The glow is painted first, beneath the other two operations. When it is missing the body
        // moves from index 1 to index 0, which is why body and spot are found from the end of the
        // list below.
        ASSERT_EQ(ops.size(), c.glow ? 3u : 2u) << c.level;
        if (c.glow)
        {
            // A radial glow out to 1.6 d, at alpha 0.5 b in its middle.
            ASSERT_TRUE(ops[0].fill.isGradient());
            const auto& glow = *ops[0].fill.gradient;
            EXPECT_TRUE(glow.isRadial);
            // A colour stores its alpha in 8 bits, in steps of 1/255 or about 0.0039, and the
            // tolerance leaves room for one such step.
            EXPECT_NEAR(glow.getColour(0).getFloatAlpha(), 0.5f * juce::jmin(c.level, 1.0f), 0.004f);
            EXPECT_EQ(glow.getColour(1).getAlpha(), 0);
            // With d = 3 the radius is 1.6 x 3 = 4.8, so the glow starts at 10 - 4.8 = 5.2 and is
            // 9.6 across.
            expectNear(ops[0].localBounds, {5.2f, 5.2f, 9.6f, 9.6f});
        }
        const auto& body = ops[ops.size() - 2];
        EXPECT_EQ(body.colour(), c.body) << c.level;
        expectNear(body.localBounds, {8.5f, 8.5f, 3.0f, 3.0f});
        EXPECT_NEAR(ops.back().colour().getFloatAlpha(), c.spotAlpha, 0.004f) << c.level;
    }
}

TEST(LiveControls, APressedStepKeySinksAndShrinksButItsRecessStays)
{
    const auto& key = panelElement("key_step_1");
    const auto c = vo808::panelColour(key.json["colour"], juce::Colours::grey);
    const auto recessColour = c.darker(1.4f);
    // The cast selects the overload that takes alpha as 0 to 255. A bare integer would convert
    // equally well to the float overload, and the call would be ambiguous.
    const juce::Colour shadowColour = juce::Colours::black.withAlpha(static_cast<juce::uint8>(0x73));
    const auto box = key.box;

    for (const bool down : {false, true})
    {
        const auto ops = drawn([&](auto& g) { vo808::drawKey(g, key, down, true); });
        // A pressed cap loses 0.5 in width and in height. The x shift of 0.25 is half of that, so
        // its middle stays put sideways, while the y shift of 0.6 lowers its middle by 0.6 - 0.25
        // = 0.35.
        const auto moved = down ? juce::Rectangle<float>(box.getX() + 0.25f, box.getY() + 0.6f, box.getWidth() - 0.5f,
                                                         box.getHeight() - 0.5f)
                                : box;
        // The shadow has to come first so that the cap covers it. It follows the moved cap, so the
        // offset between them stays at 0.4 and 0.7 in both states.
        ASSERT_TRUE(ops.front().isColour(shadowColour));
        expectNear(ops.front().localBounds, moved.translated(0.4f, 0.7f));
        expectNear(ops.back().localBounds, moved); // the highlight veil over the cap

        int recesses = 0;
        for (const auto& op : ops)
            if (op.isColour(recessColour))
            {
                ++recesses;
                // Measured from the key's own centre and not from the moved cap, so the same place
                // is expected up and down: 3.6 across, with its middle 8.45 above the centre of
                // the key.
                expectNear(op.localBounds, {key.centre.x - 1.8f, key.centre.y - 8.45f - 1.8f, 3.6f, 3.6f});
            }
        EXPECT_EQ(recesses, 1) << down;
    }
}

TEST(LiveControls, StartStopAndTapCarryTheirLegendsDown)
{
    for (const auto& [keyId, legendId] : {std::pair{"key_start_stop", "label_key_start"}, {"key_tap", "label_key_tap"}})
    {
        const auto& key = panelElement(keyId);
        // The text and its colour belong to a separate label element, but the key paints the
        // legend, since it has to travel with the cap.
        const auto legend = colourNamed(panelElement(legendId).json["colour"]);
        const auto up = drawn([&](auto& g) { vo808::drawKey(g, key, false, false); });
        const auto down = drawn([&](auto& g) { vo808::drawKey(g, key, true, false); });

        std::vector<juce::Rectangle<float>> upLegends, downLegends;
        for (const auto& op : up)
            if (op.isColour(legend))
                upLegends.push_back(op.localBounds);
        for (const auto& op : down)
            if (op.isColour(legend))
                downLegends.push_back(op.localBounds);
        ASSERT_FALSE(upLegends.empty()) << keyId;
        // Both draws paint their pieces in the same order, so equal counts are enough to compare
        // them by index below. The legend is moved by the offset of a pressed step key but keeps
        // its size, unlike the cap.
        ASSERT_EQ(upLegends.size(), downLegends.size()) << keyId;
        for (size_t i = 0; i < upLegends.size(); ++i)
            expectNear(downLegends[i], upLegends[i].translated(0.25f, 0.6f));
    }
    EXPECT_GE(drawn([](auto& g) { vo808::drawKey(g, panelElement("key_start_stop"), false, false); }).size(), 8u);
}

TEST(LiveControls, ARoundKeyWithoutACapSizeHasRadius3)
{
    const auto key = element(R"({"type": "key", "shape": "round", "x": 10, "y": 20})");
    // A round key does not sink. Pressed, it shrinks about a fixed centre to 0.94 of its radius, 3
    // x 0.94 = 2.82. The single operation also means that it has no shadow.
    for (const auto& [down, radius] : {std::pair{false, 3.0f}, {true, 2.82f}})
    {
        const auto ops = drawn([&](auto& g) { vo808::drawKey(g, key, down, false); });
        ASSERT_EQ(ops.size(), 1u);
        expectNear(ops[0].localBounds, {10.0f - radius, 20.0f - radius, 2 * radius, 2 * radius});
    }
}

TEST(LiveControls, PowerIsPressedInWhileOn)
{
    const auto& power = panelElement("power_button");
    const auto c = colourNamed(power.json["colour"]);
    const auto box = power.box;

    const auto on = drawn([&](auto& g) { vo808::drawPowerButton(g, power, true, false); });
    ASSERT_EQ(on.size(), 1u); // no shadow
    EXPECT_EQ(on[0].colour(), c.darker(0.25f));
    // Each side moves in by 0.3, so the pressed button is 0.6 smaller both ways about the same
    // centre.
    expectNear(on[0].localBounds, box.reduced(0.3f));

    // Drawn with the last flag set, which is why the face is expected brighter than its own
    // colour. The shadow comes back while the button is out, and is painted before the face.
    const auto off = drawn([&](auto& g) { vo808::drawPowerButton(g, power, false, true); });
    ASSERT_EQ(off.size(), 2u);
    EXPECT_EQ(off[0].colour(), juce::Colours::black.withAlpha(static_cast<juce::uint8>(0xb2)));
    expectNear(off[0].localBounds, box.translated(0.7f, 0.9f));
    EXPECT_EQ(off[1].colour(), c.brighter(0.15f));
    expectNear(off[1].localBounds, box);
}

TEST(LiveControls, ASquareKeyTakesWhatItsTopFaceLacksFromItsBox)
{
    // A 12 x 10 box with the face centred in it; without a face of its own the face is
    // the box and the bevels have no width.
    struct Case
    {
        const char* shape;
        const char* topFace;
        float w, h;
    };
    // Width and height are read independently: [8] gives 8 x 10 and [null, 6] gives 12 x 6. A
    // number written as text does not count, so [8, "6"] keeps the height of 10, and a third entry
    // is ignored. An empty or unknown shape follows the same rule as square.
    const Case cases[]{
        {"square", nullptr, 12, 10},       {"square", "7", 12, 10},        {"square", R"("8 x 6")", 12, 10},
        {"square", R"({"w": 8})", 12, 10}, {"square", "[]", 12, 10},       {"square", "[8]", 8, 10},
        {"square", R"([8, "6"])", 8, 10},  {"square", "[null, 6]", 12, 6}, {"square", "[8, 6, 99]", 8, 6},
        {"rect_large", "[8, 6]", 8, 6},    {"", nullptr, 12, 10},          {"hexagon", "[8, 6]", 8, 6},
    };
    for (const auto& c : cases)
    {
        // The topFace text is pasted in as raw JSON, which lets a case be of any kind, while
        // nullptr leaves the field out altogether.
        juce::String json = R"({"type": "key", "bbox": [10, 20, 22, 30], "shape": ")" + juce::String(c.shape) + "\"";
        if (c.topFace != nullptr)
            json << R"(, "top_face": )" << c.topFace;
        const auto key = element(json + "}");
        std::vector<DrawOp> faces;
        for (const auto& op : drawn([&](auto& g) { vo808::drawKey(g, key, false, false); }))
            if (op.isColour(juce::Colours::grey)) // the face of a key without a colour, up
                faces.push_back(op);
        ASSERT_EQ(faces.size(), 1u) << json;
        // The face is centred in the box: for [8, 6] it starts at x 10 + (12 - 8) / 2 = 12 and y
        // 20 + (10 - 6) / 2 = 22.
        expectNear(faces[0].localBounds, {10.0f + (12.0f - c.w) / 2, 20.0f + (10.0f - c.h) / 2, c.w, c.h});
    }
}

// Elements with fields missing or of the wrong kind, each drawn by every drawer that
// reads its type, in every state, both recorded and on pixels at the panel's scale:
// each draws what it can read. `artwork` counts the printed drawing's operations.
TEST(LiveControls, DamagedElementsDrawWhatTheyCanRead)
{
    struct Case
    {
        const char* json;
        // The value -1 means that the number of operations is not checked for this case.
        int artwork;
    };
    const Case cases[]{
        {R"({"type": "key", "shape": "rect_large", "bbox": [0, 0, 9, 9], "top_face": {"w": 1}})", 0},
        {R"({"type": "key", "shape": "wedge", "bbox": 3, "wedge": [1, 2], "led": "here", "cutout_bbox": [1]})", 1},
        {R"({"type": "key", "shape": "round", "cap_d": "big", "d": [2]})", 2},
        // Six scale points, each a dot wherever its numbers can be read (else at 0).
        {R"({"type": "knob", "x": 5, "y": 5, "scale": {"points": [[1, 2], 3, [4], [], "x", {"x": 1}]}})", 6},
        {R"({"type": "knob", "scale": {"type": "ticks", "count": "eleven"}, "standard_dot": [1], "knob_d": []})", 11},
        {R"({"type": "knob", "scale": {"type": "ticks", "count": 1e300}})", vo808::largestJsonCount},
        // Only positions whose "dot" is an array print a dot.
        {R"({"type": "rotary_switch", "positions": [{"dot": [3]}, {"dot": []}, {"dot": 3}, 4, [1, 2]]})", 2},
        {R"({"type": "rotary_switch", "positions": {"dot": [1, 1]}})", 0},
        // The ring, then the dots: as many as a paint can take.
        {R"({"type": "dial", "digits": [{"bbox": [1]}, 7], "dots": {"count": 2e9}, "knob": [1]})",
         1 + vo808::largestJsonCount},
        {R"({"type": "slide_switch", "positions": [{"offset": [1]}, 2], "slider": {"ridges": 1e300}})", 2},
        {R"({"type": "lever_switch", "positions": ["up"], "lever": 5})", 2},
        {R"({"type": "symbol", "label": "eighth_note", "head": [2], "bbox": [0, 0, 4, 4]})", 1},
        {R"({"type": "symbol", "label": "arrow", "points": [[0, 0], [4], 3, [1, 2, 3]]})", 1},
        {R"({"type": "line", "points": [7, [1], [2, 2]], "closed": "yes"})", 1},
        {R"({"type": "fill", "points": [[0, 0], "a", [3, 3]], "corner_r": 1})", 1},
        {R"({"type": "label_box", "label": "ABC", "text_bbox": [1, 2], "spans": [3, {"text": 4}]})", -1},
        {R"({"type": "outline_box", "stroke": [], "bbox": [0, 0, 10, 5]})", -1},
        {R"({"type": "led", "d": [3], "colour_lit": 1})", 0},
        {R"({"type": "button", "param": "power", "bbox": ["a", 1]})", 0},
        // Numbers beyond any panel, and beyond what a float holds.
        {R"({"type": "fill", "bbox": [-1e30, 0, 1e30, 1e39]})", 1},
        {R"({"type": "knob", "x": 1e39, "y": -1e30, "knob_d": 1e30, "cap_d": 1e39, "scale": {"points": [[1e39, 1e39]]}})",
         1},
    };
    // One image serves all the cases without being cleared, because nothing reads it back.
    juce::Image pixels(juce::Image::ARGB, 64, 64, true);
    for (const auto& c : cases)
    {
        const auto e = element(c.json);
        const auto draw = [&e](juce::Graphics& g, bool artwork) {
            // The list passed along holds just this element, so no other element can supply a
            // legend. The live branch sends it to all eight drawers regardless of its type. States
            // -1 and 9 lie outside the 0 to 1 range and outside the position lists above, while 0
            // and 1 are the ends of that range.
            if (artwork)
                vo808::drawElement({}, g, e, {e});
            else
                for (const int state : {-1, 0, 1, 9})
                {
                    vo808::drawKnob(g, e, static_cast<float>(state), state > 0);
                    vo808::drawTempoDial(g, e, static_cast<float>(state), state > 0);
                    vo808::drawRotarySwitch(g, e, state, state > 0);
                    vo808::drawSlideSwitch(g, e, state, state > 0);
                    vo808::drawLeverSwitch(g, e, state, state > 0);
                    vo808::drawKey(g, e, state > 0, state == 1);
                    vo808::drawPowerButton(g, e, state > 0, state == 1);
                    vo808::drawLed(g, e, static_cast<float>(state));
                }
        };
        const auto artwork = drawn([&](auto& g) { draw(g, true); });
        if (c.artwork >= 0)
        {
            EXPECT_EQ(artwork.size(), static_cast<size_t>(c.artwork)) << c.json;
        }
        // A drawer may find nothing to draw in an element, so this asks for at least one operation
        // from all drawers and states together.
        EXPECT_FALSE(drawn([&](auto& g) { draw(g, false); }).empty()) << c.json;

        juce::Graphics g(pixels);
        // The transform stays on the context, so the printed and the live drawing below are both
        // scaled.
        g.addTransform(juce::AffineTransform::scale(vo808::panelPixelsPerMm));
        draw(g, true);
        draw(g, false);
    }
}
