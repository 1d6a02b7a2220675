/*
 * Paints the machine's back from a JSON layout object and answers where its output jacks sit, so
 * the artwork and anything placed on top of it share one set of coordinates. drawRear runs the
 * drawing helpers from back to front, and renderRearPicture scales the result into an image.
 * Layout positions pass through rearItemXY, or the same sum in drawScrews, to turn front-view x
 * into rear-view x. Jack numbers lead to item ids, then to items, then to points. No state is kept
 * between calls; colours and the default layout come from the embedded document.
 */
#include "view/service/RearPanel.h"

#include "view/panel/PanelArtwork.h"
#include "view/panel/PictureRenderer.h"
#include "view/panel/PanelModel.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vo808 {

namespace {

// Indexed by jack number, so the order must match the numbering in the header. jackPosition clamps
// to the last entry, and drawLevelBracket asks for 11 and 12 by number.
constexpr const char* jackItemIds[rearJackCount] = {
    "rear_out_bd", "rear_out_sd",        "rear_out_lt",        "rear_out_mt", "rear_out_ht",
    "rear_out_rs", "rear_out_cp",        "rear_out_cb",        "rear_out_cy", "rear_out_oh",
    "rear_out_ch", "rear_master_out_hi", "rear_master_out_lo",
};

// The colour for a name the document's colour table lacks: it shows at once.
const juce::Colour missingColour{0xffff00ff};

float number(const juce::var& object, const char* key, float fallback = 0.0f)
{
    return jsonNumber(object[key], fallback);
}

// Anything but an array gives an empty list. An entry that is no number becomes 0 instead of being
// dropped, so later entries keep their index and drawBoxes still pairs each box with its own
// group.
std::vector<float> numbers(const juce::var& list)
{
    std::vector<float> values;
    if (const auto* items = list.getArray())
        for (const auto& item : *items)
            values.push_back(jsonNumber(item, 0.0f));
    return values;
}

juce::Rectangle<float> disc(float x, float y, float diameter)
{
    return {x - diameter / 2, y - diameter / 2, diameter, diameter};
}

// Negative sizes become 0 while x and y stay as given, so a layout with missing or reversed values
// draws an empty rectangle. For example, box rules at 10 and 11 ask for a title rule 11 - 10 - 2 =
// -1 wide and get 0.
juce::Rectangle<float> span(float x, float y, float width, float height)
{
    return {x, y, std::max(0.0f, width), std::max(0.0f, height)};
}

// A linear gradient from the top left to the bottom right corner of the square that reaches `half`
// to each side of (x, y). With the lighter colour as `from`, the part looks lit from the upper
// left.
juce::ColourGradient diagonal(juce::Colour from, juce::Colour to, float x, float y, float half)
{
    return juce::ColourGradient(from, x - half, y - half, to, x + half, y + half, false);
}

// The case around the face: background, feet, lip, the face itself and the two
// cheeks with their inner edges. H is the face's bottom edge.
void drawCase(juce::Graphics& g, float faceX, float faceH, float lipH)
{
    const float H = faceH + rearFaceTop;

    // Fills the whole clip region whatever the transform, which also covers the strip right of the
    // frame: 508 mm at 2.4 is 1219.2 pixels of a 1220 pixel picture.
    g.fillAll(juce::Colour(0xff111110));

    g.setColour(juce::Colour(0xff0a0a09));
    // The feet mirror each other: the left one starts 52 from the left edge, and the right one
    // ends at 432 + 24 = 456, which is 52 from the right edge of 508.
    for (const float x : {52.0f, 432.0f})
        g.fillRoundedRectangle(x, H + lipH, 24.0f, 12.0f, 2.0f);

    g.setColour(panelColour("case_black", missingColour));
    // The lip overhangs the face by 2 mm on both sides. With a faceX of 20 it runs from 18 to 18 +
    // 472 = 490, and 508 - 490 is 18 again.
    g.fillRect(span(faceX - 2.0f, H, rearFrameWidth - 2.0f * (faceX - 2.0f), lipH));

    juce::ColourGradient face(juce::Colour(0xff3a3a38), 0.0f, rearFaceTop, juce::Colour(0xff1d1d1b), 0.0f, H, false);
    face.addColour(0.32, juce::Colour(0xff2b2b29));
    g.setGradientFill(face);
    g.fillRect(span(faceX, rearFaceTop, rearFrameWidth - 2.0f * faceX, faceH));

    const auto cheek = panelColour("cheek", missingColour);
    const auto edge = panelColour("cheek_edge", missingColour);
    // Both cheeks share one outline: d is the face's side edge, and the outer edge slants from 10
    // mm inside the frame at the top to the frame's edge at the bottom. They start 1.2 mm above
    // the face and end 1 mm below it, and are painted after face and lip so that they cover the
    // joints.
    for (const bool left : {true, false})
    {
        const float d = left ? faceX : rearFrameWidth - faceX;
        const float outerTop = left ? 10.0f : rearFrameWidth - 10.0f;
        const float outerBottom = left ? 0.0f : rearFrameWidth;
        juce::Path outline;
        outline.startNewSubPath(outerTop, 54.8f);
        outline.lineTo(d, 54.8f);
        outline.lineTo(d, H + 1.0f);
        outline.lineTo(outerBottom, H + 1.0f);
        outline.closeSubPath();
        g.setColour(cheek);
        g.fillPath(outline);
        g.setColour(edge);
        g.drawLine(d, 54.8f, d, H + 1.0f, 0.3f);
    }
}

// The vertical rules at every "box_x", the bottom rule from the first to the last,
// the rule under each title, and the titles of the groups that have a box.
void drawBoxes(juce::Graphics& g, const juce::var& layout, const juce::var& groups)
{
    // These x values are used as they stand, without the 508 - x of items and screws, so they
    // count from the left as seen from behind, and the groups are titled in that same order.
    const auto boxX = numbers(layout["box_x"]);
    // front() and back() below need at least one element.
    if (boxX.empty())
        return;
    const float top = number(layout, "box_top") + rearFaceTop;
    const float rule = number(layout, "box_rule") + rearFaceTop;
    const float bottom = number(layout, "box_bottom") + rearFaceTop;

    g.setColour(panelColour("print_grey", missingColour));
    for (const float b : boxX)
        g.fillRect(span(b - 0.2f, top, 0.4f, bottom - top));
    g.fillRect(span(boxX.front(), bottom - 0.2f, boxX.back() - boxX.front(), 0.4f));
    // n rules enclose n - 1 boxes; writing j + 1 < size() avoids an unsigned size() - 1. Each
    // title rule stops 1 mm short of its box's sides: between 20 and 60 it runs from 21 to 59.
    for (size_t j = 0; j + 1 < boxX.size(); ++j)
        g.fillRect(span(boxX[j] + 1.0f, rule - 0.2f, boxX[j + 1] - boxX[j] - 2.0f, 0.4f));

    // A group beyond the last pair of rules has no box to be titled in.
    const float titleY = number(layout, "title_y") + rearFaceTop;
    if (const auto* list = groups.getArray())
        for (size_t j = 0; j + 1 < boxX.size() && j < static_cast<size_t>(list->size()); ++j)
            drawRearLegend(g, list->getReference(static_cast<int>(j))["label"].toString(),
                           {(boxX[j] + boxX[j + 1]) / 2, titleY}, 3.3f, 0.0f);
}

void drawScrews(juce::Graphics& g, const juce::var& screws)
{
    const auto* list = screws.getArray();
    if (list == nullptr)
        return;
    for (const auto& screw : *list)
    {
        // An entry is x, y, radius and kind. A radius that is no number falls back to 3.2, and any
        // kind other than the exact text "chrome" gives a dark screw.
        if (!screw.isArray() || screw.size() != 4)
            continue;
        const auto& kind = screw[3];
        drawScrew(g, rearFrameWidth - jsonNumber(screw[0], 0.0f), jsonNumber(screw[1], 0.0f) + rearFaceTop,
                  jsonNumber(screw[2], 3.2f), kind.isString() && kind.toString() == "chrome");
    }
}

// The five-pin DIN socket between its two flange screws; the pins arc over the top.
void drawDinSocket(juce::Graphics& g, float x, float y, float w, float h)
{
    // w only spaces the flange screws; h is the socket's diameter and also scales the circle the
    // pins sit on.
    drawScrew(g, x - 0.42f * w, y, 3.0f, true);
    drawScrew(g, x + 0.42f * w, y, 3.0f, true);

    g.setGradientFill(diagonal(juce::Colour(0xffb9b9b4), juce::Colour(0xff6c6c67), x, y, h / 2));
    g.fillEllipse(disc(x, y, h));
    g.setColour(juce::Colour(0xff363634));
    g.fillEllipse(disc(x, y, 0.84f * h));

    g.setColour(juce::Colour(0xff050505));
    for (int k = 0; k < 5; ++k)
    {
        // Angles grow clockwise because y points down. The pins go from 0.95 pi (171 degrees,
        // left) over 1.5 pi (the top, k = 2) to 2.05 pi (9 degrees, right), in steps of 49.5
        // degrees.
        const float a = (0.95f + 0.275f * static_cast<float>(k)) * juce::MathConstants<float>::pi;
        g.fillEllipse(disc(x + 0.27f * h * std::cos(a), y + 0.27f * h * std::sin(a), 1.6f));
    }
}

// The sync direction switch, its slider always in the lower position, with the
// legends of its two positions beside it.
void drawSyncSwitch(juce::Graphics& g, float x, float y, float w, float h)
{
    const float top = y - h / 2;
    g.setColour(juce::Colour(0xff0a0a0a));
    g.fillRoundedRectangle(x - w / 2, top, w, h, 0.6f);

    // The slider starts 0.46 h below the slot's inner top and ends 0.8 above the slot's bottom.
    // With h = 10 it begins at 5.4 and is 8.4 - 4.6 = 3.8 high, ending at 9.2; below about h = 3
    // the height would be negative and span makes it 0.
    const auto slider = span(x - w / 2 + 0.8f, top + 0.8f + 0.46f * h, w - 1.6f, std::max(h - 1.6f, 0.0f) - 0.46f * h);
    g.setColour(juce::Colour(0xff1d1d1c));
    g.fillRect(slider);

    // Grip ridges every millimetre while their top lies on the slider. Counted, so
    // that an absurd height cannot keep the loop from ending.
    g.setColour(juce::Colour(0x33ffffff));
    for (int k = 0; k < 4096; ++k)
    {
        const float ridgeTop = slider.getY() + 0.6f + static_cast<float>(k);
        // Written as a negated less-than so that a NaN height also ends the loop. A 3.8 high
        // slider gets ridges at 0.6, 1.6, 2.6 and 3.6.
        if (!(ridgeTop < slider.getBottom()))
            break;
        g.fillRect(juce::Rectangle<float>(slider.getX(), ridgeTop, slider.getWidth(), 0.25f));
    }

    // The legend offsets are fixed millimetres from the switch's centre and do not follow w or h.
    drawRearLegend(g, "INPUT", {x + 9.2f, y - 3.9f}, 2.4f, 0.0f);
    drawRearLegend(g, "OUT-", {x + 8.9f, y + 1.7f}, 2.4f, 0.0f);
    drawRearLegend(g, "PUT", {x + 8.5f, y + 4.8f}, 2.4f, 0.0f);
}

// A regular hexagon of circumradius r around (x, y), two corners on the horizontal,
// each corner rounded by a quadratic curve that leaves and rejoins the edges at 3.0
// from it (at most half an edge).
juce::Path roundedHexagon(float x, float y, float r)
{
    juce::Point<float> corners[6];
    for (int k = 0; k < 6; ++k)
    {
        const float a = static_cast<float>(k) * juce::MathConstants<float>::pi / 3.0f;
        corners[k] = {x + r * std::cos(a), y + r * std::sin(a)};
    }
    // A regular hexagon's edge is as long as its circumradius.
    const float cut = r > 0.0f ? std::min(3.0f, r / 2) / r : 0.0f;

    juce::Path hexagon;
    for (int k = 0; k < 6; ++k)
    {
        // `cut` is a fraction of the edge: r = 10 gives 0.3, so `in` and `out` lie 3.0 from the
        // corner, while r = 4 gives 0.5, so neighbouring curves meet in the middle of the edge. (k
        // + 5) % 6 is the previous corner without a negative operand.
        const auto corner = corners[k];
        const auto in = corner + (corners[(k + 5) % 6] - corner) * cut;
        const auto out = corner + (corners[(k + 1) % 6] - corner) * cut;
        if (k == 0)
            hexagon.startNewSubPath(in);
        else
            hexagon.lineTo(in);
        hexagon.quadraticTo(corner, out);
    }
    // Closing draws the last straight piece, from corner 5's `out` back to corner 0's `in`.
    hexagon.closeSubPath();
    return hexagon;
}

// A 6.3 mm jack socket of outer radius W: shadow, hexagonal nut, threaded bush, ring
// face and the hole.
void drawJack(juce::Graphics& g, float x, float y, float W)
{
    // Painted from the largest shape to the smallest, each leaving a rim of the one before. disc
    // takes diameters, so the shadow shows 0.8 beyond W and the hole has a radius of 0.4 W.
    g.setColour(juce::Colour(0x8c000000));
    g.fillEllipse(disc(x, y, 2 * W + 1.6f));

    g.setGradientFill(diagonal(juce::Colour(0xffdcdcd8), juce::Colour(0xff85857f), x, y, W));
    g.fillPath(roundedHexagon(x, y, 1.03f * W));

    g.setColour(juce::Colour(0xff55554f));
    g.fillEllipse(disc(x, y, 1.44f * W));
    g.setColour(juce::Colour(0xffcdcdc8));
    g.fillEllipse(disc(x, y, 1.24f * W));
    g.setColour(juce::Colour(0xff090909));
    g.fillEllipse(disc(x, y, 0.8f * W));
}

void drawItems(juce::Graphics& g, const juce::var& layout, const juce::var& items)
{
    const auto* list = items.getArray();
    if (list == nullptr)
        return;
    // Legends sit on two common rows instead of following each jack's y, so they line up across
    // the panel.
    const float aboveY = number(layout, "above_y") + rearFaceTop;
    const float belowY = number(layout, "below_y") + rearFaceTop;
    for (const auto& item : *list)
    {
        const auto [x, y] = rearItemXY(item);
        const float w = number(item, "w"), h = number(item, "h");
        const auto id = item["id"].toString();
        if (id == "rear_sync_din")
        {
            drawDinSocket(g, x, y, w, h);
            continue;
        }
        if (id == "rear_sync_switch")
        {
            drawSyncSwitch(g, x, y, w, h);
            continue;
        }
        // Every item that is neither the DIN socket nor the switch is drawn as a jack, with "w" as
        // its outer diameter. A missing "below_w" reads as 0, which leaves the legend at its
        // natural width.
        drawJack(g, x, y, w / 2);
        drawRearLegend(g, item["below"].toString(), {x, belowY}, 2.7f, number(item, "below_w"));
        if (item.hasProperty("above"))
            drawRearLegend(g, item["above"].toString(), {x, aboveY}, 2.7f, 0.0f);
    }
}

// "LEVEL" over the two master jacks, between the bars of its bracket.
void drawLevelBracket(juce::Graphics& g, const juce::var& rear, float aboveY)
{
    // The offsets expect HI to lie left of LO as seen from behind. With HI at 100 and LO at 130
    // the bars cover 102.1 to 105.9 and 128 to 132.1, and the word is centred between them at
    // 116.95. The two short strokes turn down at the outer ends.
    const auto hi = jackPosition(rear, 11);
    const auto lo = jackPosition(rear, 12);
    drawRearLegend(g, "LEVEL", {(hi.x + 5.9f + lo.x - 2.0f) / 2, aboveY}, 2.7f, 0.0f);

    const float t = aboveY - 1.2f;
    g.setColour(panelColour("print_grey", missingColour));
    g.fillRect(span(hi.x + 2.1f, t, 3.8f, 0.4f));
    g.fillRect(span(lo.x - 2.0f, t, 4.1f, 0.4f));
    g.fillRect(span(hi.x + 2.1f, t, 0.4f, 2.0f));
    g.fillRect(span(lo.x + 2.1f - 0.4f, t, 0.4f, 2.0f));
}

} // namespace

const juce::var& rearPanel()
{
    return panelLayout()["rear_panel"];
}

juce::var findRearItem(const juce::var& rear, const juce::String& id)
{
    const auto* items = rear["items"].getArray();
    if (items == nullptr)
        return {};
    // Entries that are not objects are passed over. The returned var shares the item's
    // reference-counted object, so no deep copy is made.
    for (const auto& item : *items)
        if (item.isObject() && item["id"].toString() == id)
            return item;
    return {};
}

juce::var findRearItem(const juce::String& id)
{
    return findRearItem(rearPanel(), id);
}

juce::Point<float> rearItemXY(const juce::var& item)
{
    return {rearFrameWidth - jsonNumber(item["x"], 0.0f), jsonNumber(item["y"], 0.0f) + rearFaceTop};
}

juce::Point<float> jackPosition(const juce::var& rear, int jack)
{
    // A negative number must not index the table: it stands for no jack at all.
    if (jack < 0)
        return rearItemXY({});
    // Numbers past the table are clamped to its last entry: 20 reads as 12.
    return rearItemXY(findRearItem(rear, jackItemIds[std::min(jack, rearJackCount - 1)]));
}

juce::Point<float> jackPosition(int jack)
{
    return jackPosition(rearPanel(), jack);
}

void orderJacksByX(const juce::var& rear, std::span<int> jacks)
{
    // Each comparison looks up both jacks in the item list again, which suits the short lists of
    // jack numbers sorted here.
    std::sort(jacks.begin(), jacks.end(),
              [&rear](int a, int b) { return jackPosition(rear, a).x < jackPosition(rear, b).x; });
}

void orderJacksByX(std::span<int> jacks)
{
    orderJacksByX(rearPanel(), jacks);
}

void drawRear(juce::Graphics& g, const juce::var& rear)
{
    const auto& layout = rear["layout"];
    // The case must come first, since its background fill would wipe out anything drawn earlier.
    drawCase(g, number(layout, "face_x"), number(layout, "face_h"), number(layout, "lip_h"));
    drawBoxes(g, layout, rear["groups"]);
    drawScrews(g, layout["screws"]);
    drawItems(g, layout, rear["items"]);

    const float aboveY = number(layout, "above_y") + rearFaceTop;
    drawLevelBracket(g, rear, aboveY);

    const float pedalX = (rearItemXY(findRearItem(rear, "rear_pedal_start_stop")).x
                          + rearItemXY(findRearItem(rear, "rear_pedal_fill_in")).x)
                         / 2;
    // The literal is split because a hex escape takes every hex digit that follows: joined, the 2
    // would become part of \x93.
    drawRearLegend(g,
                   juce::String::fromUTF8("( DP\xe2\x80\x93"
                                          "2 )"),
                   {pedalX, aboveY}, 2.7f, 12.4f);
}

juce::Image renderRearPicture(float pixelScale)
{
    juce::Image picture(juce::Image::RGB, static_cast<int>(std::ceil(1220.0f * pixelScale)),
                        static_cast<int>(std::ceil(732.0f * pixelScale)), true);
    // The Graphics object refers to this renderer, so the renderer is declared first and outlives
    // it.
    PictureRenderer renderer(picture);
    juce::Graphics g(renderer);
    // A pixelScale of 1.5 gives 1830 x 1098 pixels at 3.6 pixels per millimetre.
    g.addTransform(juce::AffineTransform::scale(2.4f * pixelScale));
    drawRear(g, rearPanel());
    return picture;
}

void drawRearLegend(juce::Graphics& g, const juce::String& text, juce::Point<float> centre, float capHeight,
                    float width)
{
    // Without a width the box collapses to a zero-wide strip at centre.x, and `fit` tells
    // drawFittedText not to stretch the text to it.
    const bool fit = width > 0.0f;
    const juce::Rectangle<float> box{centre.x - (fit ? width / 2 : 0.0f), centre.y - capHeight / 2, fit ? width : 0.0f,
                                     capHeight};
    drawFittedText(g, text, box, legendFont("bold", capHeight), panelColour("print_grey", missingColour), fit);
}

void drawScrew(juce::Graphics& g, float x, float y, float radius, bool chrome)
{
    g.setGradientFill(chrome ? diagonal(juce::Colour(0xffc9c9c4), juce::Colour(0xff5e5e59), x, y, radius)
                             : diagonal(juce::Colour(0xff3a3a38), juce::Colour(0xff0d0d0c), x, y, radius));
    g.fillEllipse(disc(x, y, 2 * radius));

    g.setColour(chrome ? juce::Colour(0xff23231f) : juce::Colour(0xff040404));
    // Slot length and thickness scale with the head: a radius of 3 gives a cross 3.6 long and 0.72
    // thick.
    g.drawLine(x - 0.6f * radius, y, x + 0.6f * radius, y, 0.24f * radius);
    g.drawLine(x, y - 0.6f * radius, x, y + 0.6f * radius, 0.24f * radius);
}

} // namespace vo808
