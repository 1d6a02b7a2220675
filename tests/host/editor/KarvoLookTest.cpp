/*
 * Checks the look's fonts, its shared instance and its text fields, then two text helpers that
 * shorten paths and wrap paragraphs. Faces are compared with uiTypeface's own objects by pointer,
 * so an equally named face from elsewhere would not pass. The tests share no variables: a test
 * holds what it gets from KarvoLook::shared() for its own scope, and the lifetime test counts on
 * nothing else holding an instance meanwhile.
 */
#include "host/editor/KarvoLook.h"
#include "host/editor/Palette.h"
#include "host/editor/TextFunctions.h"

#include "tests/support/JuceTestEnvironment.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace karvo {
namespace {

TEST(KarvoLook, FontStylesResolveToTheRegularOrTheBoldFace)
{
    ASSERT_NE(uiTypeface(false), nullptr);
    ASSERT_NE(uiTypeface(true), nullptr);
    EXPECT_EQ(uiTypeface(false)->getName(), "JetBrains Mono");
    EXPECT_EQ(uiTypeface(false)->getStyle(), "Regular");
    EXPECT_EQ(uiTypeface(true)->getStyle(), "Bold");

    // Bold counts as a whole word of the style name, letter case aside: "Bold Italic" gets the
    // bold face, while "SemiBold" and "Boldface" get the regular one. The family asked for makes
    // no difference.
    const struct
    {
        const char* style;
        bool bold;
    } cases[] = {{"Bold", true},      {"bold", true},      {"Bold Italic", true},
                 {"SemiBold", false}, {"Boldface", false}, {"Regular", false}};
    const auto look = KarvoLook::shared();
    for (const auto& c : cases)
    {
        const juce::Font font("Helvetica Neue", c.style, 14.0f);
        EXPECT_EQ(look->getTypefaceForFont(font).get(), uiTypeface(c.bold).get()) << c.style;
    }
}

TEST(KarvoLook, UiFontIsTheEmbeddedFaceAtAPointHeight)
{
    for (const bool bold : {false, true})
    {
        const auto font = uiFont(13.0f, bold);
        EXPECT_EQ(font.getTypefacePtr().get(), uiTypeface(bold).get());
        EXPECT_NEAR(font.getHeightInPoints(), 13.0f, 1.0e-4f);
    }
    // The point height is smaller than the font's full height (ascent plus descent).
    EXPECT_GT(uiFont(13.0f, false).getHeight(), 13.0f);
}

TEST(KarvoLook, SharedInstanceLivesWhileHeld)
{
    // Watches the instance without keeping it alive, so it expires as soon as a and b are gone.
    std::weak_ptr<KarvoLook> first;
    {
        const auto a = KarvoLook::shared();
        const auto b = KarvoLook::shared();
        EXPECT_EQ(a, b);
        first = a;
    }
    EXPECT_TRUE(first.expired());
    const auto again = KarvoLook::shared();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(first.expired());
}

TEST(KarvoLook, TwoThreadsAskingAtOnceGetOneInstance)
{
    for (int round = 0; round < 50; ++round)
    {
        // Lives for one round, so the instance is let go at its end and the next round races the
        // creation again. The threads write separate elements and are joined before the reads.
        std::shared_ptr<KarvoLook> got[2];
        std::atomic<int> waiting{2};
        auto ask = [&](int i) {
            // A starting gate: the count falls from 2 to 0 once both threads are here, so neither
            // calls shared() before the other is running.
            waiting.fetch_sub(1);
            while (waiting.load() > 0)
            {
            }
            got[i] = KarvoLook::shared();
        };
        std::thread one(ask, 0);
        std::thread two(ask, 1);
        one.join();
        two.join();
        ASSERT_NE(got[0], nullptr);
        ASSERT_EQ(got[0], got[1]) << "round " << round;
    }
}

TEST(KarvoLook, TextFieldsArePillsWithoutOutline)
{
    const auto look = KarvoLook::shared();
    juce::TextEditor field;
    juce::Image image(juce::Image::ARGB, 80, 20, true);
    {
        // The Graphics is destroyed before the pixels are read, so the drawing is finished by
        // then.
        juce::Graphics g(image);
        look->fillTextEditorBackground(g, 80, 20, field);
    }
    EXPECT_EQ(image.getPixelAt(40, 10), palette::control);
    EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 0); // the rounded end leaves the corner empty
    EXPECT_EQ(look->findColour(juce::TextEditor::outlineColourId).getAlpha(), 0);
}

TEST(TextFunctions, DisplayPathShortensOnlyPathsInsideTheHomeFolder)
{
    const testkit::ScopedEnvironmentVariable home("HOME", "/home/ann");
    const struct
    {
        const char* path;
        const char* shown;
    } cases[] = {
        {"/home/ann", "/home/ann"},       // the home folder itself
        {"/home/ann2/x", "/home/ann2/x"}, // a neighbour whose name starts alike
        {"/home/Ann/x", "/home/Ann/x"},   // letter case counts
        {"/home/ann/Music/ROMs", "~/Music/ROMs"},
        {"/opt/roms", "/opt/roms"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(displayPath(juce::File(c.path)), juce::String(c.shown)) << c.path;
}

TEST(TextFunctions, ParagraphsWrapAtWordsWithinTheWidth)
{
    const juce::String text = "Without its CPU ROM the machine plays its voices from MIDI only.";
    const auto font = uiFont(12.0f, false);
    const auto layout = layoutParagraph(text, font, palette::textSoft, 150.0f);

    // With a single line the checks below would say nothing about wrapping.
    ASSERT_GT(layout.getNumLines(), 1);
    for (int i = 0; i < layout.getNumLines(); ++i)
    {
        const auto& line = layout.getLine(i);
        EXPECT_LE(line.getLineBoundsX().getEnd(), 150.0f);
        // The end of the range is exclusive, so the line's last character is text[end - 1].
        const int end = line.stringRange.getEnd();
        // Each line ends at the end of the text or after a space.
        EXPECT_TRUE(end >= text.length() || text[end - 1] == ' ') << "line " << i << " ends at " << end;
        for (int r = 0; r < line.runs.size(); ++r)
        {
            EXPECT_EQ(line.runs[r]->font.getTypefacePtr().get(), uiTypeface(false).get());
            EXPECT_EQ(line.runs[r]->colour, palette::textSoft);
        }
    }
    // The wider the width, the fewer the lines.
    EXPECT_LT(layoutParagraph(text, font, palette::textSoft, 600.0f).getHeight(), layout.getHeight());
}

} // namespace
} // namespace karvo
