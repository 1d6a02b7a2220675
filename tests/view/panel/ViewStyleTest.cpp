// The panel view's typefaces, palette and SERVICE layout constants.

#include "tests/support/JuceTestEnvironment.h"
#include "view/panel/ViewFonts.h"
#include "view/panel/ViewResources.h"
#include "view/panel/ViewStyle.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(ViewFonts, StylesGiveTheirFacesAtTheHeightAsked)
{
    struct Case
    {
        int style;
        const char* face;
    };
    for (const auto& c :
         {Case{1, "Medium"}, Case{0, "Regular"}, Case{3, "Regular"}, Case{-1, "Regular"}, Case{2, "SemiBold"}})
    {
        const auto font = vo808::viewFont(12.0f, c.style);
        EXPECT_EQ(font.getTypefaceName(), "IBM Plex Mono") << c.style;
        EXPECT_EQ(font.getTypefaceStyle(), c.face) << c.style;
        EXPECT_EQ(font.getHeight(), 12.0f) << c.style;
        ASSERT_NE(font.getTypefacePtr(), nullptr);
        EXPECT_EQ(font.getTypefacePtr()->getStyle(), c.face);
        EXPECT_EQ(font.getHorizontalScale(), 1.0f);
        EXPECT_EQ(font.getExtraKerningFactor(), 0.0f);
        // The faces are really there: text has width.
        EXPECT_GT(font.getStringWidthFloat("TR-808"), 20.0f) << c.style;
        EXPECT_EQ(vo808::viewFontHook(12.0f, c.style), font) << c.style;
    }
    EXPECT_EQ(vo808::viewFont(4.0f, 0).getHeight(), 4.0f);
    EXPECT_EQ(vo808::viewFontHook(13.0f, 1), vo808::viewFont(13.0f, 1));
    // Monospaced: every glyph advances alike.
    const auto font = vo808::viewFont(10.0f, 0);
    EXPECT_FLOAT_EQ(font.getStringWidthFloat("iiii"), font.getStringWidthFloat("MMMM"));
}

TEST(ViewFonts, LegendStandInFaces)
{
    for (const bool bold : {false, true})
    {
        const auto face = vo808::legendTypeface(bold);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->getName(), "TeX Gyre Heros");
        EXPECT_EQ(face->getStyle(), bold ? "Bold" : "Regular");
        const auto font = juce::Font(face).withHeight(10.0f);
        EXPECT_GT(font.getStringWidthFloat("BASS DRUM"), 30.0f);
        EXPECT_EQ(vo808::legendTypeface(bold), face); // made once
    }
}

TEST(ViewStyle, PaletteServiceColoursAndLayout)
{
    using namespace vo808;
    const std::pair<juce::Colour, juce::uint32> palette[]{
        {viewPalette::barFill, 0xff1b1d21},      {viewPalette::barRule, 0xff2a2f37},
        {viewPalette::buttonFill, 0xff232830},   {viewPalette::buttonFillHover, 0xff2c323b},
        {viewPalette::buttonFillOn, 0xff2a1e12}, {viewPalette::panelEdge, 0xff2e343d},
        {viewPalette::accent, 0xffff8c1a},       {viewPalette::brightText, 0xffe9ecf1},
        {viewPalette::accentText, 0xffffb866},   {viewPalette::dimText, 0xff9aa4b1},
        {viewPalette::helpFill, 0xf01b1f25},     {viewPalette::helpText, 0xffc8ced6},
        {viewPalette::bubbleFill, 0xe8101317},   {serviceColours::highlight, 0xffff8c1a},
        {serviceColours::selection, 0xfff5d742}, {serviceColours::legend, 0xffe6ece6},
        {serviceColours::leadMetal, 0xffc9cdd2}, {serviceColours::atSetting, 0xff46c37b},
        {serviceColours::copper[0], 0xff0f6247}, {serviceColours::copper[1], 0xff0a4732},
        {serviceColours::copper[2], 0xff0c5640}};
    for (const auto& [colour, argb] : palette)
        EXPECT_EQ(colour.getARGB(), argb);

    EXPECT_EQ(boardFrame, juce::Rectangle<float>(20, 4, 470, 346));
    EXPECT_NEAR(boardScale, 1.9489362, 1e-6);
    EXPECT_EQ(boardOffset.x, 0.0f);
    EXPECT_NEAR(boardOffset.y, 28.834, 1e-3);
    EXPECT_EQ(boardAreaWidth, 916.0f);
    EXPECT_EQ(boardAreaHeight, 732.0f);
    EXPECT_EQ(scopePanel, juce::Rectangle<float>(924, 8, 288, 192));
    EXPECT_EQ(scopeScreen, juce::Rectangle<float>(936, 32, 264, 118));
    EXPECT_EQ(scopeBoxLeft, juce::Rectangle<float>(924, 208, 140, 56));
    EXPECT_EQ(scopeBoxRight, juce::Rectangle<float>(1072, 208, 140, 56));
    EXPECT_EQ(trimmerPanel, juce::Rectangle<float>(924, 272, 288, 248));
    EXPECT_EQ(serialPanel, juce::Rectangle<float>(924, 528, 288, 196));
}

TEST(ViewResources, EmbeddedBytesAreTheFilesBytes)
{
    const auto list = vo808::resources::resources();
    ASSERT_GE(list.size(), 4u);
    EXPECT_STREQ(list[0].name, "panel_json");
    EXPECT_STREQ(list[0].fileName, "panel.json");
    const juce::File tree(KESTRUM_SOURCE_DIR);
    for (const auto& [name, path] : {std::pair{"panel_json", "resources/panel.json"},
                                     {"IBMPlexMonoRegular_ttf", "resources/fonts/IBMPlexMono-Regular.ttf"},
                                     {"IBMPlexMonoMedium_ttf", "resources/fonts/IBMPlexMono-Medium.ttf"},
                                     {"IBMPlexMonoSemiBold_ttf", "resources/fonts/IBMPlexMono-SemiBold.ttf"}})
    {
        const auto* resource = vo808::resources::findResource(name);
        ASSERT_NE(resource, nullptr) << name;
        juce::MemoryBlock file;
        ASSERT_TRUE(tree.getChildFile(path).loadFileAsData(file)) << path;
        ASSERT_EQ(static_cast<size_t>(resource->size), file.getSize()) << name;
        EXPECT_EQ(std::memcmp(resource->data, file.getData(), file.getSize()), 0) << name;
        EXPECT_EQ(resource->data[resource->size], '\0') << name;
    }
    EXPECT_EQ(vo808::resources::findResource("nothing"), nullptr);
}
