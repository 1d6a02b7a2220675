// The rear panel's drawing rules, one table of small rear panel documents written
// here: each is drawn at 10 pixels per millimetre and its pixels are probed in rear
// millimetres.

#include "tests/support/JuceTestEnvironment.h"
#include "view/panel/PanelModel.h"
#include "view/service/RearPanel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>

namespace vo808 {
namespace {

constexpr float pixelsPerMm = 10.0f;

// The band of rear y the pictures cover: the face, where everything probed lies.
constexpr float bandTop = 50.0f;
constexpr float bandHeight = 60.0f;

// A rear panel drawn at 10 pixels per millimetre: the frame's full width over the
// band of the face.
struct Picture
{
    juce::Image image;

    juce::Point<int> pixel(float x, float y) const
    {
        return {static_cast<int>(std::floor(x * pixelsPerMm)),
                static_cast<int>(std::floor((y - bandTop) * pixelsPerMm))};
    }

    // The colour of the pixel that holds the point (x, y) in millimetres.
    juce::Colour at(float x, float y) const
    {
        const auto p = pixel(x, y);
        return image.getPixelAt(p.x, p.y);
    }

    // Printed ink (the legends' and rules' light grey, against the dark face) in the
    // rectangle, as the left and right edges in millimetres of the inked pixels.
    std::optional<juce::Range<float>> ink(juce::Rectangle<float> area) const
    {
        const auto from = pixel(area.getX(), area.getY());
        const auto to = pixel(area.getRight(), area.getBottom());
        const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
        int left = std::numeric_limits<int>::max(), right = -1;
        for (int y = std::max(0, from.y); y < std::min(to.y, image.getHeight()); ++y)
            for (int x = std::max(0, from.x); x < std::min(to.x, image.getWidth()); ++x)
                if (pixels.getPixelColour(x, y).getRed() >= 0x66)
                {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        if (right < 0)
            return std::nullopt;
        return juce::Range<float>(static_cast<float>(left) / pixelsPerMm, static_cast<float>(right + 1) / pixelsPerMm);
    }
};

juce::var parse(const juce::String& json)
{
    juce::var parsed;
    EXPECT_TRUE(juce::JSON::parse(json, parsed).wasOk()) << json;
    return parsed;
}

Picture draw(const juce::String& rearJson)
{
    Picture picture{juce::Image(juce::Image::RGB, static_cast<int>(508 * pixelsPerMm),
                                static_cast<int>(bandHeight * pixelsPerMm), true)};
    juce::Graphics g(picture.image);
    g.addTransform(juce::AffineTransform::translation(0.0f, -bandTop).scaled(pixelsPerMm));
    drawRear(g, parse(rearJson));
    return picture;
}

bool samePixels(const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    const juce::Image::BitmapData da(a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db(b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp(da.getLinePointer(y), db.getLinePointer(y), static_cast<size_t>(a.getWidth() * da.pixelStride))
            != 0)
            return false;
    return true;
}

::testing::AssertionResult near(juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    const int d =
        std::max({std::abs(actual.getRed() - expected.getRed()), std::abs(actual.getGreen() - expected.getGreen()),
                  std::abs(actual.getBlue() - expected.getBlue())});
    if (d <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "0x" << actual.toDisplayString(true) << " instead of 0x"
                                         << expected.toDisplayString(true);
}

// The face, lip and legend rows of the embedded panel; rows of the table add to it.
const juce::String face = R"("face_x": 28.8, "face_h": 63.0, "lip_h": 11.0, "above_y": 24.9, "below_y": 47.9)";

juce::String rear(const juce::String& layoutExtra, const juce::String& rest = {})
{
    return "{\"layout\": {" + face + layoutExtra + "}" + rest + "}";
}

juce::String jack(float x, const juce::String& extra)
{
    return "{\"id\": \"jack\", \"x\": " + juce::String(x) + ", \"y\": 36.2, \"w\": 16, \"h\": 16" + extra + "}";
}

const juce::Colour hole{0xff090909};
const juce::Colour cheek{0xff1f1f1d};
const juce::Colour cheekEdge{0xff3f3f3d};

// The bands where a jack at rear x 208 has its legends (cap height 2.7 centred on
// above_y + 56 and below_y + 56).
const juce::Rectangle<float> aboveBand{196.0f, 79.0f, 24.0f, 4.0f};
const juce::Rectangle<float> belowBand{196.0f, 102.0f, 24.0f, 4.0f};
const juce::Rectangle<float> belowBandWide{150.0f, 102.0f, 116.0f, 4.0f};

// The face's gradient runs down only: at y 80 it is 0xff2a2a28 across the face.
void faceSpansTheFrame(const Picture& p)
{
    EXPECT_TRUE(near(p.at(0.05f, 100.0f), cheekEdge));   // the left cheek's inner edge at 0
    EXPECT_TRUE(near(p.at(507.95f, 100.0f), cheekEdge)); // the right one at 508
    // What is left of the cheeks, the triangles from (10, 54.8) and (498, 54.8) down to
    // the frame's corners, lies over the face's corners; beside them the face shows.
    EXPECT_TRUE(near(p.at(254.0f, 80.0f), juce::Colour(0xff2a2a28), 3));
    EXPECT_TRUE(near(p.at(7.0f, 80.0f), p.at(254.0f, 80.0f), 0));
    EXPECT_TRUE(near(p.at(501.0f, 80.0f), p.at(254.0f, 80.0f), 0));
    EXPECT_TRUE(near(p.at(3.0f, 80.0f), cheek));
}

// A legend under a jack at rear x 208 keeps the natural width of its ink when no
// width is given, and is fitted to a width within 0.75 to 1.3 of it.
void fittedTo(const Picture& p, const char* text, float width)
{
    const auto natural =
        draw(rear({}, ", \"items\": [" + jack(300.0f, ", \"below\": \"" + juce::String(text) + "\"") + "]"))
            .ink(belowBandWide);
    const auto fitted = p.ink(belowBandWide);
    ASSERT_TRUE(natural.has_value() && fitted.has_value());
    const float expected = juce::jlimit(0.75f, 1.3f, width / natural->getLength()) * natural->getLength();
    EXPECT_NEAR(fitted->getLength(), expected, 0.25f) << text << " natural " << natural->getLength();
    EXPECT_NEAR(fitted->getStart() + fitted->getLength() / 2, 208.0f, 0.15f);
}

struct EdgeCase
{
    const char* name;
    juce::String document;
    std::function<void(const Picture&)> check;
};

const EdgeCase edgeCases[] = {
    {"a jack whose item has no position sits at (508, 56)",
     rear({}, R"(, "items": [{"id": "rear_out_bd", "w": 16, "h": 16}])"),
     [](const Picture& p) {
         EXPECT_TRUE(near(p.at(507.5f, 56.5f), hole));
         EXPECT_TRUE(near(p.at(506.0f, 57.5f), hole));
         EXPECT_FALSE(near(p.at(285.7f, 92.2f), hole, 8));
     }},
    {"face_x 0: the face spans the frame", rear(R"(, "face_x": 0)"), faceSpansTheFrame},
    {"face_x as text counts 0", rear(R"(, "face_x": "28.8")"), faceSpansTheFrame},
    {"face_x missing counts 0", R"({"layout": {"face_h": 63.0, "lip_h": 11.0}})", faceSpansTheFrame},
    {"the embedded face_x leaves cheeks at the sides", rear({}),
     [](const Picture& p) {
         EXPECT_TRUE(near(p.at(7.0f, 80.0f), cheek));
         EXPECT_TRUE(near(p.at(501.0f, 80.0f), cheek));
         EXPECT_TRUE(near(p.at(28.8f, 100.0f), cheekEdge, 12));
         EXPECT_TRUE(near(p.at(30.0f, 80.0f), p.at(254.0f, 80.0f), 0));
     }},
    {"groups beyond the boxes get no title",
     rear(
         R"(, "box_x": [48.6, 89.4, 295.6, 352.8, 391.7, 447.9], "title_y": 18.5, "box_top": 15.6, "box_rule": 22.0, "box_bottom": 50.9)",
         R"(, "groups": [{"label": "AA"}, {"label": "BB"}, {"label": "CC"}, {"label": "DD"}, {"label": "EE"}, {"label": "FF"}])"),
     [](const Picture& p) {
         const auto fiveGroups = draw(rear(
             R"(, "box_x": [48.6, 89.4, 295.6, 352.8, 391.7, 447.9], "title_y": 18.5, "box_top": 15.6, "box_rule": 22.0, "box_bottom": 50.9)",
             R"(, "groups": [{"label": "AA"}, {"label": "BB"}, {"label": "CC"}, {"label": "DD"}, {"label": "EE"}])"));
         EXPECT_TRUE(samePixels(p.image, fiveGroups.image));
         // The fifth title is there, centred in the last box.
         const auto title = p.ink({400.0f, 73.0f, 40.0f, 3.0f});
         ASSERT_TRUE(title.has_value());
         EXPECT_NEAR(title->getStart() + title->getLength() / 2, (391.7f + 447.9f) / 2, 0.2f);
     }},
    {"an empty box_x draws no rules and no titles",
     rear(R"(, "box_x": [], "title_y": 18.5, "box_top": 15.6, "box_rule": 22.0, "box_bottom": 50.9)",
          R"(, "groups": [{"label": "AA"}])"),
     [](const Picture& p) {
         EXPECT_FALSE(p.ink({30.0f, 56.0f, 440.0f, 63.0f}).has_value());
         const auto ruled = draw(
             rear(R"(, "box_x": [100, 200], "title_y": 18.5, "box_top": 15.6, "box_rule": 22.0, "box_bottom": 50.9)",
                  R"(, "groups": [{"label": "AA"}])"));
         EXPECT_TRUE(ruled.ink({99.0f, 90.0f, 2.0f, 2.0f}).has_value());   // a vertical rule
         EXPECT_TRUE(ruled.ink({140.0f, 73.0f, 20.0f, 3.0f}).has_value()); // the title
     }},
    {"legends above and below a jack",
     rear({}, ", \"items\": [" + jack(300.0f, R"(, "below": "BD", "above": "MA")") + "]"),
     [](const Picture& p) {
         EXPECT_TRUE(p.ink(aboveBand).has_value());
         EXPECT_TRUE(p.ink(belowBand).has_value());
     }},
    {"an empty above and a missing below draw nothing",
     rear({}, ", \"items\": [" + jack(300.0f, R"(, "above": "")") + "]"),
     [](const Picture& p) {
         EXPECT_FALSE(p.ink(aboveBand).has_value());
         EXPECT_FALSE(p.ink(belowBand).has_value());
         EXPECT_TRUE(near(p.at(208.0f, 92.2f), hole));
     }},
    {"START/STOP fitted to 18",
     rear({}, ", \"items\": [" + jack(300.0f, R"(, "below": "START/STOP", "below_w": 18)") + "]"),
     [](const Picture& p) { fittedTo(p, "START/STOP", 18.0f); }},
    {"FILL-IN fitted to 11.9",
     rear({}, ", \"items\": [" + jack(300.0f, R"(, "below": "FILL-IN", "below_w": 11.9)") + "]"),
     [](const Picture& p) { fittedTo(p, "FILL-IN", 11.9f); }},
    {"START/STOP stretched no further than 1.3",
     rear({}, ", \"items\": [" + jack(300.0f, R"(, "below": "START/STOP", "below_w": 80)") + "]"),
     [](const Picture& p) { fittedTo(p, "START/STOP", 80.0f); }},
    {"FILL-IN squeezed no further than 0.75",
     rear({}, ", \"items\": [" + jack(300.0f, R"(, "below": "FILL-IN", "below_w": 2)") + "]"),
     [](const Picture& p) { fittedTo(p, "FILL-IN", 2.0f); }},
    {"only the kind chrome makes a chrome screw; incomplete entries are skipped",
     rear(
         R"(, "screws": [[458, 10, 3.2, "chrome"], [408, 10, 3.2, "Chrome"], [358, 10, 3.2, null], [308, 10, 3.2, "dark"],
                            [258, 10, 3.2], "screw", [208, 10, 3.2, "chrome", 1], [158, 10, "big", "chrome"]])"),
     [](const Picture& p) {
         const juce::Colour chromeSlot{0xff23231f}, darkSlot{0xff040404};
         const auto chromeBody = [&p](float x) { return p.at(x + 1.3f, 64.7f).getRed() > 0x80; };
         EXPECT_TRUE(near(p.at(50.0f, 66.0f), chromeSlot));
         EXPECT_TRUE(chromeBody(50.0f));
         for (const float x : {100.0f, 150.0f, 200.0f}) // "Chrome", no kind, "dark"
         {
             EXPECT_TRUE(near(p.at(x, 66.0f), darkSlot)) << x;
             EXPECT_LT(p.at(x + 1.3f, 64.7f).getRed(), 0x30) << x;
         }
         for (const float x : {250.0f, 300.0f}) // three values, five values
             EXPECT_TRUE(near(p.at(x, 66.0f), p.at(x + 20.0f, 66.0f))) << x;
         // A radius that is not a number is 3.2.
         EXPECT_TRUE(near(p.at(350.0f, 66.0f), chromeSlot));
         EXPECT_GT(p.at(350.0f + 2.9f, 66.0f).getRed(), 0x60);
         EXPECT_TRUE(near(p.at(350.0f + 3.5f, 66.0f), p.at(370.0f, 66.0f)));
     }},
    {"the sync switch's slider is in its lower position",
     rear({}, R"(, "items": [{"id": "rear_sync_switch", "x": 75.5, "y": 36.4, "w": 5.5, "h": 12.4}])"),
     [](const Picture& p) {
         // The switch spans y 86.2 to 98.6; the slider 92.704 to 97.8 with ridges every mm from 93.304.
         EXPECT_TRUE(near(p.at(432.5f, 89.0f), juce::Colour(0xff0a0a0a)));
         EXPECT_TRUE(near(p.at(432.5f, 93.95f), juce::Colour(0xff1d1d1c)));
         EXPECT_TRUE(near(p.at(432.5f, 93.45f), juce::Colour(0xff1d1d1c).overlaidWith(juce::Colour(0x33ffffff))));
         EXPECT_TRUE(near(p.at(432.5f, 97.45f), juce::Colour(0xff1d1d1c).overlaidWith(juce::Colour(0x33ffffff))));
     }},
};

TEST(RearArtwork, EdgeCasesOfTheDrawing)
{
    for (const auto& c : edgeCases)
    {
        SCOPED_TRACE(c.name);
        c.check(draw(c.document));
    }
}

} // namespace
} // namespace vo808
