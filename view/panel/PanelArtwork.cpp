/*
 * Paints the printed panel from element records whose JSON carries the details, and supplies the
 * legend, knob, note and picture helpers. Control runs from renderFrontPicture, which sets up the
 * image and the millimetre scale, to drawFrontArtwork, which walks the elements type by type, and
 * on to drawElement, which resolves the element's colour and hands it to one static painter. Text
 * passes through legendFont for a face sized by capitals, then becomes glyph outlines that are
 * scaled and filled as paths. The painters share no state beyond the Graphics object's current
 * fill, so each sets its colour before drawing, and later drawing covers earlier drawing.
 */
#include "view/panel/PanelArtwork.h"

#include "view/panel/PictureRenderer.h"
#include "view/panel/ViewFonts.h"

#include <cmath>

namespace vo808 {

namespace {

// One of the embedded legend faces under a style name, scaled so that its capitals
// are 0.717 of the font height, as the printed legends' sizes assume. Fonts made from
// it hold their typeface, so JUCE never looks for the face on the system (the Medium
// style, which the embedded face lacks, draws with the regular glyphs).
class LegendFace final : public juce::Typeface
{
public:
    // The base class is initialised first, so the name is read before the pointer is moved from.
    // The pointer must not be null.
    LegendFace(juce::Typeface::Ptr embedded, const juce::String& style)
        : juce::Typeface(embedded->getName(), style), face(std::move(embedded)),
          scale(legendCapRatio / capitalHeight(*face))
    {
    }

    // Metrics, widths, offsets and outlines all take the same factor; scaling just some of them
    // would leave glyphs of one size spaced or aligned for another.
    float getAscent() const override { return face->getAscent() * scale; }
    float getDescent() const override { return face->getDescent() * scale; }
    float getHeightToPointsFactor() const override { return face->getHeightToPointsFactor() * scale; }
    float getStringWidth(const juce::String& text) override { return face->getStringWidth(text) * scale; }
    void getGlyphPositions(const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override
    {
        face->getGlyphPositions(text, glyphs, xOffsets);
        for (auto& x : xOffsets)
            x *= scale;
    }
    bool getOutlineForGlyph(int glyph, juce::Path& path) override
    {
        if (!face->getOutlineForGlyph(glyph, path))
            return false;
        // Glyph outlines have their origin on the baseline, so scaling about the origin keeps the
        // letters standing on it.
        path.applyTransform(juce::AffineTransform::scale(scale));
        return true;
    }

private:
    // The height of a capital H at font height 1 (0.717 when the face has no H).
    static float capitalHeight(juce::Typeface& face)
    {
        // Measures the outline and not the ascent, because the ascent may include room above the
        // capitals. A face whose H is 0.65 high gets the factor 0.717 / 0.65, about 1.10; the
        // fallback value gives a factor of exactly 1.
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        face.getGlyphPositions("H", glyphs, offsets);
        juce::Path outline;
        if (glyphs.isEmpty() || !face.getOutlineForGlyph(glyphs.getFirst(), outline)
            || outline.getBounds().getHeight() <= 0.0f)
            return legendCapRatio;
        return outline.getBounds().getHeight();
    }

    // Must stay declared before scale: members are initialised in this order, and scale is
    // computed by measuring this face.
    juce::Typeface::Ptr face;
    float scale;
};

// The null test comes first because LegendFace reads the embedded face while it is being
// constructed.
juce::Typeface::Ptr makeLegendFace(bool bold, const char* style)
{
    auto embedded = legendTypeface(bold);
    return embedded != nullptr ? juce::Typeface::Ptr(new LegendFace(embedded, style)) : juce::Typeface::Ptr();
}

bool isArray(const juce::var& v)
{
    return v.isArray();
}

juce::Rectangle<float> circle(juce::Point<float> centre, float diameter)
{
    return {centre.x - diameter / 2, centre.y - diameter / 2, diameter, diameter};
}

// The point at angle a (radians from 12 o'clock, clockwise) and radius r.
juce::Point<float> polar(juce::Point<float> centre, float r, float a)
{
    // The y axis points down, so the cosine is subtracted: a = 0 gives the point straight above
    // the centre, a = pi / 2 the one to its right.
    return {centre.x + r * std::sin(a), centre.y - r * std::cos(a)};
}

void fillDot(juce::Graphics& g, juce::Point<float> centre, float diameter)
{
    g.fillEllipse(circle(centre, diameter));
}

void drawShape(juce::Graphics& g, const PanelElement& e, juce::Colour c)
{
    g.setColour(c);
    const float corner = jsonNumber(e.json, "corner_r", 0.0f);
    // A point list takes precedence over the bounding box; the corner radius applies to either
    // form.
    if (isArray(e.json["points"]))
    {
        auto path = jsonPath(e.json["points"], true);
        if (corner > 0.0f)
            path = path.createPathWithRoundedCorners(corner);
        g.fillPath(path);
        return;
    }
    g.fillRoundedRectangle(e.box, corner);
}

void drawLine(const ArtworkPlaces& places, juce::Graphics& g, const PanelElement& e, juce::Colour c)
{
    // An element with an "on" property is left out of the printed picture, whatever the property's
    // value; drawText follows the same rule.
    if (e.json.hasProperty("on"))
        return;
    // Lines marked "with_logo" belong to the brand-mark artwork and appear only while the places
    // hold an entry of this id.
    if (static_cast<bool>(e.json["with_logo"]) && places.find("rhythm_composer") == places.end())
        return;
    const auto path = jsonPath(e.json["points"], static_cast<bool>(e.json["closed"]));
    g.setColour(c);
    g.strokePath(path, juce::PathStrokeType(jsonNumber(e.json, "stroke", 0.4f), juce::PathStrokeType::mitered,
                                            juce::PathStrokeType::butt));
}

void drawOutlineBox(juce::Graphics& g, const PanelElement& e, juce::Colour c, const std::vector<PanelElement>& elements)
{
    const float s = jsonNumber(e.json, "stroke", 0.4f);
    const float radius = jsonNumber(e.json, "corner_r", 0.0f);
    const auto& b = e.box;
    g.setColour(c);
    // The stroke is centred on its path, so the path is inset by half its width to keep the frame
    // inside the box: a box 10 wide with stroke 0.4 gets a path 9.6 wide, whose outer edge spans
    // the full 10.
    g.drawRoundedRectangle(
        {b.getX() + s / 2, b.getY() + s / 2, std::max(0.0f, b.getWidth() - s), std::max(0.0f, b.getHeight() - s)},
        radius, s);

    // A legend printed inside the frame stands for the frame's own label.
    for (const auto& other : elements)
        if (other.type == "text" && b.contains(other.box.getCentre()))
            return;
    const auto font = legendFont(e.json["font"].toString(), 0.45f * b.getHeight());
    // Leaves 8% of the width free on each side; the capitals take 45% of the frame's height.
    const juce::Rectangle<float> area{b.getX() + 0.08f * b.getWidth(), b.getY(), std::max(0.0f, 0.84f * b.getWidth()),
                                      std::max(0.0f, b.getHeight())};
    drawFittedText(g, e.label, area, font, c, true);
}

// Spans of large and small capitals on one baseline, starting at the area's left edge
// and, within 0.7 ... 1.3 of their natural width, ending at its right edge.
void drawSpans(juce::Graphics& g, const juce::var& json, const juce::var& spans, juce::Rectangle<float> area,
               juce::Colour colour)
{
    const float large = jsonNumber(json, "cap_h_large", 4.0f);
    const float small = jsonNumber(json, "cap_h_small", 2.0f);
    const float baseline = jsonNumber(json, "baseline_y", area.getBottom());

    juce::Path path;
    float pen = 0.0f;
    // The spans must be an array, which the caller checks, as the pointer is used without a test.
    // Every span is laid out at y = 0, so both sizes share one baseline.
    for (const auto& span : *spans.getArray())
    {
        const auto font = legendFont("medium", span["size"].toString() == "large" ? large : small);
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText(font, span["text"].toString(), pen, 0.0f);
        juce::Path outline;
        glyphs.createPath(outline);
        path.addPath(outline);
        // The next span starts 0.15 after the end of this one, measured by glyph advances
        // including white space, so a trailing space in a span keeps its width.
        pen = glyphs.getBoundingBox(0, -1, true).getRight() + 0.15f;
    }

    const auto ink = path.getBounds();
    // Spans without ink draw nothing, which also keeps the division below away from zero.
    if (ink.getWidth() <= 0.0f || ink.getHeight() <= 0.0f)
        return;
    // Ink 20 wide in an area 22 wide is stretched by 1.1 to fit. Ink 40 wide in an area 20 wide
    // stops at 0.7 and runs 8 past the right edge.
    const float f = juce::jlimit(0.7f, 1.3f, area.getWidth() / ink.getWidth());
    g.setColour(colour);
    // The ink's left edge is moved to 0 before scaling, so the stretch does not shift the start of
    // the text. Heights stay unscaled, and the baseline is a panel coordinate, not an offset into
    // the area.
    g.fillPath(path,
               juce::AffineTransform::translation(-ink.getX(), 0.0f).scaled(f, 1.0f).translated(area.getX(), baseline));
}

void drawLabelBox(juce::Graphics& g, const PanelElement& e, juce::Colour c)
{
    g.setColour(c);
    g.fillRoundedRectangle(e.box, jsonNumber(e.json, "corner_r", 0.0f));
    const auto text = panelColour(e.json["text_colour"], juce::Colours::black);
    const auto& b = e.box;
    // Without its own text box the legend gets the middle 80% of the plate's width and the full
    // height.
    const auto area = isArray(e.json["text_bbox"])
                          ? jsonBox(e.json["text_bbox"])
                          : juce::Rectangle<float>{b.getX() + 0.1f * b.getWidth(), b.getY(),
                                                   std::max(0.0f, 0.8f * b.getWidth()), std::max(0.0f, b.getHeight())};
    // Spans replace the plain label entirely, including its font and fitting.
    if (isArray(e.json["spans"]))
    {
        drawSpans(g, e.json, e.json["spans"], area, text);
        return;
    }
    const auto font = legendFont(e.json["font"].toString(), jsonNumber(e.json, "cap_h", 0.7f * area.getHeight()));
    // Labels of one or two characters keep their natural width: stretching a single letter to the
    // plate would distort it visibly. drawText sets the limit one character lower.
    drawFittedText(g, e.label, area, font, text, e.label.length() >= 3);
}

void drawText(juce::Graphics& g, const PanelElement& e, juce::Colour c)
{
    if (e.json.hasProperty("on"))
        return;
    const auto font = legendFont(e.json["font"].toString(), jsonNumber(e.json, "cap_h", e.box.getHeight()));
    drawFittedText(g, e.label, e.box, font, c, e.label.length() >= 2);
}

void drawScrew(juce::Graphics& g, const PanelElement& e, juce::Colour c)
{
    const float d = jsonNumber(e.json, "d", 6.0f);
    const float r = d / 2;
    const float x = e.centre.x, y = e.centre.y;
    // Lit from the rear left: channels towards white by 1 - 1 / 1.28, towards black by 1 / 3.
    g.setGradientFill(juce::ColourGradient(c.brighter(0.28f), x - r, y - r, c.darker(0.5f), x + r, y + r, false));
    g.fillEllipse(circle(e.centre, d));
    g.setColour(juce::Colours::black.withAlpha(0.7f));
    // Two crossed strokes form the recess. With d = 6 each reaches 1.65 either side of the centre
    // and is 0.54 thick.
    g.drawLine(x - 0.55f * r, y, x + 0.55f * r, y, 0.18f * r);
    g.drawLine(x, y - 0.55f * r, x, y + 0.55f * r, 0.18f * r);
}

void drawSymbol(juce::Graphics& g, const PanelElement& e, juce::Colour c)
{
    g.setColour(c);
    const auto& label = e.label;
    const auto& b = e.box;
    // The order of the tests matters: a label known here wins over a "points" list, and the list
    // wins over the button shapes. A label that matches nothing fills its whole box.
    if (label == "screw")
        drawScrew(g, e, c);
    else if (label == "dot")
        fillDot(g, e.centre, jsonNumber(e.json, "d", b.getWidth()));
    else if (label == "eighth_note" || label == "quarter_note")
    {
        // The head is given as a point or placed 30% across the box and 0.7 above its bottom. The
        // note's size is 82% of the box height, so the stem has room inside it.
        const auto head = isArray(e.json["head"])
                              ? jsonPair(e.json["head"])
                              : juce::Point<float>{b.getX() + 0.3f * b.getWidth(), b.getBottom() - 0.7f};
        drawNoteGlyph(g, head, 0.82f * b.getHeight(), label == "eighth_note");
    }
    else if (isArray(e.json["points"]))
        g.fillPath(jsonPath(e.json["points"], true));
    else if (label.startsWith("button_pressed"))
    {
        // Pressed and raised differ in the cap: pressed, it fills 35% to 65% of the height over a
        // base starting at 75%; raised, it fills the top 80% over a thinner base starting at 85%.
        g.fillRect(
            juce::Rectangle<float>{b.getX(), b.getY() + 0.75f * b.getHeight(), b.getWidth(), 0.25f * b.getHeight()});
        g.fillRect(juce::Rectangle<float>{b.getX() + 0.2f * b.getWidth(), b.getY() + 0.35f * b.getHeight(),
                                          0.6f * b.getWidth(), 0.3f * b.getHeight()});
    }
    else if (label.startsWith("button_raised"))
    {
        g.fillRect(
            juce::Rectangle<float>{b.getX(), b.getY() + 0.85f * b.getHeight(), b.getWidth(), 0.15f * b.getHeight()});
        g.fillRect(juce::Rectangle<float>{b.getX() + 0.2f * b.getWidth(), b.getY(), 0.6f * b.getWidth(),
                                          0.8f * b.getHeight()});
    }
    else
        g.fillRect(b);
}

void drawLogo(const ArtworkPlaces& places, juce::Graphics& g, const PanelElement& e, juce::Colour c)
{
    const auto place = places.find(e.json["logo"].toString());
    // An id without an entry in the places leaves the spot blank.
    if (place == places.end())
        return;
    // A picture takes precedence over the template outline. It is fitted into the element's box,
    // while the outline is filled at its own coordinates and so must already be in panel
    // millimetres.
    if (place->second.picture != nullptr)
    {
        drawBrandMark(*place->second.picture, g, e.box);
        return;
    }
    g.setColour(c);
    g.fillPath(place->second.outline);
}

// Prints only the scale around the knob; the knob itself comes from drawKnobBody.
void drawKnobScale(juce::Graphics& g, const PanelElement& e)
{
    const auto& scale = e.json["scale"];
    const auto centre = e.centre;
    g.setColour(panelColour(scale["colour"], juce::Colours::white));
    if (scale["type"].toString() == "ticks")
    {
        const int n = jsonCount(scale["count"], 11);
        const float step = jsonNumber(scale, "step_deg", 30.0f);
        const float inner = jsonNumber(scale, "r_inner", 0.0f);
        const float outer = jsonNumber(scale, "r_outer", 0.0f);
        const float width = jsonNumber(scale, "tick_w", 0.4f);
        for (int i = 0; i < n; ++i)
        {
            // The first tick stands at -150 degrees. With the default 11 ticks 30 degrees apart,
            // tick 5 falls on 12 o'clock and tick 10 on +150.
            const float a = radians(static_cast<float>(i) * step - 150.0f);
            g.drawLine({polar(centre, inner, a), polar(centre, outer, a)}, width);
        }
    }
    else if (const auto* points = scale["points"].getArray())
    {
        const int n = points->size();
        for (int i = 0; i < n; ++i)
            fillDot(g, jsonPair((*points)[i]),
                    i == n / 2 ? jsonNumber(scale, "top_dot_d", 1.2f) : jsonNumber(scale, "dot_d", 0.9f));
    }

    const auto& standard = e.json["standard_dot"];
    if (standard.getDynamicObject() != nullptr) // JUCE counts an array as an object too
    {
        g.setColour(panelColour(standard["colour"], juce::Colours::magenta));
        const float a = radians(jsonNumber(standard, "angle_deg", 0.0f));
        fillDot(g, polar(centre, jsonNumber(standard, "r", 0.0f), a), jsonNumber(standard, "d", 1.2f));
    }
}

void drawRotaryDots(juce::Graphics& g, const PanelElement& e)
{
    g.setColour(panelColour(juce::var("print_white"), juce::Colours::magenta));
    if (const auto* positions = e.json["positions"].getArray())
        for (const auto& position : *positions)
            if (isArray(position["dot"]) && !isArray(position["number"]))
                fillDot(g, jsonPair(position["dot"]), 1.0f);
}

void drawDial(juce::Graphics& g, const PanelElement& e)
{
    const auto centre = e.centre;
    juce::Path ring;
    ring.addEllipse(circle(centre, jsonNumber(e.json, "ring_outer_d", 0.0f)));
    ring.addEllipse(circle(centre, jsonNumber(e.json, "ring_inner_d", 0.0f)));
    // Under the even-odd rule the area inside both circles counts as outside, which leaves the
    // hole. With non-zero winding the two circles would fill as one solid disc.
    ring.setUsingNonZeroWinding(false);
    g.setColour(panelColour(e.json["ring_colour"], juce::Colours::magenta));
    g.fillPath(ring);

    const auto digitColour = panelColour(e.json["digit_colour"], juce::Colours::magenta);
    // The digits keep their natural width and are only centred on their boxes, so they all share
    // the same proportions.
    if (const auto* digits = e.json["digits"].getArray())
        for (const auto& digit : *digits)
            drawFittedText(g, digit["label"].toString(), jsonBox(digit["bbox"]),
                           legendFont("medium", jsonNumber(digit, "cap_h", 2.9f)), digitColour, false);

    const auto& dots = e.json["dots"];
    g.setColour(panelColour(dots["colour"], juce::Colours::white));
    const int n = jsonCount(dots["count"], 41);
    const float start = jsonNumber(dots, "start_deg", -150.0f);
    const float step = jsonNumber(dots, "step_deg", 7.5f);
    const float r = jsonNumber(dots, "r", 0.0f);
    const float d = jsonNumber(dots, "d", 0.8f);
    // The defaults spread 41 dots over the same sweep as the knob ticks: -150 + 40 x 7.5 = +150
    // degrees.
    for (int i = 0; i < n; ++i)
        fillDot(g, polar(centre, r, radians(start + static_cast<float>(i) * step)), d);
}

void drawSlot(juce::Graphics& g, const PanelElement& e)
{
    const float corner = jsonNumber(e.json, "corner_r", 0.0f);
    g.setColour(panelColour(e.json["slot_colour"], juce::Colours::black));
    g.fillRoundedRectangle(e.box, corner);
    // The cast selects withAlpha's 8-bit overload, where 0x14 is 20 of 255, about 8%. A plain int
    // would be ambiguous between that and the float overload.
    g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x14)));
    g.drawRoundedRectangle(e.box, corner, 0.25f);
}

void drawKeyWindow(juce::Graphics& g, const PanelElement& e)
{
    // The cut-out goes down first so that a round key's bezel lies on top of it. A key of another
    // shape gets the cut-out alone.
    if (isArray(e.json["cutout_bbox"]))
    {
        g.setColour(panelColour(juce::var("key_window"), juce::Colours::black));
        g.fillRoundedRectangle(jsonBox(e.json["cutout_bbox"]), 1.0f);
    }
    if (e.json["shape"].toString() == "round")
    {
        const auto bezel = circle(e.centre, jsonNumber(e.json, "d", 0.0f));
        g.setColour(panelColour(e.json["bezel_colour"], juce::Colours::grey));
        g.fillEllipse(bezel);
        g.setColour(panelColour(juce::var("bezel_edge"), juce::Colours::grey));
        g.drawEllipse(bezel, 0.25f);
    }
}

} // namespace

juce::Font legendFont(const juce::String& style, float capHeight)
{
    // The three faces are built on the first call and shared by every later font, so the embedded
    // face is measured once for each. Regular and Medium wrap the same non-bold face.
    static const juce::Typeface::Ptr regular = makeLegendFace(false, "Regular");
    static const juce::Typeface::Ptr medium = makeLegendFace(false, "Medium");
    static const juce::Typeface::Ptr bold = makeLegendFace(true, "Bold");
    // "bold" is tested first, so a style naming both bold and regular is bold; an empty style
    // gives Medium.
    const auto& face = style.containsIgnoreCase("bold") ? bold : style.containsIgnoreCase("regular") ? regular : medium;
    // Turns a capital height into a font height: capitals of 2.0 need 2.0 / 0.717, about 2.79.
    return juce::Font(face).withHeight(capHeight / legendCapRatio);
}

void drawFittedText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, const juce::Font& font,
                    juce::Colour colour, bool fitWidth)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, text, 0.0f, 0.0f);
    juce::Path path;
    glyphs.createPath(path);
    const auto ink = path.getBounds();
    // Leaves before the width is used as a divisor.
    if (ink.getWidth() <= 0.0f || ink.getHeight() <= 0.0f)
        return;
    // The limits win over the box: ink 20 wide in a box 10 wide would need 0.5 but gets 0.75, so
    // it is 15 wide and stands out 2.5 on each side.
    const float f = fitWidth ? juce::jlimit(0.75f, 1.3f, box.getWidth() / ink.getWidth()) : 1.0f;
    // The product with the font height is the capital height again. For a box from y = 10 to 14
    // and capitals of 2, the middle is 12 and the baseline 13, so the capitals fill 11 to 13.
    const float baseline = box.getY() + box.getHeight() / 2 + legendCapRatio * font.getHeight() / 2;
    g.setColour(colour);
    // Centring the ink on 0 before scaling makes it grow or shrink evenly about the box's centre.
    g.fillPath(path, juce::AffineTransform::translation(-ink.getCentreX(), 0.0f)
                         .scaled(f, 1.0f)
                         .translated(box.getCentreX(), baseline));
}

// Paints from the bottom layer up: shadow, body, knurl, cap, pointer, veil. The pointer has to
// follow the cap, or a wide cap would hide it.
void drawKnobBody(juce::Graphics& g, juce::Point<float> centre, float diameter, float capDiameter, juce::Colour body,
                  juce::Colour cap, juce::Colour pointer, float angle, bool highlight, const juce::var& knobStyle)
{
    const float r = diameter / 2;
    const float x = centre.x, y = centre.y;

    g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(0x59)));
    g.fillEllipse(x - r + 0.5f, y - r + 0.8f, diameter, diameter);

    g.setGradientFill(juce::ColourGradient(body.brighter(0.1f), x - r, y - r, body.darker(0.4f), x + r, y + r, false));
    g.fillEllipse(x - r, y - r, diameter, diameter);

    // The 48 knurl lines, apart from each other, filled as one path: one fill instead of
    // 48 for every knob on every repaint.
    juce::Path knurl;
    for (int i = 0; i < 48; ++i)
    {
        // One line every 7.5 degrees, confined to the rim between 86% and 99% of the radius.
        const float a = static_cast<float>(i) * juce::MathConstants<float>::twoPi / 48.0f;
        knurl.addLineSegment({polar(centre, 0.86f * r, a), polar(centre, 0.99f * r, a)}, 0.18f);
    }
    g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x12)));
    g.fillPath(knurl);

    if (capDiameter > 0.0f)
    {
        const float rc = capDiameter / 2;
        // A small insert catches more light than a cap that covers the knob.
        const float lift = capDiameter < 0.6f * diameter ? 0.25f : 0.05f;
        g.setGradientFill(
            juce::ColourGradient(cap.brighter(lift), x - rc, y - rc, cap.darker(0.25f), x + rc, y + rc, false));
        g.fillEllipse(circle(centre, capDiameter));
    }

    auto style = knobStyle.toString();
    // Must come before the lookup, because a juce::Identifier may not be empty.
    if (style.isEmpty())
        style = "n128";
    const auto& shape = panelLayout()["pointers"][juce::Identifier(style)];
    const float width = jsonNumber(shape, "w", 0.8f);
    // Radii from the style are absolute lengths, whereas the fallbacks follow the knob's radius. A
    // style that names its radii therefore does not scale its pointer with the diameter.
    const float inner = jsonNumber(shape, "r_inner", 0.4f * r);
    const float outer = jsonNumber(shape, "r_outer", 0.97f * r);
    g.setColour(pointer);
    g.drawLine({polar(centre, inner, angle), polar(centre, outer, angle)}, width);

    if (highlight)
    {
        g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x1f)));
        g.fillEllipse(x - r, y - r, diameter, diameter);
    }
}

void drawNoteGlyph(juce::Graphics& g, juce::Point<float> head, float s, bool eighth)
{
    // Head, stem and flag are gathered into one path and filled once, so their overlaps do not
    // darken when the current colour is translucent.
    juce::Path note;
    juce::Path oval;
    oval.addEllipse(-0.21f * s, -0.15f * s, 0.42f * s, 0.30f * s);
    // The oval is built around the origin so that it tilts about its own centre, right end up by
    // some 20 degrees, before it moves to the head.
    note.addPath(oval, juce::AffineTransform::rotation(-0.35f).translated(head));

    // The stem stands just inside the head's right edge. For s = 10 the head is 4.2 by 3, the
    // stem's centre lies 1.89 to the right, and it rises 10 from the head's centre.
    const float stem = head.x + 0.9f * 0.21f * s;
    note.addRectangle(stem - 0.035f * s, head.y - s, 0.07f * s, s);

    if (eighth)
    {
        const float top = head.y - s;
        note.startNewSubPath(stem, top);
        // The first curve is the flag's outer edge down to its tip; the second returns to the stem
        // 0.16 s below the top, giving the flag its thickness there.
        note.cubicTo(stem + 0.08f * s, top + 0.15f * s, stem + 0.33f * s, top + 0.22f * s, stem + 0.22f * s,
                     top + 0.47f * s);
        note.cubicTo(stem + 0.27f * s, top + 0.27f * s, stem + 0.06f * s, top + 0.22f * s, stem, top + 0.16f * s);
        note.closeSubPath();
    }
    g.fillPath(note);
}

void drawBrandMark(const karvo::Picture& picture, juce::Graphics& g, juce::Rectangle<float> box)
{
    const auto& b = picture.bounds;
    if (b.getWidth() <= 0.0f || b.getHeight() <= 0.0f || box.getWidth() <= 0.0f || box.getHeight() <= 0.0f)
        return;
    // The tighter direction decides. Bounds of 200 x 100 in a box of 50 x 40 give min(0.25, 0.4) =
    // 0.25, so the picture is 50 x 25 with 7.5 free above and below.
    const float s = std::min(box.getWidth() / b.getWidth(), box.getHeight() / b.getHeight());
    // Subtracting the scaled origin of the bounds cancels any offset they have, so the picture's
    // corner lands where the centring puts it.
    const float tx = box.getX() + (box.getWidth() - b.getWidth() * s) / 2 - b.getX() * s;
    const float ty = box.getY() + (box.getHeight() - b.getHeight() * s) / 2 - b.getY() * s;
    const auto fit = juce::AffineTransform::scale(s).translated(tx, ty);

    if (picture.drawable != nullptr)
    {
        picture.drawable->draw(g, 1.0f, fit);
        return;
    }
    if (picture.levels.empty())
        return;

    // The smallest level still as wide as the device pixels needed, else the largest.
    const float need = s * b.getWidth() * g.getInternalContext().getPhysicalPixelScaleFactor();
    size_t level = picture.levels.size() - 1;
    // Relies on the levels running from widest to narrowest: it stops at the first whose successor
    // would be too narrow. With widths 800, 400, 200, a need of 300 picks 400, a need of 1000
    // picks 800, and a need of 100 runs on to 200.
    for (size_t i = 0; i < picture.levels.size(); ++i)
    {
        const int next = i + 1 < picture.levels.size() ? picture.levels[i + 1].getWidth() : 0;
        if (static_cast<float>(next) < need)
        {
            level = i;
            break;
        }
    }
    const auto& image = picture.levels[level];
    if (!image.isValid())
        return;

    // Restores the resampling quality when the function ends, so later images are unaffected.
    juce::Graphics::ScopedSaveState saved(g);
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    // Stretches the level's pixels to the size of the picture's bounds first, so the same fit
    // serves every level whatever its pixel size.
    g.drawImageTransformed(image, juce::AffineTransform::scale(b.getWidth() / static_cast<float>(image.getWidth()),
                                                               b.getHeight() / static_cast<float>(image.getHeight()))
                                      .followedBy(fit));
}

void drawElement(const ArtworkPlaces& places, juce::Graphics& g, const PanelElement& e,
                 const std::vector<PanelElement>& elements)
{
    // An unresolved colour name comes out magenta. The painters from "knob" onwards look up their
    // own colours and ignore this one.
    const auto c = panelColour(e.json["colour"], juce::Colours::magenta);
    const auto& type = e.type;
    if (type == "case" || type == "region" || type == "fill")
        drawShape(g, e, c);
    else if (type == "line")
        drawLine(places, g, e, c);
    else if (type == "outline_box")
        drawOutlineBox(g, e, c, elements);
    else if (type == "label_box")
        drawLabelBox(g, e, c);
    else if (type == "text")
        drawText(g, e, c);
    else if (type == "symbol")
        drawSymbol(g, e, c);
    else if (type == "logo")
        drawLogo(places, g, e, c);
    else if (type == "knob")
        drawKnobScale(g, e);
    else if (type == "rotary_switch")
        drawRotaryDots(g, e);
    else if (type == "dial")
        drawDial(g, e);
    else if (type == "slide_switch" || type == "lever_switch")
        drawSlot(g, e);
    else if (type == "key")
        drawKeyWindow(g, e);
}

// Later types cover earlier ones, so plates lie beneath their texts. A new printed type needs an
// entry here as well as a branch in drawElement, or the front picture leaves it out.
const juce::StringArray frontPassOrder{"case",          "region", "fill",         "line",         "outline_box",
                                       "label_box",     "text",   "symbol",       "logo",         "knob",
                                       "rotary_switch", "dial",   "slide_switch", "lever_switch", "key"};

void drawFrontArtwork(juce::Graphics& g, const ArtworkPlaces& places)
{
    const auto& elements = panelElements();
    // Within one type the elements keep their document order, which decides what overlaps among
    // equals.
    for (const auto& type : frontPassOrder)
        for (const auto& e : elements)
            if (e.type == type)
                drawElement(places, g, e, elements);

    // A light shade over the upper panel, brighter towards the rear.
    g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x0a)), 0.0f, 0.0f,
                                           juce::Colours::black.withAlpha(static_cast<juce::uint8>(0x0f)), 0.0f, 190.0f,
                                           false));
    // Bounded to the upper panel, x from 20 to 488 and y from 4 to 190; the gradient reaches its
    // dark end exactly at the lower edge.
    g.fillRect(juce::Rectangle<float>{20.0f, 4.0f, 468.0f, 186.0f});
}

juce::Image renderFrontPicture(const ArtworkPlaces& places, float pixelScale)
{
    // Rounding up keeps a partly covered last row or column: at scale 1.3 the height is 951.6, so
    // 952 pixels.
    juce::Image picture(juce::Image::RGB, static_cast<int>(std::ceil(1220.0f * pixelScale)),
                        static_cast<int>(std::ceil(732.0f * pixelScale)), true);
    // Declared before the Graphics, which only refers to it and so must be destroyed first.
    PictureRenderer renderer(picture);
    juce::Graphics g(renderer);
    g.fillAll(juce::Colour(0xff111110));
    // From here on one unit is a panel millimetre, as the painters expect; at scale 1 the image
    // covers about 508 x 305 of them.
    g.addTransform(juce::AffineTransform::scale(2.4f * pixelScale));
    drawFrontArtwork(g, places);
    return picture;
}

} // namespace vo808
