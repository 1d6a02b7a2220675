#include "tests/support/ProcessorTestSupport.h"

#include <gtest/gtest.h>

namespace testkit {
using namespace vo808;
namespace {

// Counts the host notifications of each parameter.
class NotificationCounter : public juce::AudioProcessorListener
{
public:
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override { ++changes[index]; }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    std::map<int, int> changes;
};

class UnitCalibration : public ::testing::Test
{
protected:
    const ScopedWorkers workers{0};
    std::unique_ptr<VO808Processor> processor = makeProcessor();

    void setTrimmer(int kind, float value)
    {
        processor->parameters.getParameter(VO808Processor::trimmerIds[kind])->setValueNotifyingHost(value);
    }
    float trimmer(int kind) const { return processor->trimmerValues[kind]->load(); }
};

TEST_F(UnitCalibration, defaultUnitUsesItsExactQuantitiesUntilATrimmerMoves)
{
    EXPECT_EQ(processor->serial, 103852);
    EXPECT_TRUE(processor->portion);
    const Calibration unit = unitCalibration();
    Calibration calibration = processor->makeCalibration();
    EXPECT_EQ(calibration.metalFrequency[0], unit.metalFrequency[0]);
    EXPECT_EQ(calibration.noiseLevel, unit.noiseLevel);
    EXPECT_EQ(calibration.cpOffset, unit.cpOffset);
    EXPECT_TRUE(calibration.partValues.empty() || calibration.partValues == unit.partValues);
    EXPECT_DOUBLE_EQ(processor->machine.intClockPeriod, 0.0019);

    const float unitPosition = trimmer(KnobCowbell1);
    setTrimmer(KnobCowbell1, std::nextafter(unitPosition, 1.0f));
    calibration = processor->makeCalibration();
    EXPECT_EQ(calibration.metalFrequency[0], knobQuantity(KnobCowbell1, trimmer(KnobCowbell1), processor->clockParts));
    setTrimmer(KnobCowbell1, unitPosition);
    EXPECT_EQ(processor->makeCalibration().metalFrequency[0], unit.metalFrequency[0]);
}

TEST_F(UnitCalibration, earlySerialChangesPartsAndPortionReachesTheCalibration)
{
    processor->serial = 299;
    processor->portion = false;
    const std::vector<float> before = [this] {
        std::vector<float> values;
        for (int i = 0; i < 6; ++i)
            values.push_back(trimmer(i));
        return values;
    }();
    processor->applySerial(false);
    EXPECT_TRUE(processor->clockParts.earlyNoise);
    EXPECT_EQ(processor->clockParts.intC2, 0.0);
    EXPECT_FALSE(processor->unitTrims.exact[KnobCowbell1]);
    for (float last : processor->lastTrimmers)
        EXPECT_EQ(last, -1.0f);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(trimmer(i), before[static_cast<size_t>(i)]) << i; // without setTrimmers nothing moves

    const Calibration calibration = processor->makeCalibration();
    EXPECT_FALSE(calibration.sdPortionChanged);
    EXPECT_FALSE(calibration.cpPortionChanged);
    EXPECT_EQ(calibration.partValues.at("int.r49"), 150000.0);
    EXPECT_EQ(calibration.partValues.at("cp.r106"), 22000.0);
    EXPECT_EQ(processor->engine.calibration.partValues.at("noise.r131"), 300000.0);
    EXPECT_FALSE(processor->engine.calibration.sdPortionChanged);
}

TEST_F(UnitCalibration, applySerialWithTrimmersNotifiesTheHostSixTimes)
{
    NotificationCounter counter;
    processor->addListener(&counter);
    processor->serial = 299;
    processor->applySerial(true);
    processor->removeListener(&counter);

    int total = 0;
    for (const auto& [index, count] : counter.changes)
        total += count;
    EXPECT_EQ(total, 6);
    EXPECT_EQ(counter.changes.size(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(trimmer(i), static_cast<float>(processor->unitTrims.positions[static_cast<size_t>(i)])) << i;
    EXPECT_EQ(trimmer(KnobCowbell1), 1.0f);

    // The next block takes up the new INT clock timing.
    processor->prepareToPlay(48000.0, 64);
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    processor->processBlock(buffer, midi);
    EXPECT_NEAR(processor->machine.intClockPeriod, 0.0019, 1e-9);
    EXPECT_EQ(processor->lastTrimmers[KnobCowbell1], 1.0f);
}

} // namespace
} // namespace testkit
