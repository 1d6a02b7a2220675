/*
 * Follows a unit's calibration through a complete processor. changeUnit sets the serial, the
 * portion switch and, on request, the trimmer parameters; makeCalibration then joins the unit's
 * figures with the current trimmer positions, and the voice engine and machine core take up the
 * result. The tests read these inner stages through the Insides classes. Each test gets a fresh
 * processor without worker threads.
 */
#include "tests/support/ProcessorTestSupport.h"
#include "machine/VO808ProcessorInsides.h"
#include "engine/voices/VoiceEngineInsides.h"

#include <gtest/gtest.h>

namespace testkit {
using namespace vo808;
namespace {

// Counts the host notifications of each parameter.
class NotificationCounter : public juce::AudioProcessorListener
{
public:
    // A repeated notice raises the count of the same index instead of adding an entry, so the
    // total and the map size together tell repeats from different parameters.
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override { ++changes[index]; }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    std::map<int, int> changes;
};

class UnitCalibration : public ::testing::Test
{
protected:
    // Must stay declared before the processor: members are built in order, so the zero is in force
    // when the processor is constructed, and it is lifted after the processor is gone.
    const ScopedWorkers workers{0};
    std::unique_ptr<VO808Processor> processor = makeProcessor();

    void setTrimmer(int kind, float value)
    {
        processor->parameter(VO808Processor::trimmerIds[kind])->setValueNotifyingHost(value);
    }
    float trimmer(int kind) const { return parameterValue(*processor, VO808Processor::trimmerIds[kind]); }
};

TEST_F(UnitCalibration, DefaultUnitUsesItsExactQuantitiesUntilATrimmerMoves)
{
    EXPECT_EQ(processor->copyUnit().serial, 103852);
    EXPECT_TRUE(processor->copyUnit().portion);
    const Calibration unit = unitCalibration();
    Calibration calibration = VO808ProcessorInsides::makeCalibration(*processor);
    EXPECT_EQ(calibration.metalFrequency[0], unit.metalFrequency[0]);
    EXPECT_EQ(calibration.noiseLevel, unit.noiseLevel);
    EXPECT_EQ(calibration.cpOffset, unit.cpOffset);
    EXPECT_TRUE(calibration.partValues.empty() || calibration.partValues == unit.partValues);
    EXPECT_DOUBLE_EQ(VO808ProcessorInsides::machineCore(*processor).intClockPeriod, 0.0019);
    // Whole: the measurements made in unitCalibration() (the voices against their
    // netlists) are of what the plug-in plays from the start.
    EXPECT_TRUE(calibration == unit);
    EXPECT_TRUE(vo808::VoiceEngineInsides::calibration(VO808ProcessorInsides::voiceEngine(*processor)) == unit);

    const float unitPosition = trimmer(KnobCowbell1);
    // The smallest step a float can make. Any difference from the unit's position switches this
    // frequency from the stored figure to the one computed through the knob map.
    setTrimmer(KnobCowbell1, std::nextafter(unitPosition, 1.0f));
    calibration = VO808ProcessorInsides::makeCalibration(*processor);
    EXPECT_EQ(calibration.metalFrequency[0],
              knobQuantity(KnobCowbell1, trimmer(KnobCowbell1), processor->copyUnit().clockParts));
    // Going back to the same float brings the stored figure back, so the choice rests on the
    // present position and not on whether the trimmer was ever moved.
    setTrimmer(KnobCowbell1, unitPosition);
    EXPECT_EQ(VO808ProcessorInsides::makeCalibration(*processor).metalFrequency[0], unit.metalFrequency[0]);
}

TEST_F(UnitCalibration, EarlySerialChangesPartsAndPortionReachesTheCalibration)
{
    // Taken before the change, because the false third argument of changeUnit must leave the six
    // parameters where they are.
    const std::vector<float> before = [this] {
        std::vector<float> values;
        for (int i = 0; i < 6; ++i)
            values.push_back(trimmer(i));
        return values;
    }();
    ASSERT_TRUE(processor->changeUnit(299, false, false));
    EXPECT_TRUE(processor->copyUnit().clockParts.earlyNoise);
    EXPECT_EQ(processor->copyUnit().clockParts.intC2, 0.0);
    EXPECT_FALSE(processor->copyUnit().unitTrims.exact[KnobCowbell1]);
    EXPECT_TRUE(VO808ProcessorInsides::trimmersPending(*processor)); // a new unit: every trimmer is taken up anew
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(trimmer(i), before[static_cast<size_t>(i)]) << i; // without setTrimmers nothing moves

    const Calibration calibration = VO808ProcessorInsides::makeCalibration(*processor);
    EXPECT_FALSE(calibration.sdPortionChanged);
    EXPECT_FALSE(calibration.cpPortionChanged);
    // Serial 299 is below both thresholds, so the values of the 300 rows (int.r49) and of the
    // 10600 rows (noise.r131 below) are present together.
    EXPECT_EQ(calibration.partValues.at("int.r49"), 150000.0);
    EXPECT_EQ(calibration.partValues.at("cp.r106"), 22000.0);
    // No block has run yet: the engine already holds the new parts when changeUnit returns.
    EXPECT_EQ(vo808::VoiceEngineInsides::calibration(VO808ProcessorInsides::voiceEngine(*processor))
                  .partValues.at("noise.r131"),
              300000.0);
    EXPECT_FALSE(
        vo808::VoiceEngineInsides::calibration(VO808ProcessorInsides::voiceEngine(*processor)).sdPortionChanged);
}

TEST_F(UnitCalibration, ApplySerialWithTrimmersNotifiesTheHostSixTimes)
{
    NotificationCounter counter;
    processor->addListener(&counter);
    // Passing the current portion back keeps it as it is, and true asks for the trimmers to be
    // set.
    ASSERT_TRUE(processor->changeUnit(299, processor->copyUnit().portion, true));
    processor->removeListener(&counter);

    int total = 0;
    for (const auto& [index, count] : counter.changes)
        total += count;
    // Six notices spread over six indices means exactly one for each trimmer.
    EXPECT_EQ(total, 6);
    EXPECT_EQ(counter.changes.size(), 6u);
    // Positions are doubles and parameters are floats; the cast rounds the expected value in the
    // same way, so plain equality holds.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(trimmer(i), static_cast<float>(processor->copyUnit().unitTrims.positions[static_cast<size_t>(i)]))
            << i;
    EXPECT_EQ(trimmer(KnobCowbell1), 1.0f);

    // The next block takes up the new INT clock timing.
    processor->prepareToPlay(48000.0, 64);
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    processor->processBlock(buffer, midi);
    EXPECT_NEAR(VO808ProcessorInsides::machineCore(*processor).intClockPeriod, 0.0019, 1e-9);
    // changeUnit raises this flag; after preparing and one block it must be down again.
    EXPECT_FALSE(VO808ProcessorInsides::trimmersPending(*processor));
}

} // namespace
} // namespace testkit
