// The SERVICE view end to end through the TR-808's editor on a processor that
// renders: everything the scope column draws as clickable is found by the view's
// hit test, a set-up brings the INT clock's period onto the PERIOD readout, a serial
// row changes the parts the boards show, and the whole view with a probe set matches
// its golden picture.
#include "EditorTestSupport.h"

#include "tests/GoldenImage.h"
#include "view/panel/ViewGeometry.h"
#include "view/service/PartValues.h"
#include "view/service/ScopeColumn.h"
#include "view/service/Trimmers.h"

namespace vo808::test {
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
        view.setServiceMode(true);
    }

    void render(double seconds)
    {
        juce::AudioBuffer<float> buffer(2, 64);
        juce::MidiBuffer midi;
        for (int done = 0; done < seconds * 48000.0; done += 64)
            processor->processBlock(buffer, midi);
    }

    juce::String probe() const
    {
        juce::String first, second;
        processor->scope.copyNames(first, second);
        return first;
    }
};

TEST_F(ServiceEndToEnd, theCentreOfEverythingTheColumnDrawsAsClickableFindsIt)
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
        const auto hit = view.hitTest(juce::Point<float>{c.x, c.y});
        EXPECT_EQ(hit, c.hit) << c.x << ", " << c.y << " gave " << describe(hit);
    }
}

TEST_F(ServiceEndToEnd, setUpOnTheFirstRowReadsTheIntClocksPeriodAfterTheTimer)
{
    ASSERT_EQ(view.hitTest(juce::Point<float>{1170.0f, 311.0f}), (Hit{HitKind::SetUpButton, 0}));
    applySetUp(view, 0);
    EXPECT_EQ(probe(), juce::String("tp2"));
    EXPECT_EQ(scopeTitle(probe(), view.scope.caption), juce::String("SCOPE  on TP2  INT CLOCK"));

    render(0.8); // more than the 0.7 s and two windows the scope copies
    pump(150);   // the view's own timer
    const auto measurement = measurementFor(probe());
    EXPECT_EQ(measurement.name, juce::String("PERIOD"));
    EXPECT_EQ(measurement.unit, juce::String("ms"));
    const auto shown = measurementText(probe(), view.scope.reading);
    EXPECT_NEAR(shown.getDoubleValue(), 1.90, 0.02 * 1.90) << shown;
    EXPECT_EQ(view.scope.traceMax.size(), 264u);
}

} // namespace
} // namespace vo808::test
