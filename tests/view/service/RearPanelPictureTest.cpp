// The REAR view's picture as the view caches it at scale 1, compared with its golden.

#include "tests/support/GoldenImage.h"
#include "tests/support/JuceTestEnvironment.h"
#include "view/editor/HardwareView.h"
#include "view/service/RearPanel.h"
#include "view/editor/HardwareViewInsides.h"

#include <gtest/gtest.h>

#include <cmath>

// Checks renderRearPicture(1.0f) by format, size, golden and a few exact pixels, then paints the
// same panel through HardwareViewInsides::drawRear and requires the two images to agree pixel for
// pixel.
TEST(RearPicture, MatchesItsGoldenAtScaleOne)
{
    const auto picture = vo808::renderRearPicture(1.0f);
    ASSERT_EQ(picture.getFormat(), juce::Image::RGB);
    ASSERT_EQ(picture.getWidth(), 1220);
    ASSERT_EQ(picture.getHeight(), 732);
    EXPECT_TRUE(testkit::matchesGolden(picture, "rear_panel_x1"));

    EXPECT_EQ(picture.getPixelAt(0, 0).getARGB(), 0xff111110u);
    // Each MULTI OUT jack's hole where the cables plug in.
    for (int jack = 0; jack <= 10; ++jack)
    {
        // Panel millimetres times 2.4 give picture pixels, and floor picks the pixel that holds
        // the point: jack 0 at (285.7, 92.2) lands at (685.68, 221.28), so pixel (685, 221) is
        // read.
        const auto p = vo808::jackPosition(jack) * 2.4f;
        EXPECT_EQ(picture.getPixelAt(static_cast<int>(std::floor(p.x)), static_cast<int>(std::floor(p.y))).getARGB(),
                  0xff090909u)
            << "jack " << jack;
    }
}

TEST(RearPicture, TheViewDrawsTheRearPanel)
{
    juce::Image viaView(juce::Image::RGB, 1220, 732, true);
    {
        // The Graphics object must be gone before the pixels are compared, so that its drawing is
        // complete.
        juce::Graphics g(viaView);
        g.addTransform(juce::AffineTransform::scale(2.4f));
        vo808::HardwareViewInsides::drawRear(g);
    }
    const auto picture = vo808::renderRearPicture(1.0f);
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            if (viaView.getPixelAt(x, y) != picture.getPixelAt(x, y))
                FAIL() << "differs at " << x << ", " << y;
}
