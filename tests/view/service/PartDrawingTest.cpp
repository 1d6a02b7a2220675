// The part drawers' decisions: resistor values and bands, lying or standing parts,
// capacitor classes and cans, IC frames, bodies and markings, the body shading, and
// what a few drawers put on the board, read back from a recording context.

#include "tests/support/JuceTestEnvironment.h"
#include "tests/support/RecordingContext.h"
#include "tests/view/service/ServiceTestSupport.h"
#include "view/service/PartDrawing.h"
#include "view/service/PartValues.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vo808 {
namespace {

using testkit::dipPads;
using testkit::makePart;
using P = juce::Point<float>;

constexpr float pi = juce::MathConstants<float>::pi;

// How far apart two axes are (an axis turned by pi is the same axis).
float axisDifference(float a, float b)
{
    // The sine is zero at multiples of pi, so the result runs from 0 for parallel axes to 1 for
    // perpendicular ones. Near zero it is about the angle in radians, so a bound of 1e-4 acts as
    // an angle tolerance.
    return std::abs(std::sin(a - b));
}

TEST(ResistorBands, FromTheValueOrTheReferencesFallback)
{
    struct Row
    {
        const char* ref;
        const char* text;
        double ohms;
        // Two digits and a power of ten: {2, 2, 4} reads 22 x 10^4 = 220000 ohms.
        ResistorBands bands;
    };
    const Row rows[] = {
        {"R1", "", 220000.0, {2, 2, 4}},   // red, red, yellow
        {"R12", "x", 680.0, {6, 8, 1}},    // blue, grey, brown
        {"R3", "4.7k", 4700.0, {4, 7, 2}}, // yellow, violet, red
        {"R3", "99.7", 99.7, {1, 0, 1}},   // rounds to 100: brown, black, brown
        {"R3", "4.7", 4.7, {4, 7, 0}},     // the multiplier stops at black: reads 47
        {"R3", "1M", 1e6, {1, 0, 5}},      {"R3", "100k(B)", 1e5, {1, 0, 4}},
    };
    for (const Row& row : rows)
    {
        // The bands are taken from the resistance this call returns, not from the row's own
        // number, so a row covers the whole path from reference and text to colours.
        const double ohms = resistorOhms(row.ref, row.text);
        EXPECT_DOUBLE_EQ(ohms, row.ohms) << row.ref << " " << row.text;
        EXPECT_EQ(resistorBands(ohms), row.bands) << row.ref << " " << row.text;
    }
    // Below one ohm the value is no resistor's: the fallback stands in.
    EXPECT_DOUBLE_EQ(resistorOhms("R6", "0.5"), fallbackResistance("R6"));
    // Zero is a readable number, but it lies below one ohm too and takes the same fallback as 0.5.
    EXPECT_DOUBLE_EQ(resistorOhms("R6", "0"), fallbackResistance("R6"));
}

TEST(ResistorBands, EveryFallbackIsAnE12ValueFrom100OhmsTo8M2)
{
    const double e12[] = {10, 12, 15, 18, 22, 27, 33, 39, 47, 56, 68, 82};
    // The fallback is worked out from the reference text alone, so a long run of references stands
    // in for the boards' own and catches a result outside the series or the range.
    for (int i = 0; i < 2000; ++i)
    {
        const juce::String ref = "R" + juce::String(i);
        const double v = fallbackResistance(ref);
        ASSERT_GE(v, 100.0) << ref;
        ASSERT_LE(v, 8.2e6) << ref;
        // Scales the value to two digits before the point: for 4700 the floor of log10 is 3, less
        // 1 is 2, and 4700 / 10^2 = 47. The division is in floating point, hence the small
        // tolerance in the search below instead of an exact match.
        const double mantissa = v / std::pow(10.0, std::floor(std::log10(v)) - 1);
        ASSERT_TRUE(std::any_of(std::begin(e12), std::end(e12), [&](double e) {
            return std::abs(e - mantissa) < 1e-6;
        })) << ref;
    }
    EXPECT_EQ(fnv1a(""), 2166136261u);
    EXPECT_EQ(fnv1a("a"), 0xe40c292cu); // the published FNV-1a test vector
}

TEST(ResistorBands, ALyingResistorIsBandedInItsColoursThenGold)
{
    testkit::RecordingContext context;
    {
        // The Graphics object ends with this block, so the drawing is complete before the recorded
        // operations are read.
        juce::Graphics g(context);
        drawResistor(g, makePart("R1", {{0, 0}, {10, 0}}), "");
    }
    // Each band is shaded across the body; its plain colour is the stop at 0.7.
    std::vector<juce::Colour> bands;
    // Four colour stops mark the fills shaded the way shadedBody does it, with stops at 0, 0.35,
    // 0.7 and 1. Index 2 is then the colour before brightening or darkening; flat fills and
    // gradients with another number of stops are passed over.
    for (const auto& op : context.ops)
        if (op.fill.isGradient() && op.fill.gradient->getNumColours() == 4)
            bands.push_back(op.fill.gradient->getColour(2));
    ASSERT_EQ(bands.size(), 5u); // the body, then the four bands
    EXPECT_EQ(bands[0], juce::Colour(0xffe9d5ae));
    // R1 without a text counts as 220000 ohms, bands 2, 2, 4: the two equal reds are the digits,
    // the yellow after them is the power of ten.
    EXPECT_EQ(bands[1], juce::Colour(0xffd8352a));
    EXPECT_EQ(bands[2], juce::Colour(0xffd8352a));
    EXPECT_EQ(bands[3], juce::Colour(0xfff0d23a));
    EXPECT_EQ(bands[4], juce::Colour(0xffc9a24a));
}

TEST(TwoLeadParts, LieFlatFromTheirThresholdAndStandBelowIt)
{
    // The limit itself counts as flat: 6.2 lies, 6.19 stands. The vertical pair further down is
    // also 6.2 apart but runs towards smaller y, so neither direction nor sign may matter.
    EXPECT_TRUE(resistorLiesFlat({0, 0}, {6.2f, 0}));
    EXPECT_FALSE(resistorLiesFlat({0, 0}, {6.19f, 0}));
    EXPECT_TRUE(resistorLiesFlat({10, 10}, {10, 3.8f}));
    EXPECT_TRUE(diodeLiesFlat({0, 0}, {5.2f, 0}));
    EXPECT_FALSE(diodeLiesFlat({0, 0}, {5.19f, 0}));
    // The straight distance is 3.6 x sqrt(2), about 5.09, just under 5.2. Adding the two offsets
    // would give 7.2 and wrongly lay the diode flat.
    EXPECT_FALSE(diodeLiesFlat({0, 0}, {3.6f, 3.6f}));

    // A standing resistor's body is a disc on its first pad, a standing diode's on its
    // second.
    testkit::RecordingContext context;
    {
        juce::Graphics g(context);
        // Both parts have pads 5 apart, which is below the resistor's 6.2 and the diode's 5.2, so
        // both stand. They are drawn in this order, which is the order the bodies are read back
        // in.
        drawResistor(g, makePart("R2", {{10, 10}, {15, 10}}), "10k");
        drawDiode(g, {30, 10}, {35, 10});
    }
    std::vector<juce::Rectangle<float>> radialBodies;
    // A radial gradient tells the round body of a standing part from its other strokes and fills;
    // the count of two below holds only while each drawer uses one such fill.
    for (const auto& op : context.ops)
        if (op.fill.isGradient() && op.fill.gradient->isRadial)
            radialBodies.push_back(op.deviceBounds());
    ASSERT_EQ(radialBodies.size(), 2u);
    EXPECT_NEAR(radialBodies[0].getCentreX(), 10.0f, 1e-3f);
    EXPECT_NEAR(radialBodies[0].getWidth(), 2.5f, 1e-3f);
    EXPECT_NEAR(radialBodies[1].getCentreX(), 35.0f, 1e-3f);
    EXPECT_NEAR(radialBodies[1].getWidth(), 1.9f, 1e-3f);
}

TEST(Capacitors, ClassAndCanByValue)
{
    struct Row
    {
        const char* text;
        float spacing;
        CapacitorClass cls;
        // The zeros in the other rows are fillers and are not compared.
        float radius; // electrolytics only
    };
    const Row rows[] = {
        {"1u", 5.0f, CapacitorClass::Electrolytic, 2.5f},
        {"0.47u", 5.0f, CapacitorClass::Film, 0},
        {"0.0012u", 5.0f, CapacitorClass::Film, 0},
        {"1.2n", 5.0f, CapacitorClass::Film, 0},
        {"470p", 2.5f, CapacitorClass::Ceramic, 0},
        {"33u", 2.5f, CapacitorClass::Electrolytic, 3.15f},
        {"100u", 5.0f, CapacitorClass::Electrolytic, 4.0f},
        {"470u", 5.0f, CapacitorClass::Electrolytic, 5.0f},
        {"2200u", 7.5f, CapacitorClass::Electrolytic, 6.25f},
        {"", 2.5f, CapacitorClass::Electrolytic, 2.5f},
        {"", 3.6f, CapacitorClass::Film, 0},
        {"x", 2.5f, CapacitorClass::Film, 0},
        {"{c}", 2.5f, CapacitorClass::Film, 0},
    };
    for (const Row& row : rows)
    {
        // A text with no readable number gives -1 whether it is empty or not, so the text has to
        // be passed on as well: at a spacing of 2.5 an empty one makes an electrolytic, "x" a film
        // capacitor. With an empty text the spacing decides, and 3.6 is already film.
        const double farads = parsePartValue(row.text);
        EXPECT_EQ(capacitorClass(farads, row.spacing, row.text), row.cls) << row.text << " at " << row.spacing;
        if (row.cls == CapacitorClass::Electrolytic)
        {
            // The can's size follows from the capacitance alone, without the pad spacing. An
            // unreadable value gets the same 2.5 radius as 1u.
            EXPECT_EQ(canRadius(farads), row.radius) << row.text;
        }
    }
}

TEST(Capacitors, ASinglePadOneIsDrawnAsIfItsSecondPadLay2Point5ToTheRight)
{
    const CapacitorAxis axis = capacitorAxis({{10, 20}});
    EXPECT_EQ(axis.q, P(12.5f, 20));
    EXPECT_FLOAT_EQ(axis.s, 2.5f);
    // These pads are 0.5 apart, and the spacing is raised to its minimum of 2.
    EXPECT_FLOAT_EQ(capacitorAxis({{10, 20}, {10.5f, 20}}).s, 2.0f);

    // An unreadable value with an empty text: a small can centred between the pads.
    testkit::RecordingContext context;
    {
        juce::Graphics g(context);
        drawCapacitor(g, {{10, 20}}, "");
    }
    const auto cans = context.opsIn(juce::Colour(0x47000000));
    ASSERT_EQ(cans.size(), 1u); // the can's first shadow
    const auto can = cans[0].deviceBounds();
    EXPECT_NEAR(can.getWidth(), 5.0f, 1e-3f);
    // The shadow lies 0.16 x 3 + 0.08 = 0.56 to the right of its can. Taking that off gives the
    // can's centre, midway between the real pad at 10 and the assumed one at 12.5.
    EXPECT_NEAR(can.getCentreX() - (0.16f * 3.0f + 0.08f), 11.25f, 1e-3f);
}

TEST(Ics, TheAxisRunsAlongThePinRows)
{
    // The axis can't be taken from the larger spread of the pads: with 4 pins the rows are 2.54
    // long and 7.62 apart, and with 8 both measures are 7.62.
    for (const bool alongX : {true, false})
        for (const int pins : {4, 8, 14, 16, 18, 42})
        {
            // A wide DIP-16 spreads its pads further across than along.
            const float rowGap = pins == 42 ? 15.24f : pins == 16 ? 22.86f : 7.62f;
            PcbPart ic = makePart("IC5", {}, 0, true);
            ic.pads = dipPads({50, 50}, pins, rowGap, alongX);
            const IcBody body = icBody(ic);
            // Each row has pins / 2 pads and so one gap fewer: 16 pins give 7 x 2.54 = 17.78, and
            // the body adds 1.2 at both ends.
            const float length = 2.54f * static_cast<float>(pins / 2 - 1);
            EXPECT_LT(axisDifference(body.frame.angle, alongX ? 0.0f : pi / 2), 1e-4f)
                << pins << (alongX ? " along x" : " along y");
            EXPECT_NEAR(body.length, length + 2.4f, 1e-3f) << pins;
            EXPECT_TRUE(body.twoRows);
            EXPECT_NEAR(body.width, rowGap > 14 ? rowGap - 1.8f : std::max(rowGap - 1.4f, 5.0f), 1e-3f) << pins;
            // Pin 1 is marked at its own end of the body.
            const P notch = body.frame.centre + P(std::cos(body.frame.angle), std::sin(body.frame.angle)) * body.notchX;
            // The bound separates the two ends even for 4 pins, the tightest case: from pad 1 the
            // near end is about 3.99 away, the far end about 5.34, and the limit is 5.11.
            EXPECT_LT(notch.getDistanceFrom(ic.pads.front()), rowGap / 2 + 1.3f) << pins;
        }
}

TEST(Ics, BodyRowsAndNotch)
{
    // One row of pins (a SIP): a narrow body, no leads, no notch.
    PcbPart sip = makePart("IC22", {}, 0, true);
    for (int i = 0; i < 9; ++i)
        sip.pads.push_back({2.54f * static_cast<float>(i), 0});
    const IcBody sipBody = icBody(sip);
    EXPECT_FALSE(sipBody.twoRows);
    EXPECT_FLOAT_EQ(sipBody.width, 3.0f);
    testkit::RecordingContext context;
    {
        juce::Graphics g(context);
        drawIc(g, sip, "BA662A");
    }
    // Leads and notch are recognised by fill colour, so these two colours must stay equal to the
    // ones drawIc uses.
    EXPECT_TRUE(context.opsIn(juce::Colour(0xff8d9298)).empty()); // leads
    EXPECT_TRUE(context.opsIn(juce::Colour(0xff0d0e10)).empty()); // notch

    // Without the pin-1 flag the notch sits at -L/2 wherever the first pad is.
    for (const bool pin1 : {true, false})
    {
        PcbPart dip = makePart("IC5", {}, 0, pin1);
        for (const P p : dipPads({0, 0}, 14, 7.62f, true))
            dip.pads.push_back({-p.x, p.y}); // pad 1 at the +x end
        const IcBody body = icBody(dip);
        // Pad 1 has to be on the positive side of the axis here; on the negative side both
        // settings of the flag would give -L/2 and the loop would tell nothing apart.
        ASSERT_GE(body.frame.axial(dip.pads.front()), 0.0f);
        EXPECT_FLOAT_EQ(body.notchX, pin1 ? body.length / 2 : -body.length / 2) << pin1;
    }

    // Between the row widths.
    const auto widthFor = [](float rowGap) {
        PcbPart ic = makePart("IC5", {}, 0, true);
        ic.pads = dipPads({0, 0}, 16, rowGap, true);
        return icBody(ic).width;
    };
    // 5.08 - 1.4 is 3.68, which is raised to the minimum width of 5. The next gap loses 1.4 as
    // well, while 22.86 is beyond 14 and loses 1.8.
    EXPECT_FLOAT_EQ(widthFor(5.08f), 5.0f);
    EXPECT_NEAR(widthFor(10.16f), 8.76f, 1e-4f);
    EXPECT_NEAR(widthFor(22.86f), 21.06f, 1e-4f);
}

TEST(Ics, CaptionsFromTheCatalogueOrTheBoardsTable)
{
    PcbBoard mainBoard, voicing;
    mainBoard.id = "main";
    voicing.id = "voicing";
    struct Row
    {
        const char* ref;
        const PcbBoard* board;
        const char* catalogueValue;
        const char* caption;
    };
    // A catalogue value that names a known kind wins over the board's table, as "op-amp" does for
    // IC4; one that doesn't, such as "2sc945", leaves the table in charge. References the table
    // lacks become uPC4558C, so IC4 reads differently on the two boards.
    const Row rows[] = {
        {"IC4", &mainBoard, "", "uPD650C-085"},
        {"IC7", &mainBoard, "", "uPD444C"},
        {"IC1", &mainBoard, "", "HD14584BP"},
        {"IC11", &mainBoard, "", "AN6912"},
        {"IC22", &mainBoard, "", "BA662A"},
        {"IC12", &mainBoard, "", "uPC4558C"},
        {"IC21", &mainBoard, "", "uPC4558C"},
        {"IC24", &mainBoard, "", "uPC4558C"},
        {"IC", &mainBoard, "", "uPC4558C"},
        {"IC13", &mainBoard, "OTA", "BA662A"},
        {"IC13", &mainBoard, "comparator", "AN6912"},
        {"IC4", &mainBoard, "op-amp", "uPC4558C"},
        {"IC4", &mainBoard, "2sc945", "uPD650C-085"},
        {"IC1", &voicing, "", "HD14584BP"},
        {"IC4", &voicing, "", "uPC4558C"},
        {"IC1", &voicing, "comparator", "AN6912"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(icCaption(makePart(row.ref, {{0, 0}}, 0, false, row.catalogueValue), *row.board), row.caption)
            << row.ref << " on " << row.board->id << " (" << row.catalogueValue << ")";

    // Built from its code point, so the expected text doesn't depend on the encoding of the source
    // file.
    const juce::String micro = juce::String::charToString(static_cast<juce::juce_wchar>(0x00b5));
    EXPECT_EQ(icMarking("uPD444C"), micro + "PD444C");
    EXPECT_EQ(icMarking(icCaption(makePart("IC4", {{0, 0}}), voicing)), micro + "PC4558C");
    EXPECT_EQ(icMarking("AN6912"), "AN6912");
    // A lone "u" has no type number after it and stays as it is.
    EXPECT_EQ(icMarking("u"), "u");
}

TEST(Shading, PerChannelFormulasAcrossTheBody)
{
    const juce::Colour c(0x80c80010);
    // Alpha is kept and the results are cut, not rounded: red 200 brightens to 255 - 55 / 1.45 =
    // 217.07, so 0xd9, and darkens to 200 / 1.45 = 137.93, so 0x89.
    EXPECT_EQ(brighterChannels(c, 0.45f), juce::Colour(0x80d94f5a)); // 255 - (255 - v) / 1.45
    EXPECT_EQ(darkerChannels(c, 0.45f), juce::Colour(0x8089000b));   // v / 1.45

    const juce::ColourGradient gradient = shadedBody(c, {0, 0}, {4, 0}, 1.5f);
    // The gradient crosses the body at the middle of its axis, x = 2, from one edge to the other,
    // 1.5 to either side.
    EXPECT_EQ(gradient.point1, P(2, -1.5f));
    EXPECT_EQ(gradient.point2, P(2, 1.5f));
    ASSERT_EQ(gradient.getNumColours(), 4);
    const double stops[] = {0.0, 0.35, 0.7, 1.0};
    const juce::Colour colours[] = {brighterChannels(c, 0.45f), brighterChannels(c, 0.12f), c,
                                    darkerChannels(c, 0.45f)};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(gradient.getColourPosition(i), stops[i], 1e-9);
        EXPECT_EQ(gradient.getColour(i), colours[i]);
    }
}

TEST(WireLinks, TwoPadsMakeAWireOnePadADot)
{
    const juce::Colour wire(0xffb8bcc0);
    testkit::RecordingContext two, one;
    {
        juce::Graphics g(two);
        drawWireLink(g, makePart("J1", {{0, 0}, {10, 0}}));
        juce::Graphics h(one);
        drawWireLink(h, makePart("J2", {{5, 5}}));
    }
    const auto wires = two.opsIn(wire);
    ASSERT_EQ(wires.size(), 1u);
    // The wire's extent equals the pad distance, so its ends add nothing beyond the pads; the
    // height is the stroke's thickness.
    EXPECT_NEAR(wires[0].deviceBounds().getWidth(), 10.0f, 1e-3f);
    EXPECT_NEAR(wires[0].deviceBounds().getHeight(), 0.6f, 1e-3f);
    const auto dots = one.opsIn(wire);
    ASSERT_EQ(dots.size(), 1u);
    // The dot is the whole drawing: a single pad gets no other stroke or shadow.
    EXPECT_EQ(one.ops.size(), 1u);
    EXPECT_NEAR(dots[0].deviceBounds().getWidth(), 1.4f, 1e-3f);
    EXPECT_NEAR(dots[0].deviceBounds().getCentreX(), 5.0f, 1e-3f);
}

} // namespace
} // namespace vo808
