// The panel view's typefaces, palette and the relations between the SERVICE
// layout's constants.

#include "tests/support/JuceTestEnvironment.h"
#include "view/panel/ViewFonts.h"
#include "view/panel/ViewResources.h"
#include "view/panel/ScopeReadout.h"
#include "view/panel/ViewStyle.h"
#include "view/service/ScopeColumn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>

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

// The palette's and the SERVICE layout's constants are free numbers; what must hold
// between them is checked here, so a constant edited alone breaks a relation rather
// than a copy of itself.
TEST(ViewStyle, PaletteAndLayoutKeepTheirRelations)
{
    using namespace vo808;
    // The board frame at its scale fills the board area: fitted by width, centred by
    // height, never spilling over.
    EXPECT_NEAR(boardFrame.getWidth() * boardScale, boardAreaWidth, 1e-3);
    EXPECT_LE(boardFrame.getHeight() * boardScale, boardAreaHeight + 1e-3f);
    EXPECT_EQ(boardOffset.x, 0.0f);
    EXPECT_NEAR(2.0f * boardOffset.y + boardFrame.getHeight() * boardScale, boardAreaHeight, 1e-3);
    // The scope column starts where the board area ends and is as tall.
    EXPECT_EQ(scopeColumn.getX(), boardAreaWidth);
    EXPECT_EQ(scopeColumn.getHeight(), boardAreaHeight);

    // The column's panels lie inside it, top to bottom without overlap, the two
    // reading boxes side by side.
    const std::pair<const char*, juce::Rectangle<float>> panels[]{{"scope", scopePanel},
                                                                  {"left box", scopeBoxLeft},
                                                                  {"right box", scopeBoxRight},
                                                                  {"trimmers", trimmerPanel},
                                                                  {"serial", serialPanel}};
    for (const auto& [name, panel] : panels)
        EXPECT_TRUE(scopeColumn.contains(panel)) << name << " " << panel.toString();
    EXPECT_LE(scopePanel.getBottom(), scopeBoxLeft.getY());
    EXPECT_EQ(scopeBoxLeft.getY(), scopeBoxRight.getY());
    EXPECT_LE(scopeBoxLeft.getRight(), scopeBoxRight.getX());
    EXPECT_LE(std::max(scopeBoxLeft.getBottom(), scopeBoxRight.getBottom()), trimmerPanel.getY());
    EXPECT_LE(trimmerPanel.getBottom(), serialPanel.getY());
    // The trace area lies on the scope panel, one pixel column per trace column.
    EXPECT_TRUE(scopePanel.contains(scopeScreen)) << scopeScreen.toString();
    EXPECT_EQ(scopeScreen.getWidth(), static_cast<float>(scopeTraceWidth));
    // The help button fits in its inset from the bar's right end.
    EXPECT_LE(helpButtonWidth, helpButtonInset);

    // The help panel and the bubbles are see-through, the bar and its buttons are
    // not, and every text stands out from the fill it is drawn on.
    EXPECT_LT(viewPalette::helpFill.getAlpha(), 255);
    EXPECT_LT(viewPalette::bubbleFill.getAlpha(), 255);
    const auto standsOut = [](juce::Colour text, juce::Colour fill) {
        return text.getPerceivedBrightness() - fill.getPerceivedBrightness() > 0.4f;
    };
    for (const auto fill :
         {viewPalette::barFill, viewPalette::buttonFill, viewPalette::buttonFillHover, viewPalette::buttonFillOn})
    {
        EXPECT_TRUE(fill.isOpaque()) << fill.toString();
        for (const auto text : {viewPalette::brightText, viewPalette::accentText, viewPalette::dimText})
            EXPECT_TRUE(standsOut(text, fill)) << text.toString() << " on " << fill.toString();
    }
    EXPECT_TRUE(standsOut(viewPalette::helpText, viewPalette::helpFill));
    EXPECT_TRUE(standsOut(viewPalette::brightText, viewPalette::helpFill));
    EXPECT_TRUE(standsOut(viewPalette::accentText, viewPalette::bubbleFill));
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
