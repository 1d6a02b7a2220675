// What the REAR view draws over its rear panel: the cable layout on jack positions
// chosen here, the cable tags, the jack information texts, and the dashed grey tag of
// a voice whose output the host keeps off, as painted.

#include "tests/support/JuceTestEnvironment.h"
#include "view/service/RearPanel.h"
#include "view/service/RearView.h"

#include <gtest/gtest.h>

#include <array>
#include <map>

namespace vo808 {
namespace {

const char* const itemIds[] = {"rear_out_bd", "rear_out_sd",        "rear_out_lt",       "rear_out_mt", "rear_out_ht",
                               "rear_out_rs", "rear_out_cp",        "rear_out_cb",       "rear_out_cy", "rear_out_oh",
                               "rear_out_ch", "rear_master_out_hi", "rear_master_out_lo"};

// A rear panel whose jacks sit at these x seen from behind (rear millimetres), all at
// y 36 on the face; face_h and lip_h as given (a negative value leaves the key out).
juce::var rearWithJacksAt(const std::map<int, float>& rearX, float faceH = 60.0f, float lipH = 10.0f)
{
    auto* layout = new juce::DynamicObject();
    if (faceH >= 0.0f)
        layout->setProperty("face_h", faceH);
    if (lipH >= 0.0f)
        layout->setProperty("lip_h", lipH);
    juce::Array<juce::var> items;
    for (const auto& [jack, x] : rearX)
    {
        auto* item = new juce::DynamicObject();
        item->setProperty("id", itemIds[jack]);
        item->setProperty("x", rearFrameWidth - x);
        item->setProperty("y", 36.0f);
        items.add(juce::var(item));
    }
    auto* rear = new juce::DynamicObject();
    rear->setProperty("layout", juce::var(layout));
    rear->setProperty("items", items);
    return juce::var(rear);
}

std::array<bool, multiOutJacks> pluggedJacks(std::initializer_list<int> jacks)
{
    std::array<bool, multiOutJacks> plugged{};
    for (int j : jacks)
        plugged[static_cast<size_t>(j)] = true;
    return plugged;
}

void expectPoint(juce::Point<float> actual, float x, float y, const juce::String& what)
{
    EXPECT_NEAR(actual.x, x, 1.0e-4f) << what;
    EXPECT_NEAR(actual.y, y, 1.0e-4f) << what;
}

TEST(RearCables, WithoutCablesOnlyTheMasterHangsLeftOfItsJack)
{
    const auto rear = rearWithJacksAt({{0, 200.0f}, {masterHiJack, 60.0f}});
    const auto runs = layOutCables(rear, pluggedJacks({}));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].jack, masterHiJack);
    const float y0 = rearFaceTop + 60.0f + 10.0f;
    expectPoint(runs[0].plug, 60.0f, rearFaceTop + 36.0f, "plug");
    expectPoint(runs[0].end, 60.0f - 24.0f, y0 + 32.0f, "end");
    EXPECT_EQ(cableTag(runs[0].jack, VoiceOutput::OwnBus).text, "Main out");

    // Without face_h and lip_h (or with texts there) the tags hang from the face's top.
    EXPECT_FLOAT_EQ(cableTagTop(rearWithJacksAt({}, -1.0f, -1.0f)), rearFaceTop);
    EXPECT_FLOAT_EQ(cableTagTop(juce::JSON::parse(R"({"layout": {"face_h": "63", "lip_h": 11}})")),
                    rearFaceTop + 11.0f);
    // The embedded panel: 56 + 63 + 11.
    EXPECT_FLOAT_EQ(cableTagTop(rearPanel()), 130.0f);
}

TEST(RearCables, CrowdedJacksHangTwentyFourMillimetresApartLeftToRight)
{
    // Jack numbers in another order than their x: the layout goes by x. The tags
    // alternate between y0 + 46 and y0 + 59.
    const auto rear = rearWithJacksAt({{2, 210.0f}, {5, 200.0f}, {7, 215.0f}, {9, 400.0f}, {masterHiJack, 60.0f}});
    const float y0 = rearFaceTop + 70.0f;
    const auto runs = layOutCables(rear, pluggedJacks({2, 7, 5, 9}));
    struct Expected
    {
        int jack;
        float plugX, x, y;
    };
    const Expected expected[] = {
        {5, 200.0f, 200.0f, y0 + 46.0f}, // at its own jack
        {2, 210.0f, 224.0f, y0 + 59.0f}, // pushed 24 mm right of the one before
        {7, 215.0f, 248.0f, y0 + 46.0f},          {9, 400.0f, 400.0f, y0 + 59.0f}, // far enough: at its own jack
        {masterHiJack, 60.0f, 36.0f, y0 + 32.0f},
    };
    ASSERT_EQ(runs.size(), std::size(expected));
    for (size_t k = 0; k < runs.size(); ++k)
    {
        const juce::String what = "cable " + juce::String(static_cast<int>(k));
        EXPECT_EQ(runs[k].jack, expected[k].jack) << what;
        expectPoint(runs[k].plug, expected[k].plugX, rearFaceTop + 36.0f, what);
        expectPoint(runs[k].end, expected[k].x, expected[k].y, what);
    }
}

TEST(RearCables, NoTagHangsRightOf482)
{
    const auto rear = rearWithJacksAt({{0, 470.0f}, {1, 478.0f}, {2, 490.0f}, {3, 500.0f}, {masterHiJack, 60.0f}});
    const auto runs = layOutCables(rear, pluggedJacks({0, 1, 2, 3}));
    ASSERT_EQ(runs.size(), 5u);
    const float lanes[] = {470.0f, 482.0f, 482.0f, 482.0f};
    for (size_t k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(runs[k].end.x, lanes[k]) << k;
}

TEST(RearCables, TagsSayWhereTheVoicePlays)
{
    struct Case
    {
        int jack;
        VoiceOutput output;
        const char* text;
        juce::uint32 accent;
        bool dashed;
    };
    const Case cases[] = {
        {0, VoiceOutput::OwnBus, "BD output", 0xffff8c1au, false},
        {6, VoiceOutput::OffInHost, "CP/MA: off in DAW", 0xff9aa4b1u, true},
        {6, VoiceOutput::MainMix, "CP/MA: main mix", 0xff7aa2f7u, false},
        {masterHiJack, VoiceOutput::OffInHost, "Main out", 0xff7aa2f7u, false},
        {masterHiJack, VoiceOutput::MainMix, "Main out", 0xff7aa2f7u, false},
    };
    for (const auto& c : cases)
    {
        const auto tag = cableTag(c.jack, c.output);
        EXPECT_EQ(tag.text, c.text) << c.jack;
        EXPECT_EQ(tag.accent.getARGB(), c.accent) << c.text;
        EXPECT_EQ(tag.dashed, c.dashed) << c.text;
    }
}

// In a plug-in host (a voice's bus on or off) and in the standalone program, where
// a cable keeps its voice in the main mix.
TEST(RearCables, TheJackInformationTexts)
{
    constexpr auto own = VoiceOutput::OwnBus;
    constexpr auto off = VoiceOutput::OffInHost;
    constexpr auto program = VoiceOutput::MainMix;
    struct Case
    {
        int jack;
        bool cableIn;
        VoiceOutput output;
        const char* title;
        const char* text;
    };
    const Case cases[] = {
        {-1, false, off, "MULTI OUT",
         "Click a jack to plug a cable in: that voice leaves the main mix and plays on its own plugin output. Click "
         "again to pull it out."},
        {11, true, own, "MASTER OUT HI",
         "The main output: always connected. Every voice without a cable in its MULTI OUT jack plays here."},
        {12, false, off, "MASTER OUT LO", "The same mix at a tenth of the level. The plugin's main output is HI."},
        {2, false, own, "LOW TOM / CONGA: no cable",
         "In the main mix. Click to plug a cable in: it then plays on the plugin's LT/LC output instead."},
        {0, true, own, "BASS DRUM: cable in",
         "Plays only on the plugin's BD output, out of the main mix. Click to pull the cable out."},
        {6, true, off, "HAND CLAP / MARACAS: cable in",
         "The host has the CP/MA output off, so this voice is silent. Turn the output on in the DAW, or pull the cable "
         "out."},
        {13, true, own, "MULTI OUT",
         "Click a jack to plug a cable in: that voice leaves the main mix and plays on its own plugin output. Click "
         "again to pull it out."},
        {-1, false, program, "MULTI OUT",
         "Click a jack to plug a cable in. The program has only its main output, so every voice stays in the main "
         "mix; in a DAW a cable takes its voice to its own plugin output."},
        {11, false, program, "MASTER OUT HI",
         "The main output: always connected. Every voice without a cable in its MULTI OUT jack plays here."},
        {2, false, program, "LOW TOM / CONGA: no cable",
         "In the main mix, and a cable keeps it there: the program has only its main output. In a DAW a cable takes "
         "it to the plugin's LT/LC output."},
        {6, true, program, "HAND CLAP / MARACAS: cable in",
         "The program has only its main output, so this voice stays in the main mix. In a DAW the cable takes it to "
         "the plugin's CP/MA output. Click to pull the cable out."},
    };
    for (const auto& c : cases)
    {
        const auto info = jackInfo(c.jack, c.cableIn, c.output);
        EXPECT_EQ(info.title, c.title) << c.jack;
        EXPECT_EQ(info.text, c.text) << c.jack;
    }
}

TEST(RearCables, AnOffOutputsTagIsDashedGreyAndAnOnOutputsSolidOrange)
{
    // Two tags side by side at 4 px per mm; the outline's top edge runs at y + 0.3 mm.
    const std::vector<CableRun> runs{{0, {40.0f, 10.0f}, {40.0f, 40.0f}}, {1, {100.0f, 10.0f}, {100.0f, 40.0f}}};
    const std::array<VoiceOutput, multiOutJacks> outputs{VoiceOutput::OwnBus, VoiceOutput::OffInHost};
    juce::Image image(juce::Image::RGB, 600, 250, true);
    {
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(4.0f));
        drawCables(g, runs, outputs);
    }
    // Along the top edge of each outline: the colours seen and how often the line breaks.
    auto scanTop = [&image](float centreX, juce::Colour accent, int& breaks, int& hits) {
        breaks = hits = 0;
        bool wasOn = false;
        for (int x = juce::roundToInt((centreX - 18.0f) * 4.0f); x < juce::roundToInt((centreX + 18.0f) * 4.0f); ++x)
        {
            bool on = false;
            for (int y = 160; y <= 162; ++y)
            {
                const auto c = image.getPixelAt(x, y);
                on = on
                     || (std::abs(c.getRed() - accent.getRed()) < 40 && std::abs(c.getGreen() - accent.getGreen()) < 40
                         && std::abs(c.getBlue() - accent.getBlue()) < 40);
            }
            hits += on ? 1 : 0;
            breaks += (wasOn && !on) ? 1 : 0;
            wasOn = on;
        }
    };
    int breaks = 0, hits = 0;
    scanTop(40.0f, juce::Colour(0xffff8c1a), breaks, hits);
    EXPECT_GT(hits, 130);
    EXPECT_EQ(breaks, 0);
    scanTop(100.0f, juce::Colour(0xff9aa4b1), breaks, hits);
    EXPECT_GT(hits, 50);
    EXPECT_GT(breaks, 8); // a dash every 2.6 mm along 36 mm
}

} // namespace
} // namespace vo808
