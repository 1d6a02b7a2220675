// The printed front panel as the view caches it, compared with its golden pictures.

#include "tests/support/GoldenImage.h"
#include "tests/support/JuceTestEnvironment.h"
#include "view/panel/PanelArtwork.h"

#include <gtest/gtest.h>

// Renders the whole front panel without any brand artwork and checks it two ways: against a stored
// golden picture at each of two pixel scales, and for pixels near magenta, the colour that panel
// artwork shows when its colour name cannot be resolved.
TEST(FrontPicture, MatchesItsGoldensAtPixelScalesOneAndTwo)
{
    struct Case
    {
        float scale;
        int width, height;
        const char* golden;
    };
    for (const auto& c : {Case{1.0f, 1220, 732, "front_panel_x1"}, Case{2.0f, 2440, 1464, "front_panel_x2"}})
    {
        const auto picture = vo808::renderFrontPicture({}, c.scale);
        EXPECT_EQ(picture.getFormat(), juce::Image::RGB);
        EXPECT_EQ(picture.getWidth(), c.width);
        EXPECT_EQ(picture.getHeight(), c.height);
        EXPECT_TRUE(testkit::matchesGolden(picture, c.golden));
    }
}

TEST(FrontPicture, NothingShowsInTheMissingColour)
{
    const auto picture = vo808::renderFrontPicture({}, 1.0f);
    int magenta = 0;
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
        {
            const auto p = picture.getPixelAt(x, y);
            // Thresholds stand in for an exact match, so a magenta slightly changed by blending
            // still counts.
            magenta += p.getRed() > 200 && p.getBlue() > 200 && p.getGreen() < 60 ? 1 : 0;
        }
    EXPECT_EQ(magenta, 0);
}
