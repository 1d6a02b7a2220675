// The printed artwork's drawing rules, checked as data on a recording graphics
// context: what each element fills, where, at what size and in which colour.

#include "tests/support/JuceTestEnvironment.h"
#include "tests/support/RecordingContext.h"
#include "tests/support/PanelTestSupport.h"
#include "view/panel/PanelArtwork.h"
#include "view/panel/ViewFonts.h"

#include <cmath>
#include <cstring>

using testkit::angleOf;
using testkit::DrawOp;
using testkit::element;
using testkit::expectNear;
using testkit::panelElement;
using testkit::RecordingContext;

namespace {

// Draws printed panel elements and the shared drawing helpers onto a recording context, then
// checks what each operation fills, where, how large and in which order. By default an element is
// drawn with no brand artwork and with the whole real panel around it. The list of elements
// matters because a box looks in it for a legend of its own, and the artwork places decide whether
// logos and the rule tied to them appear. One test compares complete rendered pictures instead,
// and the last walks the real panel to see that its legends keep clear of each other and of the
// controls.
std::vector<DrawOp> drawn(const vo808::PanelElement& e, const vo808::ArtworkPlaces& places = {},
                          const std::vector<vo808::PanelElement>& elements = vo808::panelElements())
{
    RecordingContext context;
    juce::Graphics g(context);
    vo808::drawElement(places, g, e, elements);
    return context.ops;
}

// How much a fill stretched its path horizontally.
float widthScale(const DrawOp& op)
{
    // The recorded path is the shape before the fill's own transform and localBounds is the shape
    // after it, so unstretched text gives 1. The path needs some width, as it is the divisor.
    return op.localBounds.getWidth() / op.path.getBounds().getWidth();
}

juce::Colour colourNamed(const char* name)
{
    return vo808::panelColour(juce::var(name), juce::Colours::magenta);
}

// The place has an outline and no picture. A test that needs both sets the picture afterwards.
karvo::ArtworkPlace outlinePlace(const juce::String& id, juce::Rectangle<float> r)
{
    karvo::ArtworkPlace place;
    place.id = id;
    place.outline.addRectangle(r);
    return place;
}

// A PNG picture whose chain has levels of these widths (each a quarter as high).
std::shared_ptr<karvo::Picture> pngChain(std::initializer_list<int> widths)
{
    auto picture = std::make_shared<karvo::Picture>();
    // The levels keep the order given, and the bounds below come from the first one, so the list
    // must not be empty and should start with the full size. The height is a whole-number
    // division: 1024 gives 256.
    for (const int w : widths)
        picture->levels.emplace_back(juce::Image::ARGB, w, w / 4, true);
    picture->bounds = {0.0f, 0.0f, static_cast<float>(picture->levels.front().getWidth()),
                       static_cast<float>(picture->levels.front().getHeight())};
    return picture;
}

constexpr float tolerance = 1.0e-3f;

} // namespace

TEST(LegendFont, StylesAndCapitalHeight)
{
    const auto regular = vo808::legendFont("REGULAR", 3.0f);
    EXPECT_FALSE(regular.isBold());
    EXPECT_EQ(regular.getTypefaceStyle(), "Regular");
    // The font height is the capital height divided by 0.717: 3 / 0.717 = 4.184.
    EXPECT_NEAR(regular.getHeight(), 4.184f, 0.001f);

    // The word is found anywhere in the style text and in either case, so a long description that
    // merely contains it still selects the bold face.
    for (const char* bold : {"Bold", "Helvetica Bold, figures", "bold grotesque small caps (Helvetica Bold style)"})
    {
        EXPECT_TRUE(vo808::legendFont(bold, 3.0f).isBold()) << bold;
        EXPECT_EQ(vo808::legendFont(bold, 3.0f).getTypefaceStyle(), "Bold") << bold;
    }

    // The embedded face is sized so that capitals are 0.717 of the font height.
    for (const char* style : {"regular", "bold", "medium"})
    {
        juce::GlyphArrangement glyphs;
        // These four capitals have flat tops and feet, so their ink is as high as a capital,
        // without the overshoot of round letters. The line is laid out with its baseline at y 0,
        // where the bottom of the ink must therefore lie.
        glyphs.addLineOfText(vo808::legendFont(style, 3.0f), "HEFT", 0, 0);
        juce::Path ink;
        glyphs.createPath(ink);
        EXPECT_NEAR(ink.getBounds().getHeight(), 3.0f, 0.01f) << style;
        EXPECT_NEAR(ink.getBounds().getBottom(), 0.0f, 0.01f) << style; // on the baseline
    }

    // Every other style asks for Medium; the embedded face has none, so the regular
    // glyphs serve it, from a typeface the font already holds (no system lookup).
    for (const char* medium : {"", "medium", "Helvetica Medium, caps", "Helvetica Medium (lowercase ordinal)"})
    {
        const auto font = vo808::legendFont(medium, 3.0f);
        EXPECT_EQ(font.getTypefaceStyle(), "Medium") << medium;
        EXPECT_FALSE(font.isBold()) << medium;
        EXPECT_EQ(font.getTypefaceName(), "TeX Gyre Heros") << medium;
        ASSERT_NE(font.getTypefacePtr(), nullptr);
        EXPECT_EQ(font.getTypefacePtr()->getStyle(), "Medium");
        EXPECT_EQ(font.getStringWidthFloat("BASS DRUM"), regular.getStringWidthFloat("BASS DRUM")) << medium;
    }
    // Compares pointers, not names: two other styles at different sizes must share a single
    // typeface object.
    EXPECT_EQ(vo808::legendFont("", 1.0f).getTypefacePtr(), vo808::legendFont("x", 2.0f).getTypefacePtr());
}

TEST(FittedText, InkCentredOnTheBoxAndCapitalsOnItsMiddle)
{
    const juce::Rectangle<float> box{10.0f, 20.0f, 30.0f, 8.0f};
    // Fitting may change the width and nothing else, so position, height and baseline are held to
    // the same values in both runs.
    for (const bool fit : {false, true})
    {
        const auto font = vo808::legendFont("", 4.0f);
        RecordingContext context;
        juce::Graphics g(context);
        vo808::drawFittedText(g, "HIKE", box, font, juce::Colours::red, fit);
        ASSERT_EQ(context.ops.size(), 1u);
        const auto& ink = context.ops[0].localBounds;
        EXPECT_TRUE(context.ops[0].isColour(juce::Colours::red));
        EXPECT_NEAR(ink.getCentreX(), box.getCentreX(), tolerance);
        // The baseline lies half a capital height below the middle.
        EXPECT_NEAR(ink.getBottom(), box.getCentreY() + 2.0f, 0.02f);
        EXPECT_NEAR(ink.getCentreY(), box.getCentreY(), 0.02f);
        EXPECT_NEAR(ink.getHeight(), 4.0f, 0.02f);
        // The stretch is capped at 1.3, so the text does not fill the box even when it is fitted.
        EXPECT_NEAR(widthScale(context.ops[0]), fit ? 1.3f : 1.0f, tolerance); // the box is far wider
    }

    // Descenders hang below the baseline; spaces alone draw nothing.
    RecordingContext context;
    juce::Graphics g(context);
    vo808::drawFittedText(g, "Hg", box, vo808::legendFont("", 4.0f), juce::Colours::red, false);
    // Fitting is on for both calls, although blank text has no ink width to stretch. Neither may
    // add an operation, which leaves the one from the call before them.
    vo808::drawFittedText(g, "   ", box, vo808::legendFont("", 4.0f), juce::Colours::red, true);
    vo808::drawFittedText(g, "", box, vo808::legendFont("", 4.0f), juce::Colours::red, true);
    ASSERT_EQ(context.ops.size(), 1u);
    // The baseline is at the middle plus half the capital height, 2, and the tail of the g has to
    // pass it by more than 0.5. Text centred by its whole ink would sit higher and fail here.
    EXPECT_GT(context.ops[0].localBounds.getBottom(), box.getCentreY() + 2.5f);
}

TEST(PanelArtwork, TextsFitTheirBoxFromTwoCharacters)
{
    // The natural ink width of the legend, at the font the element asks for.
    const auto natural = [](const juce::String& text) {
        // The font and the capital height repeat those of the element built below. If they
        // differed, the widths taken from here would no longer be the natural ones.
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText(vo808::legendFont("Helvetica Medium, caps", 2.0f), text, 0, 0);
        juce::Path ink;
        glyphs.createPath(ink);
        return ink.getBounds().getWidth();
    };
    struct Case
    {
        const char* label;
        float boxWidth;
        float scale;
    };
    const float w16 = natural("16");
    // The stretch is box width over ink width, held between 0.75 and 1.3: for "16" a box of 30
    // stops at 1.3, one of 0.2 stops at 0.75, and one of 1.1 times the ink gives 1.1. A single
    // character keeps its natural width in a box far too wide and in one far too narrow.
    for (const auto& c : {Case{"8", 30.0f, 1.0f}, Case{"8", 0.2f, 1.0f}, Case{"16", 30.0f, 1.3f},
                          Case{"16", 0.2f, 0.75f}, Case{"16", 1.1f * w16, 1.1f},
                          Case{"MAX", 0.9f * natural("MAX"), 0.9f}, Case{"é", 0.2f, 1.0f}}) // one character, two bytes
    {
        // The label has to be decoded as UTF-8. Taken byte by byte, the accented letter would
        // count as two characters and be squeezed to 0.75 in its narrow box.
        const auto e =
            element(juce::String(R"({"id": "t", "type": "text", "colour": "print_white", "cap_h": 2,
                                                  "font": "Helvetica Medium, caps", "label": ")")
                    + juce::String::fromUTF8(c.label) + R"(", "bbox": [0, 0, )" + juce::String(c.boxWidth) + ", 2]}");
        const auto ops = drawn(e);
        ASSERT_EQ(ops.size(), 1u) << c.label;
        EXPECT_NEAR(widthScale(ops[0]), c.scale, 0.002f) << c.label << " in " << c.boxWidth;
        EXPECT_TRUE(ops[0].isColour(colourNamed("print_white")));
    }

    // A legend printed on a key cap is the key's to draw.
    EXPECT_TRUE(drawn(panelElement("label_key_tap")).empty());
}

TEST(PanelArtwork, LabelBoxesFitFromThreeCharactersAndSpansFillTheirArea)
{
    struct Case
    {
        const char* label;
        float scale;
    };
    // Label boxes begin to fit one character later than plain texts: two letters stay at 1 in a
    // box of 30, and three are stretched to the cap of 1.3.
    for (const auto& c : {Case{"AC", 1.0f}, Case{"SDX", 1.3f}})
    {
        const auto e =
            element(juce::String(R"({"id": "b", "type": "label_box", "colour": "plate_cream", "corner_r": 0.4,
            "text_colour": "print_black", "font": "Helvetica Bold, caps", "cap_h": 1.8, "bbox": [0, 0, 30, 3],
            "label": ")")
                    + c.label + "\"}");
        const auto ops = drawn(e);
        // The plate is painted first and its text on top, and the indexes below rely on that
        // order.
        ASSERT_EQ(ops.size(), 2u);
        EXPECT_TRUE(ops[0].isColour(colourNamed("plate_cream")));
        expectNear(ops[0].localBounds, {0, 0, 30, 3});
        EXPECT_TRUE(ops[1].isColour(colourNamed("print_black")));
        EXPECT_NEAR(widthScale(ops[1]), c.scale, 0.002f) << c.label;
        EXPECT_NEAR(ops[1].localBounds.getCentreX(), 15.0f, tolerance); // in the box narrowed by a tenth each side
    }

    // A plate's large and small capitals start at its text area's left edge and end at
    // its right edge, on its baseline.
    const auto& plate = panelElement("plate_bd");
    const auto ops = drawn(plate);
    // All the spans of the plate arrive as one fill, so ops[1] holds the ink of the large and
    // small capitals together.
    ASSERT_EQ(ops.size(), 2u);
    // The text area lists left, top, right and bottom, so entries 0 and 2 are the two edges that
    // the ink has to meet.
    const auto area = plate.json["text_bbox"];
    const auto& ink = ops[1].localBounds;
    EXPECT_NEAR(ink.getX(), static_cast<float>(area[0]), tolerance);
    EXPECT_NEAR(ink.getRight(), static_cast<float>(area[2]), tolerance);
    EXPECT_NEAR(ink.getBottom(), static_cast<float>(plate.json["baseline_y"]), 0.05f);
    // The large capitals set the height of the joined ink, since the small ones stand on the same
    // baseline and end lower.
    EXPECT_NEAR(ink.getHeight(), static_cast<float>(plate.json["cap_h_large"]), 0.2f);
}

TEST(PanelArtwork, OutlineBoxesDrawTheirOwnLabelOnlyWithoutALegendInside)
{
    for (const char* id : {"box_pattern_write", "box_pattern_clear", "box_rhythm_track", "box_manual_play"})
    {
        const auto& box = panelElement(id);
        const auto ops = drawn(box);
        ASSERT_EQ(ops.size(), 1u) << id; // the frame only
        expectNear(ops[0].localBounds, box.box);
        EXPECT_TRUE(ops[0].isColour(colourNamed("print_cream")));
    }

    // A changed copy of the panel, in which the box no longer has a legend inside and so has to
    // print its own label.
    auto elements = vo808::panelElements();
    const auto& box = panelElement("box_pattern_write");
    const auto before = elements.size();
    // A legend counts as inside when the centre of its box lies within the outline box, so one
    // that overlaps the frame is judged by its middle.
    std::erase_if(elements, [&](const auto& e) { return e.type == "text" && box.box.contains(e.box.getCentre()); });
    // Exactly one text has to go. With none removed the box would still have its legend, and with
    // more the test would be changing other parts of the panel.
    ASSERT_EQ(elements.size(), before - 1);
    const auto ops = drawn(box, {}, elements);
    ASSERT_EQ(ops.size(), 2u);
    const auto& label = ops[1];
    EXPECT_TRUE(label.isColour(colourNamed("print_cream")));
    // The label is sized from the box, with capitals 0.45 of its height, and a further 0.03 of
    // that height is allowed either way.
    EXPECT_NEAR(label.localBounds.getHeight(), 0.45f * box.box.getHeight(), 0.03f * box.box.getHeight());
    EXPECT_NEAR(label.localBounds.getCentreX(), box.box.getCentreX(), tolerance);
    EXPECT_LE(label.localBounds.getWidth(), 0.84f * box.box.getWidth() * 1.3f);
}

TEST(PanelArtwork, LogosAndTheRuleThatGoesWithTheRhythmComposerMark)
{
    const auto& logo = panelElement("logo_roland");
    // Without artwork for its mark a logo prints nothing, neither a fallback shape nor a text.
    EXPECT_TRUE(drawn(logo).empty());

    vo808::ArtworkPlaces places;
    const juce::Rectangle<float> outline{330.0f, 30.0f, 80.0f, 14.0f};
    // Places are stored under the name of the mark, which is not the id of the panel element that
    // shows it.
    places["roland"] = outlinePlace("roland", outline);
    auto ops = drawn(logo, places);
    ASSERT_EQ(ops.size(), 1u);
    expectNear(ops[0].localBounds, outline);
    EXPECT_TRUE(ops[0].isColour(vo808::panelColour(logo.json["colour"], juce::Colours::magenta)));

    // The place now holds an outline and a picture, and the picture wins: the one operation is an
    // image, and the outline is no longer filled.
    places["roland"].picture = pngChain({64});
    ops = drawn(logo, places);
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].kind, DrawOp::Kind::Image);

    const auto& rule = panelElement("rule_rhythm_composer");
    // The places hold a different mark at this point, which is not enough. The rule waits for the
    // mark it belongs to, which is added on the next line.
    EXPECT_TRUE(drawn(rule, places).empty());
    places["rhythm_composer"] = outlinePlace("rhythm_composer", {262.0f, 165.0f, 100.0f, 14.0f});
    EXPECT_EQ(drawn(rule, places).size(), 1u);
    // An ordinary rule does not depend on the artwork and is printed with no places at all.
    EXPECT_EQ(drawn(panelElement("rule_top")).size(), 1u);
    EXPECT_TRUE(drawn(panelElement("rule_key_start_stop")).empty()); // drawn with its key
}

// An outline of the user's artwork whose scan table the renderer could not hold
// (a place as tall as the panel, with ten thousand lines across it that put a
// hundred edges each on one row of pixels) is left out of the printed panel.
TEST(PanelArtwork, AnOutlineTheRendererCannotHoldIsLeftOut)
{
    vo808::ArtworkPlaces places;
    auto& place = places["roland"];
    place.id = "roland";
    place.outline.addRectangle(0.0f, 0.0f, 508.0f, 305.0f);
    // This zigzag runs back and forth across the full width between y 100.0 and 100.1, so its ten
    // thousand edges crowd into a very thin band.
    place.outline.startNewSubPath(0.0f, 100.0f);
    for (int i = 0; i < 10000; ++i)
        place.outline.lineTo(i % 2 == 0 ? 508.0f : 0.0f, i % 2 == 0 ? 100.1f : 100.0f);
    // The rectangle alone covers a large part of the panel, so even a partly drawn outline would
    // make rows differ from the picture without it.
    const auto withPlace = vo808::renderFrontPicture(places, 2.0f);
    const auto without = vo808::renderFrontPicture({}, 2.0f);
    ASSERT_EQ(withPlace.getBounds(), without.getBounds());
    const juce::Image::BitmapData a(withPlace, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b(without, juce::Image::BitmapData::readOnly);
    int differing = 0;
    // Counts rows that differ, not pixels. The comparison covers width x pixelStride bytes, which
    // leaves out any padding at the end of a row, as that holds no pixels.
    for (int y = 0; y < withPlace.getHeight(); ++y)
        differing += std::memcmp(a.getLinePointer(y), b.getLinePointer(y),
                                 static_cast<size_t>(withPlace.getWidth() * a.pixelStride))
                     != 0;
    EXPECT_EQ(differing, 0) << "rows differ";
}

TEST(PanelArtwork, KnobScales)
{
    // MASTER VOLUME's dots are symbols of their own; its scale draws none.
    EXPECT_TRUE(drawn(panelElement("knob_volume")).empty());

    const auto fine = drawn(panelElement("knob_fine"));
    ASSERT_EQ(fine.size(), 11u);
    // Index 5 is the middle of the eleven dots, and it is printed 1.3 wide where the others are
    // 0.9.
    for (size_t i = 0; i < fine.size(); ++i)
        EXPECT_NEAR(fine[i].localBounds.getWidth(), i == 5 ? 1.3f : 0.9f, tolerance) << i;

    struct Case
    {
        int step;
        float last;
    };
    // Ticks start at -150 degrees and go on by the step, and they are not centred on the knob's
    // sweep. Ten steps of 30 end at -150 + 300 = 150, and ten steps of 20 end at 50.
    for (const auto& c : {Case{30, 150.0f}, Case{20, 50.0f}})
    {
        const auto knob = element(R"({"id": "k", "type": "knob", "x": 50, "y": 60, "bbox": [42, 52, 58, 68],
            "scale": {"type": "ticks", "count": 11, "step_deg": )"
                                  + juce::String(c.step) + R"(, "colour": "print_light",
                      "r_inner": 5.8, "r_outer": 7.8, "tick_w": 0.45}})");
        const auto ticks = drawn(knob);
        ASSERT_EQ(ticks.size(), 11u);
        for (size_t i = 0; i < ticks.size(); ++i)
        {
            EXPECT_TRUE(ticks[i].isColour(colourNamed("print_light")));
            const auto mid = ticks[i].localBounds.getCentre();
            // Each tick runs from radius 5.8 to 7.8, so its middle lies at (5.8 + 7.8) / 2 = 6.8
            // from the centre.
            EXPECT_NEAR(mid.getDistanceFrom({50, 60}), 6.8f, 0.01f);
            EXPECT_NEAR(angleOf(mid, {50, 60}), -150.0f + static_cast<float>(c.step * static_cast<int>(i)), 0.05f) << i;
        }
        EXPECT_NEAR(angleOf(ticks.back().localBounds.getCentre(), {50, 60}), c.last, 0.05f);
    }

    // A level knob's ticks and its standard-level dot.
    const auto& level = panelElement("knob_bd_level");
    const auto ops = drawn(level);
    // Eleven ticks and one dot, with the dot painted last so that back() finds it.
    ASSERT_EQ(ops.size(), 12u);
    EXPECT_TRUE(ops.back().isColour(colourNamed("print_orange")));
    // On a sweep from -150 to 150 degrees, 75 is the place of value 0.75: -150 + 300 x 0.75 = 75.
    EXPECT_NEAR(angleOf(ops.back().localBounds.getCentre(), level.centre), 75.0f, 0.05f);
    EXPECT_NEAR(ops.back().localBounds.getCentre().getDistanceFrom(level.centre), 7.3f, 0.01f);
}

TEST(PanelArtwork, RotaryDialSlotsAndKeyWindows)
{
    // MODE and AUTO FILL IN print a dot per position; INSTRUMENT-SELECT prints numbers.
    EXPECT_EQ(drawn(panelElement("switch_mode")).size(), 6u);
    EXPECT_TRUE(drawn(panelElement("switch_instrument")).empty());

    const auto& dial = panelElement("dial_tempo");
    const auto ops = drawn(dial);
    ASSERT_EQ(ops.size(), 1u + 11u + 41u); // ring, digits, dots
    expectNear(ops[0].localBounds, {dial.centre.x - 29.25f, dial.centre.y - 29.25f, 58.5f, 58.5f});
    // The ring is one path holding two circles, and the even-odd rule leaves the inner one open.
    // With non-zero winding, circles running the same way round would fill as a solid disc.
    EXPECT_FALSE(ops[0].path.isUsingNonZeroWinding());
    // Index 12 is the first dot, after the ring and the eleven digits. The dots cover the same
    // -150 to 150 degrees as the dial's pointer, so its end stops meet the first and the last dot.
    EXPECT_NEAR(angleOf(ops[12].localBounds.getCentre(), dial.centre), -150.0f, 0.05f);
    EXPECT_NEAR(angleOf(ops.back().localBounds.getCentre(), dial.centre), 150.0f, 0.05f);

    const auto slot = drawn(panelElement("switch_lc_lt"));
    // The dark slot comes first and a white of alpha 0x14, about 8 percent, is laid over it.
    ASSERT_EQ(slot.size(), 2u);
    EXPECT_TRUE(slot[0].isColour(colourNamed("slot_black")));
    EXPECT_TRUE(slot[1].isColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x14))));

    const auto clear = drawn(panelElement("key_clear")); // round: bezel and its edge
    ASSERT_EQ(clear.size(), 2u);
    EXPECT_TRUE(clear[0].isColour(colourNamed("bezel_ring")));
    EXPECT_TRUE(clear[1].isColour(colourNamed("bezel_edge")));
    const auto start = drawn(panelElement("key_start_stop")); // its cutout
    ASSERT_EQ(start.size(), 1u);
    expectNear(start[0].localBounds, juce::Rectangle<float>::leftTopRightBottom(48.62f, 240.35f, 88.5f, 260.61f));
    // Step keys, lamps and the power button leave no mark in the printed picture, as they are
    // drawn with the live controls.
    EXPECT_TRUE(drawn(panelElement("key_step_1")).empty());
    EXPECT_TRUE(drawn(panelElement("led_step_1")).empty());
    EXPECT_TRUE(drawn(panelElement("power_button")).empty());
}

TEST(PanelArtwork, MissingColoursShowInTheirFallbacks)
{
    const auto ops = drawn(element(R"({"id": "f", "type": "fill", "colour": "no_such_colour", "bbox": [0, 0, 4, 4]})"));
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_TRUE(ops[0].isColour(juce::Colours::magenta));
    // The plate's colour resolves here and only the text colour is unknown. Text falls back to
    // black, not to the magenta of a fill.
    const auto box = drawn(element(R"({"id": "b", "type": "label_box", "colour": "plate_cream", "label": "AB",
                                          "text_colour": "nope", "bbox": [0, 0, 8, 3]})"));
    ASSERT_EQ(box.size(), 2u);
    EXPECT_TRUE(box[1].isColour(juce::Colours::black));
}

TEST(KnobBody, PointerByKnobStyle)
{
    const juce::Colour pointer(0xff123456);
    struct Case
    {
        juce::var style;
        float inner, outer, width;
    };
    // The inner and outer values are distances from the centre of the knob, and the width is that
    // of the pointer. A missing style and an unknown one have separate rows because they lead to
    // different pointers.
    for (const auto& c : {Case{juce::var(), 3.2f, 7.35f, 1.0f}, Case{juce::var("n165"), 10.4f, 15.6f, 1.1f},
                          Case{juce::var("no_such_style"), 4.0f, 9.7f, 0.8f}})
    {
        RecordingContext context;
        juce::Graphics g(context);
        vo808::drawKnobBody(g, {50, 50}, 20.0f, 0.0f, juce::Colours::black, juce::Colours::white, pointer, 0.0f, false,
                            c.style);
        // At angle 0 the pointer stands straight up, so for the first row it covers y 50 - 7.35 =
        // 42.65 to 50 - 3.2 = 46.8 and is centred on x 50.
        const auto ops = context.opsIn(pointer);
        ASSERT_EQ(ops.size(), 1u) << c.style.toString();
        expectNear(ops[0].localBounds, juce::Rectangle<float>::leftTopRightBottom(50 - c.width / 2, 50 - c.outer,
                                                                                  50 + c.width / 2, 50 - c.inner));
    }
}

TEST(KnobBody, GradientColourArithmetic)
{
    // Each row: a colour, then the two ends of the knob body's gradient, of a small
    // insert's, of a large cap's and of a screw's (channels truncated).
    struct Row
    {
        juce::uint32 colour, bodyLight, bodyDark, insertLight, capLight, capDark, screwLight, screwDark;
    };
    const Row rows[]{
        {0xff0e0e0e, 0xff232323, 0xff0a0a0a, 0xff3e3e3e, 0xff191919, 0xff0b0b0b, 0xff424242, 0xff090909},
        {0xfff6874a, 0xfff6915a, 0xffaf6034, 0xfff79f6e, 0xfff68c52, 0xffc46c3b, 0xfff7a171, 0xffa45a31},
        {0xff1a1a18, 0xff2e2e2d, 0xff121211, 0xff474746, 0xff242422, 0xff141413, 0xff4c4c4a, 0xff111110},
        {0xff87654b, 0xff91735b, 0xff604835, 0xff9f836f, 0xff8c6c53, 0xff6c503c, 0xffa18672, 0xff5a4332},
        {0xffffffff, 0xffffffff, 0xffb6b6b6, 0xffffffff, 0xffffffff, 0xffcccccc, 0xffffffff, 0xffaaaaaa},
        {0xff000000, 0xff171717, 0xff000000, 0xff333333, 0xff0c0c0c, 0xff000000, 0xff373737, 0xff000000},
        {0x80808080, 0x808b8b8b, 0x805b5b5b, 0x80999999, 0x80868686, 0x80666666, 0x809b9b9b, 0x80555555},
    };
    // Finds the gradient that has the centre and width of the given area, so that an offset shadow
    // or a part of another size is passed over. Its axis must run from the top left corner of the
    // area to the bottom right, which makes the first colour the light end.
    const auto gradientEnds = [](const std::vector<DrawOp>& ops, juce::Rectangle<float> area) {
        for (const auto& op : ops)
            if (op.fill.isGradient() && op.localBounds.getCentre().getDistanceFrom(area.getCentre()) < tolerance
                && std::abs(op.localBounds.getWidth() - area.getWidth()) < tolerance)
            {
                const auto& gradient = *op.fill.gradient;
                EXPECT_LT(gradient.point1.getDistanceFrom(area.getTopLeft()), tolerance);
                EXPECT_LT(gradient.point2.getDistanceFrom(area.getBottomRight()), tolerance);
                return std::pair{gradient.getColour(0), gradient.getColour(gradient.getNumColours() - 1)};
            }
        ADD_FAILURE() << "no gradient over " << area.toString();
        // The failure is already recorded, and this pair of transparent colours lets the caller
        // carry on.
        return std::pair<juce::Colour, juce::Colour>{};
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(juce::String::toHexString(static_cast<int>(row.colour)).toStdString());
        const juce::Colour c(row.colour);
        for (const float capD : {5.2f, 8.0f}) // below 0.6 of the knob: an insert
        {
            RecordingContext context;
            juce::Graphics g(context);
            vo808::drawKnobBody(g, {20, 20}, 11.0f, capD, c, c, juce::Colours::red, 0.0f, false, "n128");
            // A knob of 11 centred on 20 starts at 20 - 5.5 = 14.5.
            const auto body = gradientEnds(context.ops, {14.5f, 14.5f, 11.0f, 11.0f});
            EXPECT_EQ(body.first, juce::Colour(row.bodyLight));
            EXPECT_EQ(body.second, juce::Colour(row.bodyDark));
            const auto cap = gradientEnds(context.ops, {20 - capD / 2, 20 - capD / 2, capD, capD});
            // The border between insert and cap is 0.6 x 11 = 6.6, so 5.2 is an insert and 8.0 a
            // cap. They differ in the light end alone, and the dark end checked next is the same
            // for both.
            EXPECT_EQ(cap.first, juce::Colour(capD < 6.6f ? row.insertLight : row.capLight));
            EXPECT_EQ(cap.second, juce::Colour(row.capDark));
        }
    }

    // Screws take their colour from the document: the screw colour is the first row's
    // third entry.
    const auto& screw = panelElement("screw_rear_1");
    const auto ops = drawn(screw);
    ASSERT_EQ(ops.size(), 3u); // head and the slot cross
    const float d = static_cast<float>(screw.json["d"]);
    const auto ends = gradientEnds(ops, {screw.centre.x - d / 2, screw.centre.y - d / 2, d, d});
    EXPECT_EQ(ends.first, juce::Colour(rows[2].screwLight));
    EXPECT_EQ(ends.second, juce::Colour(rows[2].screwDark));
    EXPECT_TRUE(ops[1].isColour(juce::Colours::black.withAlpha(0.7f)));
    for (const auto& row : rows)
    {
        // Per channel, brighter(a) gives 255 - (255 - v) / (1 + a), and darker(a) gives v / (1 +
        // a). For black the light end is 255 - 255 / 1.28 = 55.8, cut to 55 or 0x37. For white the
        // dark end is 255 / 1.5 = 170 or 0xaa. Alpha is left alone, as the half-transparent row
        // shows.
        EXPECT_EQ(juce::Colour(row.colour).brighter(0.28f), juce::Colour(row.screwLight));
        EXPECT_EQ(juce::Colour(row.colour).darker(0.5f), juce::Colour(row.screwDark));
    }
}

TEST(NoteGlyph, HeadStemAndFlag)
{
    // The flag is the one difference between the runs. The last check compares a bool with eighth,
    // so a right edge beyond 10.756 + 0.14 + 0.5 = 11.396 must be reached with a flag and must not
    // be without one.
    for (const bool eighth : {false, true})
    {
        RecordingContext context;
        juce::Graphics g(context);
        // The glyph takes whatever colour the context has, so this must come before the call.
        g.setColour(juce::Colours::green);
        vo808::drawNoteGlyph(g, {10, 20}, 4.0f, eighth);
        ASSERT_EQ(context.ops.size(), 1u); // one path in the current colour
        const auto& b = context.ops[0].localBounds;
        EXPECT_TRUE(context.ops[0].isColour(juce::Colours::green));
        // The stem is as long as the given size, so its top is at 20 - 4 = 16.
        EXPECT_NEAR(b.getY(), 16.0f, tolerance);              // the stem's top
        EXPECT_NEAR(b.getBottom(), 20.0f + 0.15f * 4, 0.25f); // the head hangs below
        EXPECT_NEAR(b.getX(), 10.0f - 0.21f * 4, 0.25f);
        // The flag reaches right of the stem (x 10.756 + 0.07 s / 2).
        EXPECT_EQ(b.getRight() > 10.756f + 0.14f + 0.5f, eighth);
    }
}

TEST(BrandMark, PngLevelByDevicePixelsNeeded)
{
    struct Case
    {
        float boxWidth;
        float pixelScale;
        int level;
    };
    // The width needed is box width x pixel scale, and the smallest level at least that wide is
    // used: 150 x 2 = 300 takes 512. An exact 512 keeps its own level while 513 moves up to 1024,
    // and 2000 has to make do with the largest.
    for (const auto& c : {Case{300.0f, 1.0f, 512}, Case{150.0f, 2.0f, 512}, Case{2000.0f, 1.0f, 1024},
                          Case{100.0f, 1.0f, 128}, Case{512.0f, 1.0f, 512}, Case{513.0f, 1.0f, 1024}})
    {
        const auto picture = pngChain({1024, 512, 256, 128});
        RecordingContext context(c.pixelScale);
        juce::Graphics g(context);
        const juce::Rectangle<float> box{10.0f, 20.0f, c.boxWidth, c.boxWidth}; // tall: the width decides
        vo808::drawBrandMark(*picture, g, box);
        ASSERT_EQ(context.ops.size(), 1u);
        // A level is a quarter as high as it is wide, so in a square box of side w the mark leaves
        // 3w / 4 free, half of it above. For 300 its top lies at 20 + 112.5 = 132.5.
        const auto& op = context.ops[0];
        EXPECT_EQ(op.image.getWidth(), c.level) << c.boxWidth << " x " << c.pixelScale;
        EXPECT_EQ(op.quality, juce::Graphics::highResamplingQuality);
        // Fitted by width, centred by height.
        expectNear(op.deviceBounds(), {10.0f, 20.0f + c.boxWidth * 3 / 8, c.boxWidth, c.boxWidth / 4}, 0.01f);
    }

    RecordingContext context;
    juce::Graphics g(context);
    // Neither a box without width nor a picture without levels may reach the context, so both
    // calls share one check at the end.
    vo808::drawBrandMark(*pngChain({64}), g, {0, 0, 0, 10});
    karvo::Picture empty;
    vo808::drawBrandMark(empty, g, {0, 0, 10, 10});
    EXPECT_TRUE(context.ops.empty());
}

TEST(BrandMark, SvgCentredAndFittedInItsBox)
{
    const juce::String svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg"><rect x="5" y="5" width="10" height="20" fill="#ff0000"/></svg>)";
    const auto picture = karvo::Picture::load(svg.toRawUTF8(), svg.getNumBytesAsUTF8());
    ASSERT_NE(picture, nullptr);
    RecordingContext context;
    juce::Graphics g(context);
    // The box allows a scale of 4 by width and 1 by height, and the smaller one is used. The ink
    // then starts at x 100 + (40 - 10) / 2 = 115, so the rectangle's own offset of 5 inside the
    // SVG must not show.
    vo808::drawBrandMark(*picture, g, {100.0f, 50.0f, 40.0f, 20.0f});
    ASSERT_FALSE(context.ops.empty());
    juce::Rectangle<float> ink;
    for (const auto& op : context.ops)
        ink = ink.isEmpty() ? op.deviceBounds() : ink.getUnion(op.deviceBounds());
    // 10 x 20 into 40 x 20: scale 1, centred.
    expectNear(ink, {115.0f, 50.0f, 10.0f, 20.0f}, 0.05f);
}

TEST(PanelArtwork, LegendsStandClearOfEachOtherAndOfTheControls)
{
    // The ink of every legend the artwork prints, and of every label box's text.
    struct Ink
    {
        juce::String id;
        juce::Rectangle<float> box;
    };
    std::vector<Ink> legends;
    for (const auto& e : vo808::panelElements())
    {
        const auto ops = drawn(e);
        // The ink as drawn is stored, not the box from the document, since the two can differ in
        // size. A text without operations is one that its key draws.
        if (e.type == "text" && !ops.empty())
            legends.push_back({e.id, ops[0].localBounds});
        if (e.type == "label_box")
        {
            // The text is read at index 1, so a box that printed no text must end the test here.
            ASSERT_EQ(ops.size(), 2u) << e.id;
            EXPECT_TRUE(e.box.contains(ops[1].localBounds)) << e.id << ": " << ops[1].localBounds.toString();
        }
    }
    EXPECT_EQ(legends.size(), 129u); // every text but the three on key caps

    // Starting j after i visits each pair once and never compares a legend with itself. Growing
    // one of the two by 0.3 is enough to ask for that much space between them.
    for (size_t i = 0; i < legends.size(); ++i)
        for (size_t j = i + 1; j < legends.size(); ++j)
            EXPECT_FALSE(legends[i].box.expanded(0.3f).intersects(legends[j].box))
                << legends[i].id << " / " << legends[j].id;

    // Knob bodies are circles; keys, switches, lamps, plates and printed symbols their
    // boxes. Outline boxes frame their legends.
    for (const auto& e : vo808::panelElements())
    {
        const auto& t = e.type;
        // Zero means that the control is compared by its box. A round control whose knob_d cannot
        // be read also keeps this value and is treated the same way.
        float knob = 0.0f;
        if (t == "knob" || t == "rotary_switch")
            knob = vo808::jsonNumber(e.json["knob_d"], 0.0f);
        else if (t == "dial")
            knob = vo808::jsonNumber(e.json["knob"]["knob_d"], 0.0f);
        else if (!(t == "key" || t == "slide_switch" || t == "lever_switch" || t == "led" || t == "button"
                   || t == "label_box" || t == "symbol"))
            continue;
        for (const auto& legend : legends)
        {
            // The constrained point is the spot of the legend nearest to the centre, and it must
            // lie outside the knob's radius. If the centre is inside the legend the distance is 0
            // and the check fails. A plain box test would reject legends that only reach into the
            // empty corners around the circle.
            if (knob > 0.0f)
                EXPECT_GT(legend.box.getConstrainedPoint(e.centre).getDistanceFrom(e.centre), knob / 2)
                    << e.id << " / " << legend.id;
            else
                EXPECT_FALSE(e.box.intersects(legend.box)) << e.id << " / " << legend.id;
        }
    }
}
