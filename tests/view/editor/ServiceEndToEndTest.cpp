// The SERVICE view end to end through the TR-808's editor on a processor that
// renders: everything the scope column draws as clickable is found by the view's
// hit test, a set-up brings the INT clock's period onto the PERIOD readout, a serial
// row changes the parts the boards show, and the whole view with a probe set matches
// its golden picture.
#include "tests/support/MachineEditorTestSupport.h"

#include "tests/support/GoldenImage.h"
#include "view/panel/ViewGeometry.h"
#include "view/service/BoardModel.h"
#include "view/service/PartValues.h"
#include "view/service/ScopeColumn.h"
#include "view/service/Trimmers.h"
#include "view/editor/HardwareViewInsides.h"

namespace testkit {
using namespace vo808;
namespace {

std::string describe(const Hit& hit)
{
    return "{" + std::to_string(static_cast<int>(hit.kind)) + ", " + std::to_string(hit.index) + "}";
}

class ServiceEndToEnd : public ProcessorWithEditor
{
protected:
    ServiceEndToEnd()
    {
        processor->prepareToPlay(48000.0, 64);
        view.setVisible(true);
        view.showService(true);
    }

    void render(double seconds)
    {
        juce::AudioBuffer<float> buffer(2, 64);
        juce::MidiBuffer midi;
        for (int done = 0; done < seconds * 48000.0; done += 64)
            processor->processBlock(buffer, midi);
    }

    void click(juce::Point<float> at)
    {
        const juce::ModifierKeys left{juce::ModifierKeys::leftButtonModifier};
        view.mouseDown(mouseEventOn(view, at, left, at));
        view.mouseUp(mouseEventOn(view, at, left, at));
    }

    juce::String probe() const
    {
        juce::String first, second;
        processor->scopeCapture().copyNames(first, second);
        return first;
    }
};

TEST_F(ServiceEndToEnd, TheCentreOfEverythingTheColumnDrawsAsClickableFindsIt)
{
    struct Case
    {
        float x, y;
        Hit hit;
    };
    std::vector<Case> cases{
        {1026.0f, 22.0f, {HitKind::ScopeField, 0}}, // the probe caption
        {1164.0f, 22.0f, {HitKind::ScopeField, 2}}, // the time base
        {1163.0f, 42.0f, {HitKind::ScopeField, 3}}, // volts per division
        {995.0f, 42.0f, {HitKind::ScopeField, 5}},  // the trigger
        {1083.0f, 674.5f, {HitKind::PortionChoice, 0}}, {1161.0f, 674.5f, {HitKind::PortionChoice, 1}},
    };
    for (int k = 0; k < 6; ++k)
    {
        const float top = 300.0f + 36.0f * static_cast<float>(k);
        cases.push_back({1068.0f, top + 16.5f, {HitKind::TrimmerRow, k}});
        cases.push_back({1170.0f, top + 11.0f, {HitKind::SetUpButton, k}});
    }
    for (int r = 0; r < 3; ++r)
        cases.push_back({1068.0f, 570.5f + 36.0f * static_cast<float>(r), {HitKind::SerialRow, r}});

    for (const auto& c : cases)
    {
        const auto hit = HardwareViewInsides::hitTest(view, juce::Point<float>{c.x, c.y});
        EXPECT_EQ(hit, c.hit) << c.x << ", " << c.y << " gave " << describe(hit);
    }
}

TEST_F(ServiceEndToEnd, ASetUpClickOnTheFirstRowReadsTheIntClocksPeriodAfterTheTimer)
{
    click({1170.0f, 311.0f}); // row 0's SET UP
    EXPECT_EQ(probe(), juce::String("tp2"));
    EXPECT_EQ(scopeTitle(probe(), HardwareViewInsides::scope(view).caption), juce::String("SCOPE  on TP2  INT CLOCK"));

    render(0.8); // more than the 0.7 s and two windows the scope copies
    ASSERT_TRUE(pumpUntil([&] { return HardwareViewInsides::scope(view).reading > 0.0; }))
        << "the view's own timer measures";
    const auto measurement = measurementFor(probe());
    EXPECT_EQ(measurement.name, juce::String("PERIOD"));
    EXPECT_EQ(measurement.unit, juce::String("ms"));
    const auto shown = measurementText(probe(), HardwareViewInsides::scope(view).reading);
    EXPECT_NEAR(shown.getDoubleValue(), 1.90, 0.02 * 1.90) << shown;
    EXPECT_EQ(HardwareViewInsides::scope(view).traceMax.size(), 264u);
}

TEST_F(ServiceEndToEnd, AClickOnTheFirstSerialRowMakesTheBoardsAnEarlyUnits)
{
    const auto& model = boardModel();
    const PcbPart* r49 = nullptr;
    for (const auto& part : model.parts)
        if (part.ref == "R49" && model.boards[static_cast<size_t>(part.board)].id == "main")
            r49 = &part;
    ASSERT_NE(r49, nullptr);
    auto shownR49 = [&] {
        return shownValue(partValues(HardwareViewInsides::picture(view, HardwareViewInsides::Picture::Boards).serial),
                          model, *r49)
            .text;
    };

    ASSERT_TRUE(pumpUntil(
        [&] { return HardwareViewInsides::picture(view, HardwareViewInsides::Picture::Boards).serial != 0; }));
    EXPECT_EQ(HardwareViewInsides::picture(view, HardwareViewInsides::Picture::Boards).serial, 103852);
    EXPECT_EQ(shownR49(), juce::String("100k"));

    const juce::Point<float> row{1068.0f, 570.5f};
    EXPECT_EQ(serialRangeText(serialSteps(), 0), juce::String("SN 000001 - 000299"));
    click(row);
    EXPECT_EQ(processor->copyUnit().serial, 1);
    // The view's timer takes the new serial number up and drops the board picture.
    ASSERT_TRUE(pumpUntil(
        [&] { return HardwareViewInsides::picture(view, HardwareViewInsides::Picture::Boards).serial == 1; }));
    EXPECT_TRUE(HardwareViewInsides::picture(view, HardwareViewInsides::Picture::Boards).image.isNull());
    EXPECT_EQ(shownR49(), juce::String("150k"));
}

TEST_F(ServiceEndToEnd, TheWholeViewWithTheIntClockProbedMatchesItsGolden)
{
    // The INT CLOCK set-up, its trace and period measured, the pointer then resting on
    // the probe caption that opens the probe menu.
    click({1170.0f, 311.0f});
    render(0.8);
    ASSERT_TRUE(pumpUntil([&] { return HardwareViewInsides::scope(view).reading > 0.0; }));
    const juce::ModifierKeys none;
    view.mouseMove(mouseEventOn(view, {1026.0f, 22.0f}, none, {1026.0f, 22.0f}));
    ASSERT_EQ(HardwareViewInsides::hovered(view), (Hit{HitKind::ScopeField, 0}));

    ASSERT_EQ(editor->getLocalBounds(), juce::Rectangle<int>(0, 0, 1220, 772)) << "zoom 1";
    const auto picture = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
    EXPECT_TRUE(testkit::matchesGolden(picture, "service_view_editor_int_clock_probed"));
}

} // namespace
} // namespace testkit
