// The REAR view as painted by the view on a real processor: its cached rear panel,
// which output buses it takes as on, and its goldens with cables and the hover ring.
#include "tests/support/MachineEditorTestSupport.h"

#include "tests/support/GoldenImage.h"
#include "view/service/RearPanel.h"
#include "machine/VO808ProcessorInsides.h"
#include "view/editor/HardwareViewInsides.h"

namespace testkit {
using namespace vo808;
namespace {

class RearView : public ProcessorWithEditor
{
protected:
    RearView()
    {
        view.stopTimer();
        view.showRear(true);
    }

    juce::Image painted(float scale) { return paintedAt(view, scale); }
};

TEST_F(RearView, ThePanelIsRenderedOncePerPixelScale)
{
    struct Step
    {
        float scale;
        int renders;
    };
    const Step steps[] = {{1.0f, 1}, {1.0f, 1}, {1.009f, 1}, {2.0f, 2}, {2.0f, 2}, {1.0f, 3}};
    for (const auto& step : steps)
    {
        painted(step.scale);
        EXPECT_EQ(HardwareViewInsides::picture(view, HardwareViewInsides::Picture::Rear).renders, step.renders)
            << step.scale;
        EXPECT_EQ(HardwareViewInsides::picture(view, HardwareViewInsides::Picture::Rear).image.getWidth(),
                  static_cast<int>(std::ceil(
                      1220.0f * HardwareViewInsides::picture(view, HardwareViewInsides::Picture::Rear).scale)));
    }
    // Cables, hover and the information box are drawn over the picture, never into it.
    processor->plugCable(3, true);
    HardwareViewInsides::showPointer(view, {HitKind::Jack, 3});
    painted(1.0f);
    EXPECT_EQ(HardwareViewInsides::picture(view, HardwareViewInsides::Picture::Rear).renders, 3);
}

TEST_F(RearView, AVoiceOutputIsOnWhileItsBusHasChannels)
{
    for (int voice = 0; voice < 11; ++voice)
        EXPECT_FALSE(HardwareViewInsides::voiceBusOn(view, voice)) << voice; // the voice buses start disabled
    ASSERT_TRUE(processor->getBus(false, 4)->enable(true));
    EXPECT_TRUE(HardwareViewInsides::voiceBusOn(view, 3));
    EXPECT_FALSE(HardwareViewInsides::voiceBusOn(view, 2));
    EXPECT_FALSE(HardwareViewInsides::voiceBusOn(view, -1));
    EXPECT_FALSE(HardwareViewInsides::voiceBusOn(view, 11)); // no bus 12
}

TEST_F(RearView, GoldensWithThreeCablesOneToAnOutputTheHostKeepsOff)
{
    // BD and SD play on their own outputs; CP/MA has its cable in but its bus off, and
    // the pointer is on its jack: a dashed grey tag, and the box says the host has it off.
    for (int voice : {0, 1, 6})
        processor->plugCable(voice, true);
    ASSERT_TRUE(processor->getBus(false, 1)->enable(true));
    ASSERT_TRUE(processor->getBus(false, 2)->enable(true));
    HardwareViewInsides::showPointer(view, {HitKind::Jack, 6});

    const auto atOne = painted(1.0f);
    EXPECT_TRUE(testkit::matchesGolden(atOne, "rear_view_three_cables_x1"));
    EXPECT_TRUE(testkit::matchesGolden(painted(2.0f), "rear_view_three_cables_x2"));

    // The hover ring in the accent colour, 9.4 mm out from the jack's centre.
    const auto ring = jackPosition(6) * 2.4f;
    bool orange = false;
    for (int dy = -1; dy <= 1; ++dy)
        orange =
            orange
            || atOne.getPixelAt(juce::roundToInt(ring.x), juce::roundToInt(ring.y - 9.4f * 2.4f) + dy).getRed() > 200;
    EXPECT_TRUE(orange);
}

TEST_F(RearView, GoldenOfTheProgramWhereACableKeepsItsVoiceInTheMainMix)
{
    // The standalone program turns no voice output on: the CP/MA cable's tag says the
    // voice plays in the main mix, and so does the box for its jack under the pointer.
    VO808ProcessorInsides::setVoiceOutputsAvailable(*processor, false);
    processor->plugCable(6, true);
    HardwareViewInsides::showPointer(view, {HitKind::Jack, 6});
    EXPECT_TRUE(testkit::matchesGolden(painted(1.0f), "rear_view_program_cable_x1"));
}

TEST_F(RearView, GoldenWithNoCableAndTheStatusLineWhole)
{
    // Voice mode and no cable: the longest line of the REAR view is drawn whole
    // beside the voice names, and only the master cable hangs.
    EXPECT_EQ(HardwareViewInsides::statusTexts(view).status,
              "VOICE MODE (no CPU ROM): MIDI plays the voices   MULTI OUT: no cables, all on the main out");
    EXPECT_TRUE(testkit::matchesGolden(painted(1.0f), "rear_view_no_cable_x1"));
}

} // namespace
} // namespace testkit
