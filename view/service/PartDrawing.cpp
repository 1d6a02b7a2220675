/*
 * Draws single board parts as small shaded pictures in panel millimetres, working from the pad
 * positions and the value text. A drawing function first derives a frame or an axis from the pads,
 * builds the body around the origin or straight at the pads, and then paints in a fixed order:
 * leads, shadow, body, markings. The geometry and classification rules (frames, resistor bands,
 * capacitor class, IC body and caption) are separate functions that paint nothing, so they can be
 * used without a Graphics. No state is kept between calls, and the same part gives the same
 * picture.
 */
#include "view/service/PartDrawing.h"

#include "view/panel/PanelArtwork.h"
#include "view/service/PartValues.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vo808 {

using Pt = juce::Point<float>;

namespace {

constexpr float pi = juce::MathConstants<float>::pi;

// Every lead is drawn twice along one line: wide in the outer shade, then narrow in
// the inner one, which reads as a round wire.
const juce::Colour leadOuter{0xff8d9298};
const juce::Colour leadInner{0xffc9cdd2};

void drawLead(juce::Graphics& g, Pt a, Pt b, float outer, float inner)
{
    g.setColour(leadOuter);
    g.drawLine({a, b}, outer);
    g.setColour(leadInner);
    g.drawLine({a, b}, inner);
}

void strokeLead(juce::Graphics& g, const juce::Path& path, float outer, float inner)
{
    g.setColour(leadOuter);
    g.strokePath(path, juce::PathStrokeType(outer));
    g.setColour(leadInner);
    g.strokePath(path, juce::PathStrokeType(inner));
}

// The frame of a two-lead part: x along p -> q, centred on their midpoint.
juce::AffineTransform axisFrame(Pt p, Pt q)
{
    const Pt mid = (p + q) / 2.0f;
    // Rotation comes first, then the move, so shapes must be built around (0, 0) with the p end at
    // negative x.
    return juce::AffineTransform::rotation(std::atan2(q.y - p.y, q.x - p.x)).translated(mid);
}

juce::Path roundedRect(juce::Rectangle<float> r, float corner)
{
    juce::Path path;
    path.addRoundedRectangle(r, corner);
    return path;
}

juce::Path rect(juce::Rectangle<float> r)
{
    juce::Path path;
    path.addRectangle(r);
    return path;
}

juce::Path ellipse(Pt centre, float diameterX, float diameterY)
{
    juce::Path path;
    path.addEllipse(centre.x - diameterX / 2, centre.y - diameterY / 2, diameterX, diameterY);
    return path;
}

juce::Path disc(Pt centre, float diameter)
{
    return ellipse(centre, diameter, diameter);
}

// Takes the path by value, so the caller's shape stays as it was.
juce::Path transformed(juce::Path path, const juce::AffineTransform& t)
{
    path.applyTransform(t);
    return path;
}

// From the top-left to the bottom-right corner of the outline's bounds.
juce::ColourGradient boundsGradient(const juce::Path& outline, juce::Colour from, juce::Colour to)
{
    // The bounds are those of the already turned outline, so the light end stays at the board's
    // top left however the part is rotated.
    const auto b = outline.getBounds();
    return juce::ColourGradient(from, b.getTopLeft(), to, b.getBottomRight(), false);
}

juce::ColourGradient radial(juce::Colour inner, Pt centre, juce::Colour outer, Pt edge)
{
    return juce::ColourGradient(inner, centre, outer, edge, true);
}

void fill(juce::Graphics& g, const juce::Path& path, juce::Colour colour)
{
    g.setColour(colour);
    g.fillPath(path);
}

void fill(juce::Graphics& g, const juce::Path& path, const juce::ColourGradient& gradient)
{
    g.setGradientFill(gradient);
    g.fillPath(path);
}

// What the main board's ICs are, by number; the marking is the text's first word.
struct IcText
{
    int number;
    const char* text;
};

// A number without a row, such as 12 or 24, is captioned as a dual op-amp by icCaption. Keep the
// marking as the first word of a text, since the rest is cut off there.
constexpr IcText icCaptions[] = {
    {1, "HD14584BP hex Schmitt inverter: the INT clock (TP2), the tempo clock"},
    {2, "TC4013BP dual D flip-flop: the tempo clock (TP3), START/STOP"},
    {3, "TC4001BP quad NOR: the status gate"},
    {4, "uPD650C-085 CPU"},
    {5, "MC14051BCP multiplexer: the RAMs' address decoder"},
    {6, "TC4011BP quad NAND: the common trig's 1 ms monostable"},
    {7, "uPD444C 1K x 4 static RAM"},
    {8, "uPD444C 1K x 4 static RAM"},
    {9, "uPD444C 1K x 4 static RAM"},
    {10, "uPD444C 1K x 4 static RAM"},
    {11, "AN6912 quad comparator: the TRIGGER OUTs' one-shots"},
    {22, "BA662A OTA: the clap's VCA"},
    {23, "AN6912 quad comparator: the clap's sawtooth envelope"},
};

constexpr const char* voicingHexInverter = "HD14584BP hex Schmitt inverter: the six squares (TP6, TP7)";
constexpr const char* dualOpAmp = "uPC4558C dual op-amp";

} // namespace

// ---- Shared rules ---------------------------------------------------------------------

juce::Colour brighterChannels(juce::Colour c, float k)
{
    // Shrinks the distance to 255 instead of scaling the value, so a channel cannot overflow for k
    // >= 0. With k = 0.45, 100 becomes 255 - 155 / 1.45 = 148. Alpha is kept.
    const auto channel = [k](juce::uint8 v) {
        return static_cast<juce::uint8>(255.0f - (255.0f - static_cast<float>(v)) / (1.0f + k));
    };
    return juce::Colour(channel(c.getRed()), channel(c.getGreen()), channel(c.getBlue()), c.getAlpha());
}

juce::Colour darkerChannels(juce::Colour c, float k)
{
    // Divides the value itself, the counterpart of brighterChannels: with k = 0.45, 100 becomes
    // 68, the fraction being cut off.
    const auto channel = [k](juce::uint8 v) { return static_cast<juce::uint8>(static_cast<float>(v) / (1.0f + k)); };
    return juce::Colour(channel(c.getRed()), channel(c.getGreen()), channel(c.getBlue()), c.getAlpha());
}

// Shades across the line p -> q, from w on one side of its midpoint to w on the other, which makes
// a flat shape look like a cylinder. Only the midpoint and the direction count, so callers may
// pass any two points on the axis. Swapping p and q swaps the light and the dark side.
juce::ColourGradient shadedBody(juce::Colour c, Pt p, Pt q, float w)
{
    const Pt d = q - p;
    const float len = std::max(d.getDistanceFromOrigin(), 0.001f);
    const Pt mid = (p + q) / 2.0f;
    // Two pads on one spot give no direction: shade across x.
    const Pt n = d.isOrigin() ? Pt(0.0f, 1.0f) : Pt(-d.y, d.x) / len;
    juce::ColourGradient gradient(brighterChannels(c, 0.45f), mid - n * w, darkerChannels(c, 0.45f), mid + n * w,
                                  false);
    gradient.addColour(0.35, brighterChannels(c, 0.12f));
    gradient.addColour(0.7, c);
    return gradient;
}

// Fills the outline twice, translucent and shifted to the lower right; where the copies overlap
// the shadow is darker. The shifts grow with the height h: 2.5 gives (0.48, 0.92) and (0.95,
// 1.75). The outline must already be in board coordinates, or the shadow would turn with the part.
// Call it before the body is filled, which then covers the inner area.
void drawPartShadow(juce::Graphics& g, const juce::Path& outline, float h)
{
    g.setColour(juce::Colour(0x47000000));
    g.fillPath(outline, juce::AffineTransform::translation(0.16f * h + 0.08f, 0.32f * h + 0.12f));
    g.setColour(juce::Colour(0x29000000));
    g.fillPath(outline, juce::AffineTransform::translation(0.32f * h + 0.15f, 0.62f * h + 0.2f));
}

Pt padMean(const std::vector<Pt>& pads)
{
    Pt m;
    // Every pad weighs the same, so a crowded end pulls the mean towards it, unlike the centre of
    // principalAxisFrame.
    for (const Pt& p : pads)
        m += p;
    return pads.empty() ? m : m / static_cast<float>(pads.size());
}

float PadFrame::axial(Pt p) const
{
    // The distance from the centre along the frame's axis. Together with cross it undoes toBoard:
    // a point built at (x, y) in the frame has axial x and cross y on the board.
    return (p.x - centre.x) * std::cos(angle) + (p.y - centre.y) * std::sin(angle);
}

float PadFrame::cross(Pt p) const
{
    return -(p.x - centre.x) * std::sin(angle) + (p.y - centre.y) * std::cos(angle);
}

juce::AffineTransform PadFrame::toBoard() const
{
    // Turns about the origin before moving, as in axisFrame; the other order would swing the body
    // around the board's corner.
    return juce::AffineTransform::rotation(angle).translated(centre);
}

// Finds the direction in which the pads spread most, from their second moments, and the extents
// along it (ea) and across it (eb). The angle lies within a quarter turn of x. A single pad, or
// pads with equal spread in x and y and no slant, give angle 0.
PadFrame principalAxisFrame(const std::vector<Pt>& pads)
{
    PadFrame frame;
    if (pads.empty())
        return frame;
    double mx = 0.0, my = 0.0;
    for (const Pt& p : pads)
    {
        mx += p.x;
        my += p.y;
    }
    mx /= static_cast<double>(pads.size());
    my /= static_cast<double>(pads.size());
    double sxx = 0.0, syy = 0.0, sxy = 0.0;
    for (const Pt& p : pads)
    {
        const double dx = p.x - mx, dy = p.y - my;
        sxx += dx * dx;
        syy += dy * dy;
        sxy += dx * dy;
    }
    // For pads (0, 0) and (2, 2) the three sums are 2 each, so atan2(4, 0) is 90 degrees and half
    // of it gives the 45 degree axis. Here ea is 2.83 and eb is 0.
    const double theta = 0.5 * std::atan2(2.0 * sxy, sxx - syy);
    const double cs = std::cos(theta), sn = std::sin(theta);
    double minA = 1e30, maxA = -1e30, minB = 1e30, maxB = -1e30;
    for (const Pt& p : pads)
    {
        const double dx = p.x - mx, dy = p.y - my;
        const double a = dx * cs + dy * sn;
        const double b = -dx * sn + dy * cs;
        minA = std::min(minA, a);
        maxA = std::max(maxA, a);
        minB = std::min(minB, b);
        maxB = std::max(maxB, b);
    }
    // The centre is the middle of the extents, not the mean, so a body of length ea covers
    // unevenly spaced pads. Pads at x = 0, 1 and 5 have mean 2 and extents -2 to 3, so the centre
    // moves by 0.5 to 2.5.
    const double ca = (minA + maxA) / 2.0, cb = (minB + maxB) / 2.0;
    frame.angle = static_cast<float>(theta);
    frame.ea = static_cast<float>(maxA - minA);
    frame.eb = static_cast<float>(maxB - minB);
    frame.centre = {static_cast<float>(mx + ca * cs - cb * sn), static_cast<float>(my + ca * sn + cb * cs)};
    return frame;
}

// ---- Resistors and diodes -------------------------------------------------------------

std::uint32_t fnv1a(const juce::String& text)
{
    // The 32-bit FNV-1a scheme, applied to whole characters rather than bytes. The product is
    // meant to wrap, hence the unsigned type. Changing anything here changes the stripes of the
    // resistors that have no usable value.
    std::uint32_t hash = 2166136261u;
    for (auto t = text.getCharPointer(); !t.isEmpty();)
    {
        hash ^= static_cast<std::uint32_t>(t.getAndAdvance());
        hash *= 16777619u;
    }
    return hash;
}

double fallbackResistance(const juce::String& ref)
{
    // The remainder by 12 picks the two digits and the quotient picks the power of ten, 1 to 5, so
    // the results run from 100 ohms to 8.2 megohms. A hash of 27 gives digits 18 and exponent 2 +
    // 1 = 3, thus 18 k.
    static constexpr double e12[] = {10, 12, 15, 18, 22, 27, 33, 39, 47, 56, 68, 82};
    const std::uint32_t h = fnv1a(ref);
    return e12[h % 12u] * std::pow(10.0, static_cast<double>((h / 12u) % 5u + 1u));
}

double resistorOhms(const juce::String& ref, const juce::String& valueText)
{
    // Any value below 1 ohm is replaced, so the logarithm in resistorBands gets a positive number.
    // The reference seeds the replacement, which keeps a part's stripes the same from run to run.
    const double v = parsePartValue(valueText);
    return v < 1.0 ? fallbackResistance(ref) : v;
}

// Needs ohms above zero. The value is scaled to two digits and rounded: 4700 has e = 3, so n = 47
// and the multiplier is 2, which gives the bands 4, 7, 2.
ResistorBands resistorBands(double ohms)
{
    const int e = static_cast<int>(std::floor(std::log10(ohms)));
    const long n = std::lround(ohms / std::pow(10.0, e - 1));
    long t = n;
    int multiplier = e - 1;
    // Rounding can carry into a third digit: 996 scales to 99.6 and rounds to 100. Dropping a
    // digit and raising the multiplier gives 1, 0, 2, that is 1000 ohms.
    if (n >= 100)
    {
        t = n / 10;
        multiplier = e;
    }
    return {static_cast<int>((t / 10) % 10), static_cast<int>(t % 10), std::clamp(multiplier, 0, 9)};
}

const juce::Colour toleranceGold{0xffc9a24a};

// The index is the digit of the usual resistor colour code, black for 0 to white for 9, so the
// order of the table must not change. Digits outside 0 to 9 take the nearest end.
juce::Colour bandColour(int digit)
{
    static const juce::Colour shades[] = {juce::Colour(0xff1b1b1b), juce::Colour(0xff7a4a22), juce::Colour(0xffd8352a),
                                          juce::Colour(0xffee8a22), juce::Colour(0xfff0d23a), juce::Colour(0xff3e9a42),
                                          juce::Colour(0xff3159c4), juce::Colour(0xff8a4fc0), juce::Colour(0xff8f8f8f),
                                          juce::Colour(0xfff4f4f4)};
    return shades[std::clamp(digit, 0, 9)];
}

// At the limit of 6.2 mm the lying body is 4.8 mm long, with 0.7 mm of lead showing at either end.
// Closer pads get the standing form.
bool resistorLiesFlat(Pt p, Pt q)
{
    return p.getDistanceFrom(q) >= 6.2f;
}

// The lying body is always 3.6 mm long, so at the limit 0.8 mm of lead remains at either end.
bool diodeLiesFlat(Pt p, Pt q)
{
    return p.getDistanceFrom(q) >= 5.2f;
}

// Uses the first two pads and draws nothing for fewer.
void drawResistor(juce::Graphics& g, const PcbPart& part, const juce::String& valueText)
{
    if (part.pads.size() < 2)
        return;
    const Pt p = part.pads[0], q = part.pads[1];
    const ResistorBands bands = resistorBands(resistorOhms(part.ref, valueText));

    if (resistorLiesFlat(p, q))
    {
        const float s = p.getDistanceFrom(q);
        // The body grows with the spacing until 7.7 mm, where it reaches 6.3 mm; beyond that the
        // leads get longer instead. The spacing is at least 6.2 mm in this branch, so dividing by
        // s needs no guard.
        const float length = std::min(s - 1.4f, 6.3f);
        const Pt u = (q - p) / s;
        const Pt c = (p + q) / 2.0f;
        const Pt a = c - u * (length / 2), b = c + u * (length / 2);
        drawLead(g, p, a, 0.72f, 0.5f);
        drawLead(g, b, q, 0.72f, 0.5f);

        const auto frame = axisFrame(p, q);
        // Built around the origin and turned afterwards. The end caps are 0.12 mm wider on either
        // side than the tube between them.
        juce::Path body;
        body.addRoundedRectangle(-length / 2, -1.2f, length, 2.4f, 1.2f);
        body.addEllipse(-length / 2, -1.32f, 1.9f, 2.64f);
        body.addEllipse(length / 2 - 1.9f, -1.32f, 1.9f, 2.64f);
        body.applyTransform(frame);
        drawPartShadow(g, body, 1.2f);
        fill(g, body, shadedBody(juce::Colour(0xffe9d5ae), a, b, 1.3f));

        // Left edges as fractions of the body length, counted from its middle, so the stripes
        // spread with the body. The first digit lies nearest to p, and the wider gap before the
        // gold stripe shows which end to read from.
        const std::pair<float, juce::Colour> stripes[] = {{-0.34f, bandColour(bands.first)},
                                                          {-0.21f, bandColour(bands.second)},
                                                          {-0.08f, bandColour(bands.multiplier)},
                                                          {0.26f, toleranceGold}};
        for (const auto& [k, colour] : stripes)
            fill(g, transformed(rect({k * length, -1.15f, 0.5f, 2.3f}), frame), shadedBody(colour, a, b, 1.2f));
        return;
    }

    // Standing on p, the second lead bent over to q.
    const Pt k = p + (q - p) * 0.15f;
    // The control point stands off sideways by a quarter of the distance from k to q, so the bend
    // scales with the spacing. With pads 5 mm apart that is 1.06 mm, and the curve itself bows out
    // by half of it.
    const Pt control = (k + q) / 2.0f + Pt(-(q.y - k.y), q.x - k.x) * 0.25f;
    juce::Path lead;
    lead.startNewSubPath(k);
    lead.quadraticTo(control, q);
    strokeLead(g, lead, 0.72f, 0.5f);

    // Drawn after the lead to hide its start: k is at most 0.93 mm from p in this branch, inside
    // the disc's 1.25 mm radius.
    const juce::Path body = disc(p, 2.5f);
    drawPartShadow(g, body, 2.5f);
    fill(g, body,
         radial(juce::Colour(0xffeedec0), p + Pt(-0.625f, -0.75f), juce::Colour(0xffac9d80), p + Pt(1.25f, 1.25f)));
    // From above there is room for one ring, so it takes the first digit. The cast selects the 0
    // to 255 form of withAlpha rather than the 0 to 1 float form.
    g.setColour(bandColour(bands.first).withAlpha(static_cast<juce::uint8>(0xe6)));
    g.drawEllipse(p.x - 0.9f, p.y - 0.9f, 1.8f, 1.8f, 0.28f);
}

// The order of the pads matters: the dark band of the lying form is at the p end, and the standing
// form puts its body on q.
void drawDiode(juce::Graphics& g, Pt p, Pt q)
{
    if (diodeLiesFlat(p, q))
    {
        const float s = p.getDistanceFrom(q);
        const Pt u = (q - p) / s;
        const Pt c = (p + q) / 2.0f;
        const Pt a = c - u * 1.8f, b = c + u * 1.8f;
        drawLead(g, p, a, 0.64f, 0.42f);
        drawLead(g, b, q, 0.64f, 0.42f);

        const auto frame = axisFrame(p, q);
        const juce::Path body = transformed(roundedRect({-1.8f, -0.85f, 3.6f, 1.7f}, 0.68f), frame);
        drawPartShadow(g, body, 0.9f);
        // One millimetre either way along u is enough here, since shadedBody takes just the
        // midpoint and the direction from these points.
        fill(g, body, shadedBody(juce::Colour(0xffcf4b2a), c - u, c + u, 0.85f));
        fill(g, transformed(rect({-1.45f, -0.85f, 0.55f, 1.7f}), frame), juce::Colour(0xff18181a));
        fill(g, transformed(roundedRect({-0.9f, -0.5525f, 1.9f, 0.35f}, 0.15f), frame), juce::Colour(0x73ffffff));
        return;
    }

    // Standing on q, the lead from its top over to p.
    drawLead(g, q + (p - q) * 0.2f, p, 0.64f, 0.42f);
    const juce::Path body = disc(q, 1.9f);
    drawPartShadow(g, body, 2.0f);
    fill(g, body,
         radial(juce::Colour(0xffe18e79), q - Pt(0.475f, 0.475f), juce::Colour(0xff93351e), q + Pt(0.95f, 0.95f)));
    g.setColour(juce::Colour(0xff151515));
    g.drawEllipse(q.x - 0.7125f, q.y - 0.7125f, 1.425f, 1.425f, 0.25f);
}

// ---- Capacitors -----------------------------------------------------------------------

CapacitorAxis capacitorAxis(const std::vector<Pt>& pads)
{
    CapacitorAxis axis;
    if (pads.empty())
        return axis;
    axis.p = pads[0];
    // A capacitor with a single pad gets an assumed second one 2.5 mm to the right, so that the
    // drawing still has a direction.
    axis.q = pads.size() >= 2 ? pads[1] : pads[0] + Pt(2.5f, 0.0f);
    // The floor of 2 mm keeps s usable as a divisor when both pads share a spot. For closer pads,
    // s is therefore larger than the real distance.
    axis.s = std::max(axis.p.getDistanceFrom(axis.q), 2.0f);
    return axis;
}

bool reachesValue(double value, double threshold)
{
    // Floating-point conversion can leave a parsed value a hair under the limit it stands for; the
    // relative margin of one part in 10^9 still counts 0.9999999999e-6 as 1 uF.
    return value >= threshold * (1.0 - 1e-9);
}

// Sorts by value: 1 uF and up is electrolytic, a positive value below 1 nF is ceramic, the rest is
// film. So 10 uF, 470 pF and 47 nF give the three classes in that order. A negative value counts
// as electrolytic only with an empty text and pads closer than 3.6 mm; otherwise it falls through
// to film, as zero does.
CapacitorClass capacitorClass(double farads, float s, const juce::String& valueText)
{
    if (reachesValue(farads, 1e-6) || (farads < 0.0 && s < 3.6f && valueText.isEmpty()))
        return CapacitorClass::Electrolytic;
    if (farads > 0.0 && !reachesValue(farads, 1e-9))
        return CapacitorClass::Ceramic;
    return CapacitorClass::Film;
}

float canRadius(double farads)
{
    // The limits must be tested from the largest down, because a large value passes the smaller
    // ones too. 220 uF gives 4 mm and 47 uF gives 3.15 mm; smaller and negative values end at 2.5
    // mm.
    if (reachesValue(farads, 1e-3))
        return 6.25f;
    if (reachesValue(farads, 4.7e-4))
        return 5.0f;
    if (reachesValue(farads, 1e-4))
        return 4.0f;
    if (reachesValue(farads, 3.3e-5))
        return 3.15f;
    return 2.5f;
}

void drawCapacitor(juce::Graphics& g, const std::vector<Pt>& pads, const juce::String& valueText)
{
    if (pads.empty())
        return;
    const CapacitorAxis axis = capacitorAxis(pads);
    // A unit vector for pads at least 2 mm apart, shorter for closer ones and zero when they
    // coincide. It is used for directions, not for lengths.
    const Pt u = (axis.q - axis.p) / axis.s;
    const Pt c = (axis.p + axis.q) / 2.0f;
    const double farads = parsePartValue(valueText);

    switch (capacitorClass(farads, axis.s, valueText))
    {
        case CapacitorClass::Electrolytic:
        {
            const float r = canRadius(farads);
            const juce::Path can = disc(c, 2 * r);
            drawPartShadow(g, can, 3.0f);
            fill(g, can,
                 juce::ColourGradient(juce::Colour(0xff67686c), c - Pt(r, r), juce::Colour(0xff15171a), c + Pt(r, r),
                                      false));

            // The sleeve's stripe on the side of the second pad. Arc angles run
            // clockwise from 12 o'clock.
            const float towardsQ = std::atan2(u.y, u.x) + pi / 2;
            juce::Path stripe;
            stripe.addCentredArc(c.x, c.y, 0.93f * r, 0.93f * r, 0.0f, towardsQ - 0.55f, towardsQ + 0.55f, true);
            g.setColour(juce::Colour(0xd9b9c0c9));
            g.strokePath(stripe, juce::PathStrokeType(0.12f * r));

            fill(g, disc(c, 1.6f * r),
                 radial(juce::Colour(0xffe3e6ea), c - Pt(0.48f * r, 0.48f * r), juce::Colour(0xff8f959d),
                        c + Pt(0.8f * r, 0.8f * r)));

            // The lines go on after the bright top, which would cover them. They keep the same
            // direction on every can, whereas the stripe follows the pads.
            const float vent = std::max(0.064f * r, 0.12f);
            g.setColour(juce::Colour(0xff6f757d));
            g.drawLine({c.x, c.y - 0.4f * r, c.x, c.y + 0.4f * r}, vent);
            g.drawLine({c, c + Pt(0.34f * r, -0.24f * r)}, vent);
            g.drawLine({c, c + Pt(0.34f * r, 0.24f * r)}, vent);
            return;
        }
        case CapacitorClass::Ceramic:
        {
            // The size is fixed; the spacing of the pads affects only position and angle.
            const juce::Path body =
                transformed(roundedRect({-2.0f, -1.0f, 4.0f, 2.0f}, 0.9f), axisFrame(axis.p, axis.q));
            drawPartShadow(g, body, 1.2f);
            fill(g, body, shadedBody(juce::Colour(0xffc98a3e), c - u, c + u, 1.0f));
            return;
        }
        case CapacitorClass::Film:
        {
            // The body overhangs the pads by 0.8 mm at either end within the limits: 5 mm spacing
            // gives 6.6 mm, while 2 mm is raised to 4.5 mm and 7 mm is held at 7.4 mm.
            const float length = std::clamp(axis.s + 1.6f, 4.5f, 7.4f);
            const auto frame = axisFrame(axis.p, axis.q);
            const juce::Path body = transformed(roundedRect({-length / 2, -1.6f, length, 3.2f}, 1.52f), frame);
            drawPartShadow(g, body, 1.6f);
            fill(g, body, shadedBody(juce::Colour(0xff2b8152), c - u, c + u, 1.6f));
            fill(g, transformed(roundedRect({1.1f - length / 2, -1.12f, length - 2.8f, 0.5f}, 0.25f), frame),
                 juce::Colour(0x52ffffff));
            return;
        }
    }
}

// ---- Transistors ----------------------------------------------------------------------

void drawTransistor(juce::Graphics& g, const std::vector<Pt>& pads)
{
    if (pads.empty())
        return;
    const Pt c = padMean(pads);
    // The angle runs from the first pad to the last, so reversing their order turns the body by
    // half a turn. A single pad leaves it unturned.
    const float angle =
        pads.size() >= 2 ? std::atan2(pads.back().y - pads.front().y, pads.back().x - pads.front().x) : 0.0f;
    const auto frame = juce::AffineTransform::rotation(angle).translated(c);

    // A flat face along the pin row and a half-elliptical back 3.1 deep.
    juce::Path body;
    body.startNewSubPath(-2.35f, 0.55f);
    body.lineTo(2.35f, 0.55f);
    // Approximates the curve by 63 points, 0.05 radians apart. The steps do not land on the end
    // angle, so the line after the loop adds the exact left corner before the path is closed.
    for (int i = 0;; ++i)
    {
        const float t = pi / 2 + 0.05f * static_cast<float>(i);
        if (t >= 3 * pi / 2)
            break;
        body.lineTo(2.35f * std::sin(t), 0.55f - 3.1f * std::cos(t));
    }
    body.lineTo(-2.35f, 0.55f);
    body.closeSubPath();
    body.applyTransform(frame);

    drawPartShadow(g, body, 2.2f);
    fill(g, body,
         juce::ColourGradient(juce::Colour(0xff4a4c52), c - Pt(2.35f, 2.35f), juce::Colour(0xff141518),
                              c + Pt(2.35f, 2.35f), false));
    fill(g, transformed(rect({-2.162f, 0.1f, 4.324f, 0.45f}), frame), juce::Colour(0xff5d6067));
}

// ---- ICs ------------------------------------------------------------------------------

PadFrame icFrame(const std::vector<Pt>& pads)
{
    // Starts from the axis of greatest spread, which is the wrong one for a short, wide package.
    // Eight pins at 2.54 mm pitch in rows 7.62 mm apart spread more across the rows than along
    // them, so the frame has to be turned.
    PadFrame frame = principalAxisFrame(pads);
    if (pads.size() < 4 || frame.ea < 3.0f)
        return frame;
    // Two rows standing across the axis: every pad at one end of it, at least two at
    // each end.
    constexpr float tolerance = 0.3f;
    // With ea at least 3 mm the two end zones cannot overlap, so no pad is counted twice and the
    // sum below shows whether every pad lies at an end. A 14-pin package lying along its axis has
    // just two pads in either zone, fails that test and keeps its frame.
    int ahead = 0, behind = 0;
    for (const Pt& p : pads)
    {
        const float a = frame.axial(p);
        ahead += a > frame.ea / 2 - tolerance ? 1 : 0;
        behind += a < tolerance - frame.ea / 2 ? 1 : 0;
    }
    if (ahead >= 2 && behind >= 2 && ahead + behind == static_cast<int>(pads.size()))
    {
        // Turns towards zero, or up from it, so the angle stays within a quarter turn and the
        // marking is not upside down. The extents swap with the axes; the centre stays.
        frame.angle += frame.angle > 0.0f ? -pi / 2 : pi / 2;
        std::swap(frame.ea, frame.eb);
    }
    return frame;
}

IcBody icBody(const PcbPart& part)
{
    IcBody body;
    body.frame = icFrame(part.pads);
    const float ea = body.frame.ea, eb = body.frame.eb;
    body.length = ea + 2.4f;
    // Pads spreading less than 3 mm across the axis count as a single row, which drawIc draws
    // without leads or notch.
    body.twoRows = eb >= 3.0f;
    // The body is narrower than the rows so that the leads show: 7.62 mm gives 6.22 and 15.24 mm
    // gives 13.44. The floors are 3 mm for one row and 5 mm for two.
    body.width = eb < 3.0f ? 3.0f : eb <= 14.0f ? std::max(eb - 1.4f, 5.0f) : eb - 1.8f;
    const bool pinOneAhead = part.pin1 && !part.pads.empty() && body.frame.axial(part.pads.front()) >= 0.0f;
    // The notch goes to the end where pin 1 lies. When pin 1 is unknown or at the negative end, it
    // goes to the negative end.
    body.notchX = pinOneAhead ? body.length / 2 : -body.length / 2;
    return body;
}

juce::String icCaption(const PcbPart& part, const PcbBoard& board)
{
    juce::String text;
    // Three catalogue values decide the type before the number does; other values leave the text
    // empty for the lookup below.
    if (!part.catalogue.empty())
    {
        if (part.catalogueValue == "OTA")
            text = "BA662A";
        else if (part.catalogueValue == "comparator")
            text = "AN6912";
        else if (part.catalogueValue == "op-amp")
            text = "uPC4558C";
    }
    if (text.isEmpty())
    {
        const juce::String digits = part.ref.retainCharacters("0123456789");
        const int n = digits.isEmpty() ? 0 : digits.getIntValue();
        // The board is looked at before the number, because IC1 on the voicing board and IC1 on
        // another board have separate entries.
        if (board.id == "voicing")
            text = n == 1 ? voicingHexInverter : dualOpAmp;
        else
        {
            text = dualOpAmp;
            for (const IcText& row : icCaptions)
                if (row.number == n)
                    text = row.text;
        }
    }
    // A text without a blank, such as BA662A, passes unchanged; a longer caption is cut down to
    // its marking.
    return text.upToFirstOccurrenceOf(" ", false, false);
}

juce::String icMarking(const juce::String& caption)
{
    if (caption.startsWith("uP"))
        return juce::String::charToString(static_cast<juce::juce_wchar>(0x00b5)) + caption.substring(1);
    return caption;
}

void drawIc(juce::Graphics& g, const PcbPart& part, const juce::String& caption)
{
    const IcBody body = icBody(part);
    const PadFrame& frame = body.frame;
    const float length = body.length, width = body.width;
    const float cs = std::cos(frame.angle), sn = std::sin(frame.angle);

    // The leads run square from the edge of the body to the pads, at the same axial position. They
    // come before the outline, whose fill covers their inner ends.
    if (body.twoRows)
        for (const Pt& pad : part.pads)
        {
            const float a = frame.axial(pad);
            const float e = frame.cross(pad) > 0.0f ? width / 2 : -width / 2;
            drawLead(g, frame.centre + Pt(cs, sn) * a + Pt(-sn, cs) * e, pad, 0.67f, 0.45f);
        }

    const juce::Path outline = transformed(
        roundedRect({-length / 2, -width / 2, length, width}, body.twoRows ? 0.35f : 0.25f), frame.toBoard());
    // A single-row package gets the deeper shadow of a part standing upright.
    drawPartShadow(g, outline, body.twoRows ? 1.8f : 3.0f);
    fill(g, outline, boundsGradient(outline, juce::Colour(0xff35373c), juce::Colour(0xff17181b)));
    g.setColour(juce::Colour(0x22ffffff));
    g.strokePath(outline, juce::PathStrokeType(0.18f));

    if (body.twoRows)
        fill(g, disc(frame.centre + Pt(cs, sn) * body.notchX, 1.6f), juce::Colour(0xff0d0e10));

    if (caption.isEmpty())
        return;
    const juce::String marking = icMarking(caption);
    juce::Font font = boardFont(false, std::min(0.42f * width, 1.9f));
    const float textWidth = font.getStringWidthFloat(marking);
    // Squeezes a long marking sideways to leave 1 mm at either end and keeps its height. The
    // length is at least 2.4 mm, so the scale stays positive.
    if (textWidth > length - 2.0f)
        font = font.withHorizontalScale((length - 2.0f) / textWidth);
    // Restores the transform on return, so the turned frame does not leak into whatever is drawn
    // next.
    juce::Graphics::ScopedSaveState state(g);
    g.addTransform(frame.toBoard());
    g.setColour(juce::Colour(0xffb9bcc1));
    drawTextInBox(g, marking, {-length / 2, -1.3f, length, 2.6f}, font, juce::Justification::centred);
}

// ---- Text -----------------------------------------------------------------------------

juce::Font boardFont(bool bold, float height)
{
    // The cap ratio is applied here; callers pass the plain height and must not scale it again.
    return legendFont(bold ? "bold" : "regular", height * legendCapRatio);
}

void drawTextInBox(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, const juce::Font& font,
                   juce::Justification justification)
{
    if (text.isEmpty())
        return;
    // The line is laid out at the origin and then moved into the box. It is neither shortened nor
    // shrunk, so an overlong text spills over, which is why drawIc fits its font first.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, text, 0.0f, 0.0f);
    glyphs.justifyGlyphs(0, glyphs.getNumGlyphs(), box.getX(), box.getY(), box.getWidth(), box.getHeight(),
                         justification);
    glyphs.draw(g);
}

// ---- Connectors, pots, switches, links, test points, IFTs -----------------------------

void drawConnector(juce::Graphics& g, const PcbPart& part)
{
    const PadFrame frame = principalAxisFrame(part.pads);
    // Five pads in a row at 2.5 mm pitch give ea = 10 and eb = 0, thus a housing of 12.5 by 5 mm;
    // the minimum width serves such single rows.
    const float length = frame.ea + 2.5f, width = std::max(frame.eb + 4.0f, 5.0f);
    const juce::Path outline =
        transformed(roundedRect({-length / 2, -width / 2, length, width}, 0.4f), frame.toBoard());
    drawPartShadow(g, outline, 2.5f);
    fill(g, outline, boundsGradient(outline, juce::Colour(0xfff2ede0), juce::Colour(0xffb7ad97)));
    g.setColour(juce::Colour(0xff8d8473));
    for (const Pt& pad : part.pads)
        g.fillPath(disc(pad, 0.9f));
}

void drawPot(juce::Graphics& g, const std::vector<Pt>& pads)
{
    if (pads.empty())
        return;
    const Pt m = padMean(pads);
    for (const Pt& p : pads)
        drawLead(g, {p.x, p.y - 2.2f}, p, 0.77f, 0.55f);
    // The body is not turned: it always lies on the rear side of the pads, from 17.9 to 2.9 mm
    // behind their mean. Pads at y = 50 put it between 32.1 and 47.1.
    const juce::Path body = roundedRect({m.x - 4.9f, m.y - 17.9f, 9.8f, 15.0f}, 0.8f);
    drawPartShadow(g, body, 3.0f);
    fill(g, body,
         juce::ColourGradient(juce::Colour(0xff3c3e43), {m.x - 4.9f, m.y - 17.9f}, juce::Colour(0xff1d1e21),
                              {m.x + 4.9f, m.y - 2.9f}, false));
}

void drawSwitch(juce::Graphics& g, const PcbPart& part)
{
    const PadFrame frame = principalAxisFrame(part.pads);
    const std::size_t n = part.pads.size();
    const float ea = frame.ea, eb = frame.eb;
    juce::Path outline;
    // Many pads with nearly equal extents suggest a ring, so the outline is a circle reaching 1.6
    // mm past the larger half extent. The strict comparison also rejects pads that all share one
    // spot.
    if (n >= 12 && std::abs(ea - eb) < 0.3f * ea)
        outline = disc(frame.centre, 2 * (std::max(ea, eb) / 2 + 1.6f)); // a rotary switch
    else if (n <= 4)
    {
        // Small switches stay square to the board, whatever angle the frame has, and measure at
        // least 7 mm either way. The remaining switches below follow the frame with a margin of
        // 1.2 mm.
        const float w = std::max(ea + 3.0f, 7.0f), h = std::max(eb + 3.0f, 7.0f);
        outline = roundedRect({frame.centre.x - w / 2, frame.centre.y - h / 2, w, h}, 0.8f);
    }
    else
        outline =
            transformed(roundedRect({-(ea + 2.4f) / 2, -(eb + 2.4f) / 2, ea + 2.4f, eb + 2.4f}, 0.6f), frame.toBoard());
    drawPartShadow(g, outline, 2.0f);
    fill(g, outline, boundsGradient(outline, juce::Colour(0xff34363b), juce::Colour(0xff1a1b1e)));
    g.setColour(juce::Colour(0x18ffffff));
    g.strokePath(outline, juce::PathStrokeType(0.2f));
}

void drawWireLink(juce::Graphics& g, const PcbPart& part)
{
    const juce::Colour wire{0xffb8bcc0};
    if (part.pads.empty())
        return;
    const Pt p = part.pads[0];
    if (part.pads.size() == 1)
    {
        fill(g, disc(p, 1.4f), wire);
        return;
    }
    const Pt q = part.pads[1];
    const float length = p.getDistanceFrom(q);
    // Lets the dark underlay begin 0.1 mm before p. Pads on one spot have no direction, and the
    // check avoids dividing by zero.
    const Pt start = length > 0.0f ? p - (q - p) / length * 0.1f : p;
    g.setColour(juce::Colour(0x40000000));
    g.drawLine({start, q}, 0.95f);
    g.setColour(wire);
    g.drawLine({p, q}, 0.6f);
    g.setColour(juce::Colour(0x59ffffff));
    // The highlight is shifted to the upper left, the side from which the parts are lit, and must
    // be drawn last.
    g.drawLine({p - Pt(0.1f, 0.1f), q - Pt(0.1f, 0.1f)}, 0.2f);
}

void drawTestPoint(juce::Graphics& g, float x, float y)
{
    const juce::Path ring = disc({x, y}, 1.8f);
    // The shadow is cast by the full disc, so the hole of the ring is darkened as well.
    drawPartShadow(g, ring, 2.0f);
    g.setColour(juce::Colour(0xffd9dde2));
    g.strokePath(ring, juce::PathStrokeType(0.45f));
}

void drawIft(juce::Graphics& g, const std::vector<Pt>& pads)
{
    if (pads.empty())
        return;
    const Pt m = padMean(pads);
    // The can is a fixed 10 mm square in line with the board; the pads determine nothing but its
    // centre.
    const juce::Path can = roundedRect({m.x - 5.0f, m.y - 5.0f, 10.0f, 10.0f}, 0.8f);
    drawPartShadow(g, can, 4.0f);
    fill(g, can,
         juce::ColourGradient(juce::Colour(0xffd5d9de), m - Pt(5.0f, 5.0f), juce::Colour(0xff8c9198),
                              m + Pt(5.0f, 5.0f), false));
    // The dark disc comes first and stays visible as a 0.5 mm ring around the yellow core, on
    // which the slot is drawn last.
    fill(g, disc(m, 4.8f), juce::Colour(0xff2a2b2e));
    fill(g, disc(m, 3.8f), juce::Colour(0xffe8c42a));
    g.setColour(juce::Colour(0xff6d5a10));
    g.drawLine({m.x - 1.3f, m.y, m.x + 1.3f, m.y}, 0.35f);
}

} // namespace vo808
