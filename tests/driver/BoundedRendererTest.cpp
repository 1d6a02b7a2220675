// The renderer for drawings from outside: it draws what JUCE's renderer draws,
// and leaves out a path whose scan table JUCE could not hold, or the paths past
// its budget of work.
#include "driver/BoundedRenderer.h"

#include <gtest/gtest.h>

#include <functional>

namespace testkit {
using namespace karvo;
namespace {

using Drawing = std::function<void(juce::Graphics&)>;

juce::Image drawnBy(const Drawing& draw, bool bounded, std::int64_t maxWork = std::numeric_limits<std::int64_t>::max(),
                    bool* overran = nullptr)
{
    juce::Image image(juce::Image::ARGB, 400, 300, true, juce::SoftwareImageType());
    if (bounded)
    {
        BoundedRenderer renderer(image, maxWork);
        {
            juce::Graphics g(renderer);
            draw(g);
        }
        if (overran != nullptr)
            *overran = renderer.overran();
    }
    else
    {
        juce::Graphics g(image);
        draw(g);
    }
    return image;
}

int differingPixels(const juce::Image& a, const juce::Image& b)
{
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differing += a.getPixelAt(x, y) != b.getPixelAt(x, y) ? 1 : 0;
    return differing;
}

// A rectangle as tall as the picture, and a thousand lines across it, each a
// fifth of a pixel down or back: each puts some fifty edges on one row.
juce::Path flatSteps()
{
    juce::Path path;
    path.addRectangle(0.0f, 0.0f, 400.0f, 300.0f);
    path.startNewSubPath(0.0f, 100.0f);
    for (int i = 0; i < 1000; ++i)
        path.lineTo(i % 2 == 0 ? 400.0f : 0.0f, i % 2 == 0 ? 100.2f : 100.0f);
    path.closeSubPath();
    return path;
}

TEST(BoundedRenderer, DrawsWhatJucesRendererDraws)
{
    const std::vector<std::pair<const char*, Drawing>> drawings{
        {"shapes",
         [](juce::Graphics& g) {
             g.setColour(juce::Colours::red);
             g.fillEllipse(20.0f, 30.0f, 150.0f, 90.0f);
             juce::Path star;
             star.addStar({250.0f, 150.0f}, 7, 40.0f, 120.0f, 0.3f);
             star.setUsingNonZeroWinding(false);
             g.setColour(juce::Colours::blue.withAlpha(0.6f));
             g.fillPath(star, juce::AffineTransform::rotation(0.2f, 250.0f, 150.0f));
             g.strokePath(star, juce::PathStrokeType(3.0f), juce::AffineTransform::scale(0.5f));
         }},
        {"clipped to a path",
         [](juce::Graphics& g) {
             juce::Path clip;
             clip.addEllipse(50.0f, 50.0f, 300.0f, 200.0f);
             g.reduceClipRegion(clip);
             g.setColour(juce::Colours::green);
             g.fillRect(0, 0, 400, 300);
             g.setColour(juce::Colours::black);
             g.drawLine(0.0f, 0.0f, 400.0f, 300.0f, 7.0f);
         }},
    };
    for (const auto& [name, draw] : drawings)
    {
        SCOPED_TRACE(name);
        bool overran = true;
        const auto bounded = drawnBy(draw, true, std::numeric_limits<std::int64_t>::max(), &overran);
        EXPECT_FALSE(overran);
        EXPECT_EQ(differingPixels(bounded, drawnBy(draw, false)), 0);
    }
}

// A path with a row of too many edges is left out, as a fill and as a clip (which
// then clips everything away); JUCE's own renderer would make a table the size of
// the row times the picture's height.
TEST(BoundedRenderer, LeavesOutAPathWithARowOfTooManyEdges)
{
    const auto path = flatSteps();
    const auto nothing = drawnBy([](juce::Graphics&) {}, false);
    const std::vector<std::pair<const char*, Drawing>> uses{
        {"filled",
         [&](juce::Graphics& g) {
             g.setColour(juce::Colours::white);
             g.fillPath(path);
         }},
        {"clipping",
         [&](juce::Graphics& g) {
             g.reduceClipRegion(path);
             g.fillAll(juce::Colours::white);
         }},
    };
    for (const auto& [name, draw] : uses)
    {
        SCOPED_TRACE(name);
        bool overran = false;
        EXPECT_EQ(differingPixels(drawnBy(draw, true, std::numeric_limits<std::int64_t>::max(), &overran), nothing), 0);
        EXPECT_TRUE(overran);
    }

    EXPECT_FALSE(fitsRenderer(path, {}, {0, 0, 400, 300}, std::numeric_limits<std::int64_t>::max()));
    // Only the rows the path reaches count: the steps alone, one row tall, fit.
    juce::Path steps;
    steps.startNewSubPath(0.0f, 0.0f);
    for (int i = 0; i < 1000; ++i)
        steps.lineTo(i % 2 == 0 ? 400.0f : 0.0f, i % 2 == 0 ? 0.2f : 0.0f);
    EXPECT_TRUE(fitsRenderer(steps, {}, {0, 0, 400, 300}, std::numeric_limits<std::int64_t>::max()));
    EXPECT_TRUE(fitsRenderer(path, {}, juce::Rectangle<int>(0, 101, 400, 199), 1000)) << "below the steps";
}

// The budget of work: a rectangle ten rows tall makes two edges on each row,
// twenty in all; the fills past the budget are left out, the ones before it drawn.
TEST(BoundedRenderer, StopsAtItsBudgetOfWork)
{
    const auto tenBars = [](juce::Graphics& g) {
        g.setColour(juce::Colours::white);
        juce::Path bar;
        bar.addRectangle(10.0f, 10.0f, 20.0f, 10.0f);
        for (int i = 0; i < 10; ++i)
            g.fillPath(bar, juce::AffineTransform::translation(30.0f * static_cast<float>(i), 0.0f));
    };
    bool overran = false;
    const auto image = drawnBy(tenBars, true, 100, &overran);
    EXPECT_TRUE(overran);
    const auto all = drawnBy(tenBars, false);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(image.getPixelAt(20 + 30 * i, 15), i < 5 ? all.getPixelAt(20 + 30 * i, 15) : juce::Colour()) << i;
}

} // namespace
} // namespace testkit
