// The front panel as the view paints it: the values the live controls show, the lamps
// they light, the bubble of the control under the pointer, the cached printed picture
// and the goldens of the whole front view.
#include "tests/support/MachineEditorTestSupport.h"

#include "tests/support/GoldenImage.h"
#include "tests/support/RecordingContext.h"
#include "view/editor/HardwareView.h"
#include "view/panel/ParamValue.h"
#include "view/editor/HardwareViewInsides.h"

#include <set>

namespace testkit {
using namespace vo808;
namespace {

// Checks a HardwareView built on a real VO808Processor by going in at three levels: the lookups
// from panel names to values, the live controls recorded as drawing operations, and whole painted
// images. Parameters go in through the processor, while lamp levels and pointer state are put
// straight into the view. The view keeps what it is given between paints, so the order of calls
// within a test matters. Each test gets a fresh processor and view from the fixture.
class FrontPaint : public ::testing::Test
{
protected:
    // Copies the view's own snapshot and changes the power flag alone, so the tests start with
    // power on and all other state as the view set it up. Tests that need lit lamps copy the
    // snapshot again and so keep the power on.
    FrontPaint()
    {
        auto on = HardwareViewInsides::snapshot(view);
        on.power = true;
        HardwareViewInsides::showSnapshot(view, on);
    }

    void set(const char* id, float normalised) { processor->parameter(id)->setValueNotifyingHost(normalised); }

    juce::Image painted(float scale) { return view.createComponentSnapshot(view.getLocalBounds(), true, scale); }

    // The order of these members matters: each is built from those above it and destroyed before
    // them. The view refers to the processor, the processor is made from the ROM bytes, and the
    // platform override is in place before either exists.
    FakePlatform fake;
    ScopedViewPlatform scoped{fake.platform()};
    const juce::MemoryBlock rom = idleRom();
    std::unique_ptr<VO808Processor> processor = makeProcessor(&rom);
    HardwareView view{*processor};
};

TEST_F(FrontPaint, ParameterValuesAndChoicesBehindPanelNames)
{
    set("lc", 1.0f);
    set("prescale", 1.0f); // the last of four
    set("bd_level", 0.7f);
    set("bd_tone", 0.5f);
    // The last cases are names without a parameter, the empty one included, which must read as 0.
    // The choice of a two-way parameter is its value rounded with exactly one half going down: 0.7
    // gives 1, 0.5 gives 0.
    struct Case
    {
        const char* name;
        float value;
        int choice;
    };
    for (const auto& c :
         {Case{"lc_switch", 1.0f, 1}, Case{"lc", 1.0f, 1}, Case{"prescale", 1.0f, 3}, Case{"bd_level", 0.7f, 1},
          Case{"bd_tone", 0.5f, 0}, Case{"nothing", 0.0f, 0}, Case{"nothing_switch", 0.0f, 0}, Case{"", 0.0f, 0}})
    {
        EXPECT_NEAR(paramValue(*processor, c.name), c.value, 1.0e-4f) << c.name;
        EXPECT_EQ(choiceIndex(*processor, c.name), c.choice) << c.name;
    }
    set("prescale", 1.0f / 3.0f);
    // Four choices are spread evenly over 0 to 1, so choice 1 sits at 1/3 and choice 3 at 1.
    EXPECT_EQ(choiceIndex(*processor, "prescale"), 1);
    set("lc", 0.0f);
    EXPECT_EQ(choiceIndex(*processor, "lc_switch"), 0);
}

TEST_F(FrontPaint, EachLampReadsItsOwnLevel)
{
    PanelSnapshot s;
    // Levels run from 0.01 to 0.16 for the steps and from 0.21 to 0.24 for the others, so no two
    // lamps agree and a mixed-up lookup shows. The exact comparison below holds because the
    // division rounds to the same float as the literal: lamp 7 gets 7 / 100, which is 0.07f.
    for (int i = 0; i < 16; ++i)
        s.stepLamps[i] = static_cast<float>(i + 1) / 100.0f;
    s.variationA = 0.21f;
    s.variationB = 0.22f;
    s.firstPart = 0.23f;
    s.secondPart = 0.24f;
    struct Case
    {
        const char* id;
        float level;
    };
    // Step numbers are held within 1 to 16: 99 reads lamp 16, while 0, a letter or no number at
    // all reads lamp 1. Other unknown ids read as dark.
    for (const auto& c :
         {Case{"led_step_1", 0.01f}, Case{"led_step_7", 0.07f}, Case{"led_step_16", 0.16f}, Case{"led_step_99", 0.16f},
          Case{"led_step_0", 0.01f}, Case{"led_step_x", 0.01f}, Case{"led_step_", 0.01f},
          Case{"led_variation_a", 0.21f}, Case{"led_variation_b", 0.22f}, Case{"led_part_1st", 0.23f},
          Case{"led_part_2nd", 0.24f}, Case{"led_other", 0.0f}, Case{"", 0.0f}})
        EXPECT_EQ(ledLevel(s, c.id), c.level) << c.id;

    // Every lamp of the panel has a lamp of its own.
    HardwareViewInsides::showSnapshot(view, s);
    // A set drops repeats, so 20 entries mean that all 16 step levels and the 4 others are
    // reached. A 0 among them would be a lamp whose id matched nothing.
    std::set<float> levels;
    for (const auto& e : panelElements())
        if (e.type == "led")
            levels.insert(HardwareViewInsides::ledLevel(view, e));
    EXPECT_EQ(levels.size(), 20u);
    EXPECT_EQ(levels.count(0.0f), 0u);
}

TEST_F(FrontPaint, TheBubbleNamesTheControlsParameterBelowIt)
{
    const int level = elementWithId("knob_bd_level");
    HardwareViewInsides::showPointer(view, {HitKind::Knob, level});
    const auto bubble = HardwareViewInsides::controlBubble(view);
    ASSERT_TRUE(bubble.has_value());
    // No parameter is set here, so 7.5 is the default of BD Level; a new default changes this
    // text.
    EXPECT_EQ(bubble->text, "BD Level  7.5");
    const auto& box = panelElements()[static_cast<size_t>(level)].box;
    // Boxes are in panel millimetres and the bubble in view pixels, 2.4 to the millimetre, with a
    // gap of 4 pixels under the control.
    EXPECT_FLOAT_EQ(bubble->area.getY(), box.getBottom() * 2.4f + 4.0f);
    EXPECT_FLOAT_EQ(bubble->area.getCentreX(), box.getCentreX() * 2.4f);
    EXPECT_TRUE(juce::Rectangle<float>(0.0f, 0.0f, 1220.0f, 732.0f).contains(bubble->area));

    // POWER has no parameter, keys have no bubble; what the mouse holds wins over the hover.
    HardwareViewInsides::showPointer(view, {HitKind::Power, elementWithId("power_button")});
    EXPECT_FALSE(HardwareViewInsides::controlBubble(view).has_value());
    HardwareViewInsides::showPointer(view, {HitKind::Key, elementWithId("key_step_3")});
    EXPECT_FALSE(HardwareViewInsides::controlBubble(view).has_value());
    // The second argument is what the pointer is over, the third what the mouse holds. The key
    // alone gives no bubble, so the one expected here can come only from the held switch.
    HardwareViewInsides::showPointer(view, {HitKind::Key, elementWithId("key_step_3")},
                                     {HitKind::SlideSwitch, elementWithId("switch_lc_lt")});
    ASSERT_TRUE(HardwareViewInsides::controlBubble(view).has_value());
    EXPECT_TRUE(
        HardwareViewInsides::controlBubble(view)->text.startsWith(processor->parameter("lc")->getName(40) + "  "));
}

TEST_F(FrontPaint, ThePrintedPictureIsRenderedOnlyWhenThePixelScaleMoves)
{
    struct Step
    {
        float scale;
        int renders;
        int width;
    };
    // The render counts add up over the steps, so their order matters. At 1.008 the picture made
    // for 1.0 is kept, still 1220 wide. Going back to 1.0 after 2.0 costs a third render, because
    // only the latest scale is held.
    for (const auto& step : {Step{1.0f, 1, 1220}, Step{1.0f, 1, 1220}, Step{1.008f, 1, 1220}, Step{2.0f, 2, 2440},
                             Step{2.0f, 2, 2440}, Step{1.0f, 3, 1220}})
    {
        painted(step.scale);
        EXPECT_EQ(HardwareViewInsides::picture(view, HardwareViewInsides::Picture::Front).renders, step.renders)
            << step.scale;
        EXPECT_EQ(HardwareViewInsides::picture(view, HardwareViewInsides::Picture::Front).image.getWidth(), step.width)
            << step.scale;
    }
}

TEST_F(FrontPaint, OnTheBoardsTheStepKeysAndStepLampsLie62MmLower)
{
    // Lit lamps glow (a radial fill fading out): step lamp 1 and BASIC VARIATION A.
    auto lit = HardwareViewInsides::snapshot(view);
    lit.stepLamps[0] = 1.0f;
    lit.variationA = 1.0f;
    HardwareViewInsides::showSnapshot(view, lit);
    // Records the drawing operations instead of pixels and keeps the centres of radial gradients
    // that start translucent, which picks out the glows. The centres are in device coordinates,
    // here 2 per millimetre.
    const auto glows = [this](bool lowered) {
        testkit::RecordingContext context;
        juce::Graphics g(context);
        HardwareViewInsides::drawLiveControls(view, g, juce::AffineTransform::scale(2.0f), lowered);
        std::vector<juce::Point<float>> centres;
        for (const auto& op : context.ops)
            if (op.fill.isGradient() && op.fill.gradient->isRadial && !op.fill.gradient->getColour(0).isOpaque())
                centres.push_back(op.deviceBounds().getCentre());
        return centres;
    };
    const auto front = glows(false), boards = glows(true);
    // Two glows exactly: unlit lamps must add none, and the indexing below relies on both being
    // there.
    ASSERT_EQ(front.size(), 2u);
    ASSERT_EQ(boards.size(), 2u);
    const auto step = panelElements()[static_cast<size_t>(elementWithId("led_step_1"))].centre;
    const auto variation = panelElements()[static_cast<size_t>(elementWithId("led_variation_a"))].centre;
    // On the front in element order; on the boards the step lamp comes last, in the lower pass.
    EXPECT_LT(front[0].getDistanceFrom(variation * 2.0f), 1.0e-3f);
    EXPECT_LT(front[1].getDistanceFrom(step * 2.0f), 1.0e-3f);
    EXPECT_LT(boards[0].getDistanceFrom(variation * 2.0f), 1.0e-3f);
    // The 62 mm shift is added before scaling, so the lamp lands 124 device units lower.
    EXPECT_LT(boards[1].getDistanceFrom((step + juce::Point<float>(0.0f, 62.0f)) * 2.0f), 1.0e-3f);
}

TEST_F(FrontPaint, GoldensAtScalesOneAndTwo)
{
    // The default goldens must be painted before the lamps, key and pointer below are changed,
    // since the view would carry those into the picture.
    for (const auto& [scale, name] :
         {std::pair{1.0f, "machine_front_defaults_x1"}, {2.0f, "machine_front_defaults_x2"}})
        EXPECT_TRUE(testkit::matchesGolden(painted(scale), name));

    // Lamps lit, step key 3 held by the mouse, the pointer on BD LEVEL.
    auto lit = HardwareViewInsides::snapshot(view);
    // Lights step lamps 1, 5, 9 and 13 fully; lamp 6 gets 0.4, so the golden also covers a partly
    // lit lamp.
    for (int i = 0; i < 16; i += 4)
        lit.stepLamps[i] = 1.0f;
    lit.stepLamps[5] = 0.4f;
    lit.variationA = 1.0f;
    lit.firstPart = 1.0f;
    HardwareViewInsides::showSnapshot(view, lit);
    view.panelKeys().mousePress(keyElement("step3"), juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), true);
    HardwareViewInsides::showPointer(view, {HitKind::Knob, elementWithId("knob_bd_level")});
    for (const auto& [scale, name] : {std::pair{1.0f, "machine_front_lit_x1"}, {2.0f, "machine_front_lit_x2"}})
        EXPECT_TRUE(testkit::matchesGolden(painted(scale), name));
    // Lets go of the key pressed above, so that none is still held when the fixture is torn down.
    view.panelKeys().releaseAll();
}

} // namespace
} // namespace testkit
