// The trimmer set-ups against the boards: each names a trimmer of the board model,
// with its ref, its board and its index; a procedure and its target agree. One
// trimmer drawn at both ends of its travel and in the middle, against its goldens.
#include "tests/support/GoldenImage.h"
#include "tests/support/JuceTestEnvironment.h"
#include "view/service/BoardModel.h"
#include "view/service/Trimmers.h"

#include <gtest/gtest.h>

namespace testkit {
using namespace vo808;
namespace {

TEST(Trimmers, EverySetUpNamesATrimmerOfTheBoardsWithItsIndex)
{
    const auto& model = boardModel();
    for (int t = 0; t < trimmerCount; ++t)
    {
        const auto& setUp = trimmerSetups[static_cast<size_t>(t)];
        int found = 0;
        for (const auto& part : model.parts)
            if (part.trimmer == t)
            {
                ++found;
                EXPECT_EQ(part.ref, setUp.ref) << t;
                EXPECT_EQ(model.boards[static_cast<size_t>(part.board)].id, setUp.board) << t;
            }
        EXPECT_EQ(found, 1) << "trimmer " << t;
    }
}

// The procedure's "{target}" is filled from the row's target: a row with a target must
// name it, and one without may not leave the placeholder in its text.
TEST(Trimmers, AProcedureNamesItsTargetExactlyWhenItHasOne)
{
    for (int t = 0; t < trimmerCount; ++t)
    {
        const auto& setUp = trimmerSetups[static_cast<size_t>(t)];
        EXPECT_EQ(juce::String(setUp.procedure).contains("{target}"), setUp.target > 0.0) << t;
        EXPECT_FALSE(setUpProcedureText(t, {}).contains("{")) << t;
    }
}

// A trimmer of radius 40 on the boards' copper, 96 pixels square.
juce::Image trimmerPicture(float position)
{
    juce::Image image(juce::Image::RGB, 96, 96, true);
    juce::Graphics g(image);
    g.fillAll(juce::Colour(0xff0f6247));
    drawTrimmer(g, {48.0f, 48.0f}, 40.0f, position);
    return image;
}

TEST(Trimmers, ATrimmerAtBothEndsAndInTheMiddleMatchesItsGoldens)
{
    EXPECT_TRUE(testkit::matchesGolden(trimmerPicture(0.0f), "service_trimmer_at_0"));
    EXPECT_TRUE(testkit::matchesGolden(trimmerPicture(0.5f), "service_trimmer_at_half"));
    EXPECT_TRUE(testkit::matchesGolden(trimmerPicture(1.0f), "service_trimmer_at_1"));

    // The long bar is the pointer: upright in the middle, so the slot's colour lies
    // above and below the centre but not left and right of it at that distance.
    const auto upright = trimmerPicture(0.5f);
    const auto slot = juce::Colour(0xff9b968a);
    EXPECT_EQ(upright.getPixelAt(48, 27), slot);
    EXPECT_EQ(upright.getPixelAt(48, 69), slot);
    EXPECT_NE(upright.getPixelAt(69, 48), slot);
    EXPECT_EQ(upright.getPixelAt(66, 48), slot);
}

TEST(Trimmers, NothingIsDrawnIntoAnEmptyClipOrAtNoRadius)
{
    juce::Image image(juce::Image::RGB, 40, 40, true);
    {
        juce::Graphics g(image);
        g.reduceClipRegion(juce::Rectangle<int>());
        drawTrimmer(g, {20.0f, 20.0f}, 16.0f, 0.3f);
    }
    {
        juce::Graphics g(image);
        drawTrimmer(g, {20.0f, 20.0f}, 0.0f, 0.3f);
    }
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(image.getPixelAt(x, y).getARGB(), 0xff000000u) << x << "," << y;
}

} // namespace
} // namespace testkit
