// The board picture as the SERVICE view shows it, compared with its golden pictures:
// a sheet of every part kind and case at 20 px/mm, and the shipped boards at the
// view's zoom 1 and at 10 px/mm, for a current unit and an early one.

#include "tests/support/GoldenImage.h"
#include "tests/support/JuceTestEnvironment.h"
#include "tests/view/service/ServiceTestSupport.h"
#include "view/service/BoardDrawing.h"
#include "view/panel/PictureRenderer.h"
#include "view/service/PartDrawing.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vo808 {
namespace {

using testkit::dipPads;
using testkit::makePart;
using P = juce::Point<float>;

constexpr int currentUnit = 103852;
constexpr int earlyUnit = 299;

// Where C203 sits on the main board (it is missing below serial 300), with the INT
// clock's IC1, R49, C11 and the test points TP2 and TP3 around it.
const P clockCorner{345.0f, 215.0f};

juce::Image boardArea(const juce::AffineTransform& toPixels, int serial)
{
    juce::Image image(juce::Image::ARGB, static_cast<int>(boardAreaWidth), static_cast<int>(boardAreaHeight), true);
    juce::Graphics g(image);
    drawBoardPicture(g, toPixels, serial);
    return image;
}

TEST(BoardPicture, MatchesItsGoldensAtZoomOneAndTenPixelsPerMillimetre)
{
    struct Case
    {
        juce::AffineTransform toPixels;
        int serial;
        const char* golden;
    };
    const Case cases[] = {{testkit::serviceZoomOne(), currentUnit, "service_boards_zoom1"},
                          {testkit::serviceZoomOne(), earlyUnit, "service_boards_zoom1_serial299"},
                          {testkit::serviceZoomedOn(clockCorner, 10.0f), currentUnit, "service_boards_10pxmm"},
                          {testkit::serviceZoomedOn(clockCorner, 10.0f), earlyUnit, "service_boards_10pxmm_serial299"}};
    for (const Case& c : cases)
        EXPECT_TRUE(testkit::matchesGolden(boardArea(c.toPixels, c.serial), c.golden));
}

// The renderer the view draws its pictures with narrows the clip of each fill: its
// pictures are JUCE's own, pixel for pixel, at zoom 1 and zoomed in past the edges.
TEST(BoardPicture, TheViewsRendererDrawsTheSamePixelsAsJuces)
{
    for (const auto& toPixels : {testkit::serviceZoomOne(), testkit::serviceZoomedOn(clockCorner, 10.0f)})
    {
        const juce::Image juces = boardArea(toPixels, currentUnit);
        juce::Image ours(juce::Image::ARGB, juces.getWidth(), juces.getHeight(), true);
        {
            PictureRenderer renderer(ours);
            juce::Graphics g(renderer);
            drawBoardPicture(g, toPixels, currentUnit);
        }
        const juce::Image::BitmapData a(juces, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData b(ours, juce::Image::BitmapData::readOnly);
        int differing = 0;
        for (int y = 0; y < a.height; ++y)
            differing +=
                std::memcmp(a.getLinePointer(y), b.getLinePointer(y), static_cast<std::size_t>(a.lineStride)) != 0;
        EXPECT_EQ(differing, 0) << "rows that differ";
    }
}

TEST(BoardPicture, GroundOutsideTheBoardsAndLaminateInsideThem)
{
    const juce::Image image = boardArea(testkit::serviceZoomOne(), currentUnit);
    const auto pixelAt = [&image](P mm) {
        const P px = mm.transformedBy(testkit::serviceZoomOne());
        return image.getPixelAt(juce::roundToInt(px.x), juce::roundToInt(px.y)).getARGB();
    };
    EXPECT_EQ(image.getPixelAt(4, 4).getARGB(), 0xff15171au); // above the boards' frame
    EXPECT_EQ(pixelAt({40.0f, 40.0f}), 0xff15171au);          // left of the main board
    EXPECT_EQ(pixelAt({400.0f, 335.0f}), 0xff15171au);        // below the switch board
    EXPECT_EQ(pixelAt({80.0f, 250.0f}), 0xff0f6247u);         // the main board's bare corner
}

// Every kind and every case of the part drawers on a strip of laminate.
void drawPartSheet(juce::Graphics& g)
{
    const PcbBoard mainBoard = [] {
        PcbBoard b;
        b.id = "main";
        return b;
    }();
    const PcbBoard voicingBoard = [] {
        PcbBoard b;
        b.id = "voicing";
        return b;
    }();
    g.fillAll(juce::Colour(0xff0f6247));

    // Row 1: resistors lying (fallback R1, R12, 4k7, 99.7, 4.7, 0.5) at 6.2 mm, one
    // standing at 6.19 mm; a slanted one.
    const char* const values[][2] = {{"R1", ""},     {"R12", ""},   {"R3", "4.7k"},
                                     {"R4", "99.7"}, {"R5", "4.7"}, {"R6", "0.5"}};
    float x = 3.0f;
    for (const auto& [ref, value] : values)
    {
        drawResistor(g, makePart(ref, {{x, 5.0f}, {x + 6.2f, 5.0f}}), value);
        x += 9.0f;
    }
    drawResistor(g, makePart("R7", {{x, 5.0f}, {x + 6.19f, 5.0f}}), "4.7k");
    drawResistor(g, makePart("R8", {{x + 9.0f, 2.0f}, {x + 15.0f, 8.0f}}), "220k");

    // Row 2: diodes lying at 5.2 mm and standing at 5.19 mm, vertical and slanted;
    // transistors turned four ways.
    drawDiode(g, {3.0f, 15.0f}, {8.2f, 15.0f});
    drawDiode(g, {12.0f, 15.0f}, {17.19f, 15.0f});
    drawDiode(g, {22.0f, 12.0f}, {22.0f, 19.62f});
    drawDiode(g, {27.0f, 12.0f}, {32.0f, 17.0f});
    x = 40.0f;
    for (const P d : {P(2.54f, 0.0f), P(0.0f, 2.54f), P(-2.54f, 0.0f), P(1.8f, -1.8f)})
    {
        const P c{x, 15.0f};
        drawTransistor(g, {c - d, c, c + d});
        x += 9.0f;
    }

    // Row 3: capacitors: 1u electrolytic, 0.47u and 1.2n film, 470p ceramic, 100u
    // and 2200u cans, unreadable with an empty text on 2.5 mm (a small can),
    // unreadable with a text (film), a single pad.
    const char* const caps[] = {"1u", "0.47u", "0.0012u", "470p", "100u", "2200u", "", "x"};
    const float gaps[] = {5.0f, 7.5f, 5.0f, 2.5f, 5.0f, 7.5f, 2.5f, 2.5f};
    x = 4.0f;
    for (int i = 0; i < 8; ++i)
    {
        drawCapacitor(g, {{x, 30.0f}, {x + gaps[i], 30.0f}}, caps[i]);
        x += gaps[i] + (i == 5 ? 10.0f : 6.0f);
    }
    drawCapacitor(g, {{x, 30.0f}}, "47u");

    // Row 4: ICs: a DIP-8 along x (pin 1 marked) and along y (pin 1 not marked), a
    // DIP-16 of RAM, a SIP-9, the CPU's DIP-42; their markings from the catalogue and
    // the boards' tables.
    {
        PcbPart dip8 = makePart("IC12", {}, 0, true);
        dip8.pads = dipPads({4.0f, 50.0f}, 8, 7.62f, true);
        drawIc(g, dip8, icCaption(dip8, mainBoard));
        PcbPart upright = makePart("IC4", {}, 0, false);
        upright.pads = dipPads({18.0f, 40.0f}, 8, 7.62f, false);
        drawIc(g, upright, icCaption(upright, voicingBoard));
        PcbPart ram = makePart("IC7", {}, 0, true);
        ram.pads = dipPads({32.0f, 50.0f}, 18, 7.62f, true);
        drawIc(g, ram, icCaption(ram, mainBoard));
        PcbPart sip = makePart("IC13", {}, 0, true, "OTA");
        for (int i = 0; i < 9; ++i)
            sip.pads.push_back({60.0f + 2.54f * static_cast<float>(i), 48.0f});
        drawIc(g, sip, icCaption(sip, mainBoard));
        PcbPart cpu = makePart("IC4", {}, 0, true);
        cpu.pads = dipPads({4.0f, 72.0f}, 42, 15.24f, true);
        drawIc(g, cpu, icCaption(cpu, mainBoard));
    }

    // Row 5: a connector, a pot, switches (four pads, six pads, a rotary of twelve),
    // wire links with two pads and with one, a test point, an IF transformer.
    {
        PcbPart connector = makePart("CN1", {});
        for (int i = 0; i < 6; ++i)
            connector.pads.push_back({62.0f + 2.54f * static_cast<float>(i), 70.0f});
        drawConnector(g, connector);
        drawPot(g, {{85.0f, 72.0f}, {90.0f, 72.0f}, {95.0f, 72.0f}});

        drawSwitch(g, makePart("SW1", {{62.0f, 80.0f}, {67.0f, 80.0f}, {62.0f, 85.0f}, {67.0f, 85.0f}}));
        PcbPart slide = makePart("SW2", {});
        for (int i = 0; i < 6; ++i)
            slide.pads.push_back(
                {75.0f + 2.54f * static_cast<float>(i % 3), 80.0f + 2.54f * static_cast<float>(i / 3)});
        drawSwitch(g, slide);
        PcbPart rotary = makePart("SW6", {});
        for (int i = 0; i < 12; ++i)
        {
            const float a = juce::MathConstants<float>::twoPi * static_cast<float>(i) / 12.0f;
            rotary.pads.push_back({90.0f + 4.0f * std::cos(a), 84.0f + 4.0f * std::sin(a)});
        }
        drawSwitch(g, rotary);

        drawWireLink(g, makePart("J1", {{62.0f, 92.0f}, {72.0f, 92.0f}}));
        drawWireLink(g, makePart("J2", {{76.0f, 92.0f}}));
        drawTestPoint(g, 80.0f, 92.0f);
        drawIft(g, {{88.0f, 92.0f}, {92.0f, 92.0f}, {88.0f, 96.0f}, {92.0f, 96.0f}});
    }
}

TEST(BoardPicture, PartSheetMatchesItsGolden)
{
    constexpr float pixelsPerMm = 20.0f;
    juce::Image sheet(juce::Image::ARGB, static_cast<int>(100 * pixelsPerMm), static_cast<int>(100 * pixelsPerMm),
                      true);
    juce::Graphics g(sheet);
    g.addTransform(juce::AffineTransform::scale(pixelsPerMm));
    drawPartSheet(g);
    EXPECT_TRUE(testkit::matchesGolden(sheet, "service_part_sheet"));
}

} // namespace
} // namespace vo808
