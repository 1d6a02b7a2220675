/*
 * Paints the moving parts of the panel from an element's JSON description and the current value,
 * position or state. The public drawers look up sizes and colours with fallbacks, turn the value
 * into an angle, an offset or a blend, and paint from back to front, so the order of the fills
 * matters. Knobs, the dial and rotary switches share drawKnobBody and differ only in their angle
 * and defaults. Keys branch on their shape, and those that are not round get their cap legends
 * painted last, shifted by the distance the cap has moved. The only thing kept between calls is a
 * lookup of cap legends, built on first use.
 */
#include "view/panel/LiveControls.h"

#include "view/panel/PanelArtwork.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace vo808 {

namespace {

juce::Colour alpha(juce::Colour c, int byte)
{
    // The cast keeps the low eight bits, so the byte has to be 0 to 255; 0x80 is about half
    // opaque.
    return c.withAlpha(static_cast<juce::uint8>(byte));
}

// The live sweep of knobs and the dial: -150 degrees at 0, +150 at 1.
float knobAngle(float value)
{
    // The value is not clamped here: 0.5 gives 0 degrees, straight up, and 0.75 gives 75 degrees,
    // but 1.1 would turn past the end stop to 180.
    return radians(-150.0f + 300.0f * value);
}

// The entry of the element's "positions" array for a position held to the array; a
// void var when there is no non-empty array.
juce::var positionEntry(const PanelElement& e, int position)
{
    const auto* positions = e.json["positions"].getArray();
    if (positions == nullptr || positions->isEmpty())
        return {};
    // With three positions, 7 reads entry 2 and -1 reads entry 0, so an out-of-range position
    // still draws a real one.
    return positions->getReference(juce::jlimit(0, positions->size() - 1, position));
}

juce::Path polygon(std::initializer_list<juce::Point<float>> points)
{
    // The points are joined in the order given and the last is joined back to the first, so
    // callers list the corners by walking round the shape.
    juce::Path p;
    bool first = true;
    for (const auto& point : points)
    {
        if (first)
            p.startNewSubPath(point);
        else
            p.lineTo(point);
        first = false;
    }
    p.closeSubPath();
    return p;
}

// The elements printed on a key's cap (those with an "on" key), grouped by the id of
// the key they are on, found once: the front picture leaves them out, and the key
// draws them where its cap is.
const std::vector<const PanelElement*>& capLegendsOn(const juce::String& keyId)
{
    // The map keeps pointers into the list panelElements() returns, so that list must stay in
    // place and unchanged after the first call; elements added later would not be found.
    static const auto byKey = [] {
        std::map<juce::String, std::vector<const PanelElement*>> found;
        for (const auto& element : panelElements())
            if (element.json.hasProperty("on") && (element.type == "line" || element.type == "text"))
                found[element.json["on"].toString()].push_back(&element);
        return found;
    }();
    // A static empty list lets the function return a reference even for a key without legends.
    static const std::vector<const PanelElement*> none;
    const auto legends = byKey.find(keyId);
    return legends != byKey.end() ? legends->second : none;
}

void drawCapLegends(juce::Graphics& g, const PanelElement& key, juce::Point<float> offset)
{
    // Legend geometry is stored in panel coordinates for the key at rest, so the offset is all
    // that is needed to follow a pressed cap; it is zero when the key is up.
    for (const auto* legend : capLegendsOn(key.id))
    {
        const auto colour = panelColour(legend->json["colour"], juce::Colours::magenta);
        if (legend->type == "line")
        {
            const auto path = jsonPath(legend->json["points"], false);
            g.setColour(colour);
            g.strokePath(path, juce::PathStrokeType(jsonNumber(legend->json, "stroke", 0.3f)),
                         juce::AffineTransform::translation(offset));
        }
        else
        {
            const auto font = legendFont(legend->json["font"].toString(), jsonNumber(legend->json, "cap_h", 2.7f));
            drawFittedText(g, legend->label, legend->box + offset, font, colour, legend->label.length() >= 2);
        }
    }
}

void drawRoundKey(juce::Graphics& g, const PanelElement& e, juce::Colour c, bool down, bool highlight)
{
    // The default diameter 6 gives radius 3, or 2.82 when pressed. The centre stays put, so the
    // cap shrinks evenly instead of sinking.
    float r = jsonNumber(e.json, "cap_d", 6.0f) / 2;
    if (down)
        r *= 0.94f;
    const auto centre = e.centre;
    const juce::Rectangle<float> disc(centre.x - r, centre.y - r, 2 * r, 2 * r);
    // A linear gradient from top left to bottom right; pressing drops the brighter start colour,
    // which flattens the cap.
    g.setGradientFill(juce::ColourGradient(down ? c : c.brighter(0.3f), centre.x - r, centre.y - r, c.darker(0.4f),
                                           centre.x + r, centre.y + r, false));
    g.fillEllipse(disc);
    if (highlight)
    {
        g.setColour(alpha(juce::Colours::white, 0x26));
        g.fillEllipse(disc);
    }
}

// A step key: a wedge whose sides narrow towards the player, with its top face, the
// band and the sloping front face, and the recess of its lamp.
void drawWedge(juce::Graphics& g, const PanelElement& e, juce::Colour c, juce::Rectangle<float> box, bool down)
{
    const auto& wedge = e.json["wedge"];
    const float fi = jsonNumber(wedge, "front_inset", 0.4f);
    const float sw = jsonNumber(wedge, "side_w", 0.9f);
    const float topFaceH = jsonNumber(wedge, "top_face_h", 6.4f);
    const float bandH = jsonNumber(wedge, "band_h", 2.8f);
    const float recessD = jsonNumber(wedge, "led_recess_d", 3.6f);

    const float x = box.getX(), y = box.getY(), w = box.getWidth(), h = box.getHeight();
    const float x2 = x + w, y2 = y + h;
    // Side inset at height v, growing linearly from 0 at the top edge to the full front inset at
    // the bottom. With h 16 and inset 0.4, a point 6.4 down is inset 0.16. A box without height
    // gives 0 instead of dividing by zero.
    const auto in = [&](float v) { return h > 0.0f ? (v - y) * fi / h : 0.0f; };
    // Bottoms of the top face, the band and the front face. The front face stops 0.3 short of the
    // box, leaving a strip of the dark base colour as a lower lip.
    const float ty = y + topFaceH, by = ty + bandH, ly = y2 - 0.3f;

    const auto outline = polygon({{x, y}, {x2, y}, {x2 - fi, y2}, {x + fi, y2}}).createPathWithRoundedCorners(0.6f);
    juce::Graphics::ScopedSaveState state(g);
    // The rounded outline trims the square-cornered faces painted below. The saved state lifts
    // this clip on return, so the legends and highlight drawn afterwards are not cut by it.
    g.reduceClipRegion(outline);

    g.setColour(c.darker(0.22f));
    // The base coat: wherever the later faces leave it bare, beside the band and the front face,
    // it reads as the key's shaded flanks.
    g.fillPath(outline);

    g.setColour(down ? c : c.brighter(0.05f));
    g.fillRect(juce::Rectangle<float>(x, y, w, topFaceH));

    g.setColour(down ? c.brighter(0.03f) : c.brighter(0.09f));
    // The band starts at the full width of the wedge and ends narrower by the side width on both
    // sides, which makes the flanks appear to open out towards the front.
    g.fillPath(polygon({{x + in(ty), ty}, {x2 - in(ty), ty}, {x2 - in(by)-sw, by}, {x + in(by) + sw, by}}));

    g.setGradientFill(juce::ColourGradient(c, 0.0f, by, c.brighter(0.05f), 0.0f, ly, false));
    // Continues from the band's lower corners, so both polygons must use the same inset and side
    // width at their shared edge or a gap would show.
    g.fillPath(polygon({{x + in(by) + sw, by}, {x2 - in(by)-sw, by}, {x2 - in(ly)-sw, ly}, {x + in(ly) + sw, ly}}));

    g.setColour(alpha(c.brighter(0.5f), 0x80));
    // Thin light lines over the two creases, drawn after the faces so that neither fill covers
    // them.
    g.drawLine({x + in(ty), ty, x2 - in(ty), ty}, 0.22f);
    g.drawLine({x + in(by) + sw, by, x2 - in(by)-sw, by}, 0.22f);

    // The recess stays where the lamp is, whether or not the key is down.
    const auto& led = e.json["led"];
    const juce::Point<float> recess(e.centre.x + jsonNumber(led, "dx", 0.0f), e.centre.y + jsonNumber(led, "dy", 0.0f));
    g.setColour(c.darker(1.4f));
    g.fillEllipse(recess.x - recessD / 2, recess.y - recessD / 2, recessD, recessD);
}

// A square key (TAP, START/STOP): four bevels round its top face. Without a
// "top_face" the face fills the box and the bevels have no width.
void drawBevelledKey(juce::Graphics& g, const PanelElement& e, juce::Colour c, juce::Rectangle<float> box, bool down)
{
    const float x = box.getX(), y = box.getY(), w = box.getWidth(), h = box.getHeight();
    const float x2 = x + w, y2 = y + h;
    const auto& topFace = e.json["top_face"];
    // Width and height of the face, falling back to the box separately. A 12 wide box with a 9
    // wide face leaves a bevel of 1.5 on the left and on the right.
    const float tw = jsonNumber(jsonItem(topFace, 0), w), th = jsonNumber(jsonItem(topFace, 1), h);
    const float fx = x + (w - tw) / 2, fy = y + (h - th) / 2, fx2 = fx + tw, fy2 = fy + th;

    // The bevels share their corners with the face and differ in shade, from the lightest at the
    // top through left and right to the darkest at the bottom, as if lit from the upper left.
    g.setColour(c.darker(0.22f));
    g.fillPath(polygon({{x, y}, {x2, y}, {fx2, fy}, {fx, fy}}));
    g.setColour(c.darker(0.38f));
    g.fillPath(polygon({{x2, y}, {x2, y2}, {fx2, fy2}, {fx2, fy}}));
    g.setColour(c.darker(0.55f));
    g.fillPath(polygon({{x2, y2}, {x, y2}, {fx, fy2}, {fx2, fy2}}));
    g.setColour(c.darker(0.3f));
    g.fillPath(polygon({{x, y2}, {x, y}, {fx, fy}, {fx, fy2}}));

    const juce::Rectangle<float> face(fx, fy, tw, th);
    g.setColour(down ? c.darker(0.04f) : c);
    g.fillRoundedRectangle(face, 0.4f);
    g.setColour(alpha(c.brighter(0.35f), 0x8c));
    g.drawRoundedRectangle(face, 0.4f, 0.18f);
}

} // namespace

void drawKnob(juce::Graphics& g, const PanelElement& e, float value, bool highlight)
{
    const auto body = panelColour(e.json["colour"], juce::Colours::black);
    const auto cap = panelColour(e.json["cap_colour"], body);
    const float capD = jsonNumber(e.json, "cap_d", 0.0f);
    // An insert of its own colour carries a near-black line; a knob whose cap is its
    // body (MASTER VOLUME) keeps its coloured pointer, which would not show otherwise.
    const bool insert = capD > 0.0f && e.json.hasProperty("cap_colour");
    const auto pointer = insert ? juce::Colour(0xff111111) : panelColour(e.json["pointer_colour"], juce::Colours::red);
    drawKnobBody(g, e.centre, jsonNumber(e.json, "knob_d", 11.0f), capD, body, cap, pointer, knobAngle(value),
                 highlight, e.json["knob_style"]);
}

void drawTempoDial(juce::Graphics& g, const PanelElement& e, float value, bool highlight)
{
    // The dial's knob sizes and colours sit in a nested object, while its centre comes from the
    // element itself.
    const auto& knob = e.json["knob"];
    const auto body = panelColour(knob["colour"], juce::Colours::black);
    drawKnobBody(g, e.centre, jsonNumber(knob, "knob_d", 40.0f), jsonNumber(knob, "cap_d", 32.0f), body,
                 body.brighter(0.04f), panelColour(knob["pointer_colour"], juce::Colours::red), knobAngle(value),
                 highlight, knob["knob_style"]);
}

void drawRotarySwitch(juce::Graphics& g, const PanelElement& e, int position, bool highlight)
{
    const auto body = panelColour(e.json["colour"], juce::Colours::black);
    // Without positions the entry is void and the angle falls back to 0, so the switch is still
    // drawn, unlike the slide and lever switches.
    const float angle = radians(jsonNumber(positionEntry(e, position), "angle_deg", 0.0f));
    drawKnobBody(g, e.centre, jsonNumber(e.json, "knob_d", 21.0f), jsonNumber(e.json, "cap_d", 15.0f), body,
                 body.brighter(0.04f), panelColour(e.json["pointer_colour"], juce::Colours::red), angle, highlight,
                 e.json["knob_style"]);
}

void drawSlideSwitch(juce::Graphics& g, const PanelElement& e, int position, bool highlight)
{
    const auto entry = positionEntry(e, position);
    if (entry.isVoid())
        return;
    const float offset = jsonNumber(entry, "offset", 0.0f);
    const auto& slider = e.json["slider"];
    const float w = jsonNumber(slider, "w", 3.0f), h = jsonNumber(slider, "h", 6.0f);
    const auto colour = panelColour(slider["colour"], juce::Colours::black);
    const int ridges = jsonCount(slider["ridges"], 6);
    const bool horizontal = e.json["orientation"].toString() == "horizontal";

    // The offset is measured from the element's centre, so 0 puts the actuator in the middle of
    // its travel line.
    const auto centre = e.centre + (horizontal ? juce::Point<float>(offset, 0.0f) : juce::Point<float>(0.0f, offset));
    const juce::Rectangle<float> actuator(centre.x - w / 2, centre.y - h / 2, w, h);
    g.setGradientFill(juce::ColourGradient(colour.brighter(0.14f), actuator.getTopLeft(), colour.darker(0.3f),
                                           actuator.getBottomRight(), false));
    g.fillRoundedRectangle(actuator, 0.6f);

    g.setColour(alpha(juce::Colours::white, 0x24));
    for (int i = 0; i < ridges; ++i)
    {
        // Ridges sit in the middle of equal strips, clear of both ends: six over a length of 6
        // fall at 0.5, 1.5 and so on to 5.5. A count of zero skips the loop, so the division is
        // never reached.
        const float t = (static_cast<float>(i) + 0.5f) / static_cast<float>(ridges);
        if (horizontal)
        {
            const float x = actuator.getX() + t * w;
            g.drawLine({x, actuator.getY() + 0.5f, x, actuator.getBottom() - 0.5f}, 0.2f);
        }
        else
        {
            const float y = actuator.getY() + t * h;
            g.drawLine({actuator.getX() + 0.5f, y, actuator.getRight() - 0.5f, y}, 0.2f);
        }
    }

    if (highlight)
    {
        g.setColour(alpha(juce::Colours::white, 0x26));
        g.fillRoundedRectangle(actuator, 0.6f);
    }
}

void drawLeverSwitch(juce::Graphics& g, const PanelElement& e, int position, bool highlight)
{
    const auto entry = positionEntry(e, position);
    if (entry.isVoid())
        return;
    const float dx = jsonNumber(entry, "dx", 0.0f);
    const float d = jsonNumber(e.json["lever"], "d", 5.0f);
    const auto centre = e.centre;
    const juce::Point<float> tip(centre.x + dx, centre.y);

    g.setColour(juce::Colour(0xff8c8c88));
    // The stem starts 30% of the way to the tip and is drawn before the ball, which covers its
    // outer end. With dx 0 it has no length and the ball sits on the centre.
    g.drawLine({{centre.x + 0.3f * dx, centre.y}, tip}, 1.2f);

    const juce::Rectangle<float> ball(tip.x - d / 2, tip.y - d / 2, d, d);
    // Radial, centred on the top left corner of the ball's bounds, which puts the bright side
    // there and the dark one opposite.
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xfff2f2ee), ball.getTopLeft(), juce::Colour(0xff6a6a66),
                                           ball.getBottomRight(), true));
    g.fillEllipse(ball);
    g.setColour(alpha(juce::Colours::black, 0x66));
    g.drawEllipse(ball, 0.2f);
    if (highlight)
    {
        g.setColour(alpha(juce::Colours::white, 0x2e));
        g.fillEllipse(ball);
    }
}

void drawKey(juce::Graphics& g, const PanelElement& e, bool down, bool highlight)
{
    const auto shape = e.json["shape"].toString();
    const auto c = panelColour(e.json["colour"], juce::Colours::grey);
    if (shape == "round")
    {
        // Round keys leave here, so they get neither the drop shadow nor cap legends.
        drawRoundKey(g, e, c, down, highlight);
        return;
    }

    auto box = e.box;
    // Moving by 0.25 while losing 0.5 of width keeps the key centred sideways; moving by 0.6 while
    // losing 0.5 of height puts its lower edge 0.1 further down. The maxima keep a tiny key from
    // getting a negative size.
    if (down)
        box = {box.getX() + 0.25f, box.getY() + 0.6f, std::max(box.getWidth() - 0.5f, 0.0f),
               std::max(box.getHeight() - 0.5f, 0.0f)};

    g.setColour(alpha(juce::Colours::black, 0x73));
    // The shadow uses the moved box and must come before the key, which covers all but its lower
    // right rim.
    g.fillRoundedRectangle(box.translated(0.4f, 0.7f), 0.8f);

    if (shape == "wedge")
        drawWedge(g, e, c, box, down);
    else
        drawBevelledKey(g, e, c, box, down);

    // For a pressed key the difference is (0.25, 0.6). This has to follow the faces, which would
    // otherwise paint over the legends.
    drawCapLegends(g, e, box.getPosition() - e.box.getPosition());

    if (highlight)
    {
        g.setColour(alpha(juce::Colours::white, 0x1f));
        g.fillRoundedRectangle(box, 0.8f);
    }
}

void drawPowerButton(juce::Graphics& g, const PanelElement& e, bool on, bool highlight)
{
    auto c = panelColour(e.json["colour"], juce::Colours::darkgrey);
    // Brightened before the state is looked at, so hovering shows on the button both in and out.
    if (highlight)
        c = c.brighter(0.15f);
    const auto box = e.box;
    if (on)
    {
        g.setColour(c.darker(0.25f));
        g.fillRoundedRectangle({box.getX() + 0.3f, box.getY() + 0.3f, std::max(box.getWidth() - 0.6f, 0.0f),
                                std::max(box.getHeight() - 0.6f, 0.0f)},
                               0.6f);
        return;
    }
    g.setColour(alpha(juce::Colours::black, 0xb2));
    g.fillRoundedRectangle(box.translated(0.7f, 0.9f), 0.6f);
    g.setColour(c);
    g.fillRoundedRectangle(box, 0.6f);
}

void drawLed(juce::Graphics& g, const PanelElement& e, float level)
{
    const float d = jsonNumber(e.json, "d", 3.0f);
    const auto unlit = panelColour(e.json["colour"], juce::Colour(0xff3a1010));
    const auto lit = panelColour(e.json["colour_lit"], juce::Colours::red);
    // Comparing first matters: NaN fails the test and gives 0, and negative levels do too, while
    // 1.5 is held to 1.
    const float b = level > 0.0f ? std::min(level, 1.0f) : 0.0f; // NaN reads as unlit
    const auto centre = e.centre;

    if (b > 0.02f)
    {
        // The glow reaches 1.6 diameters from the centre: for a lamp of 3 that is 4.8, against a
        // body radius of 1.5. Its opacity starts at half the level and fades to nothing at the
        // rim.
        const float reach = 1.6f * d;
        g.setGradientFill(juce::ColourGradient(lit.withAlpha(0.5f * b), centre, lit.withAlpha(0.0f),
                                               centre.translated(reach, 0.0f), true));
        g.fillEllipse(centre.x - reach, centre.y - reach, 2 * reach, 2 * reach);
    }

    // Painted over the glow, so the body keeps a crisp edge; level 0 gives exactly the unlit
    // colour.
    g.setColour(unlit.interpolatedWith(lit, b));
    g.fillEllipse(centre.x - d / 2, centre.y - d / 2, d, d);

    // The spot is there even on a dark lamp, at opacity 0.25, and rises to 0.6 at full level. It
    // scales with the diameter and sits up and left of the centre.
    g.setColour(juce::Colours::white.withAlpha(0.25f + 0.35f * b));
    g.fillEllipse(centre.x - 0.22f * d, centre.y - 0.3f * d, 0.22f * d, 0.18f * d);
}

} // namespace vo808
