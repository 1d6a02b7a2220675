#include "tests/support/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace testkit {
using namespace vo808;
namespace {

// Builds the processor, prepares it at both rates, and renders silence and then
// a bass drum triggered directly through the voice engine.
TEST(Render, silenceThenSoundAtBothRates)
{
    const ScopedWorkers workers(2);
    auto processor = makeProcessor();
    juce::MidiBuffer midi;
    for (const double rate : {44100.0, 48000.0})
    {
        SCOPED_TRACE(rate);
        processor->prepareToPlay(rate, 512);
        EXPECT_EQ(processor->engine.hostRate, rate);
        EXPECT_EQ(processor->getLatencySamples(), 0);

        juce::AudioBuffer<float> buffer(2, 512);
        buffer.clear();
        processor->processBlock(buffer, midi);
        EXPECT_LT(channelPeak(buffer, 0), 1e-3f);
        processor->processBlock(buffer, midi);
        EXPECT_LT(channelPeak(buffer, 0), 1e-3f);

        const int pulse = static_cast<int>(rate * 0.0012);
        processor->engine.stepPulse(true, Machine::BdBit | Machine::AcBit);
        processor->quiet = false;
        juce::AudioBuffer<float> pulseBuffer(2, pulse);
        processor->processBlock(pulseBuffer, midi);
        processor->engine.stepPulse(false, 0);

        float highest = channelPeak(pulseBuffer, 0);
        for (int i = 0; i < 8; ++i)
        {
            processor->processBlock(buffer, midi);
            highest = std::max(highest, channelPeak(buffer, 0));
            for (int k = 0; k < buffer.getNumSamples(); ++k)
                ASSERT_EQ(buffer.getSample(1, k), buffer.getSample(0, k)); // the main bus is the same on both sides
        }
        EXPECT_TRUE(std::isfinite(highest));
        EXPECT_GT(highest, 0.05f);
        EXPECT_GT(processor->copySnapshot().voiceLevels[0], 0.0f);

        // POWER off: the output fades to nothing within 5 ms.
        processor->power.store(false);
        processor->processBlock(buffer, midi);
        const int ramp = static_cast<int>(std::ceil(rate * 0.005));
        for (int k = ramp + 1; k < buffer.getNumSamples(); ++k)
            ASSERT_EQ(buffer.getSample(0, k), 0.0f) << k;
        processor->power.store(true);
        processor->processBlock(buffer, midi);
    }
}

TEST(Render, aVoiceWithItsCableInIsHeardOnItsBusOnly)
{
    const ScopedWorkers workers(0);
    auto processor = makeProcessor();
    ASSERT_TRUE(processor->enableAllBuses());
    processor->prepareToPlay(48000.0, 256);
    processor->cables[0].store(true);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer(processor->getTotalNumOutputChannels(), 256);
    processor->processBlock(buffer, midi);
    processor->engine.stepPulse(true, Machine::BdBit | Machine::AcBit);
    processor->quiet = false;
    juce::AudioBuffer<float> pulse(buffer.getNumChannels(), 57);
    processor->processBlock(pulse, midi);
    processor->engine.stepPulse(false, 0);
    float onBus = 0.0f;
    float onMain = 0.0f;
    float elsewhere = 0.0f;
    for (int i = 0; i < 8; ++i)
    {
        processor->processBlock(buffer, midi);
        onBus = std::max(onBus, channelPeak(buffer, 2));
        onMain = std::max(onMain, channelPeak(buffer, 0));
        elsewhere = std::max(elsewhere, channelPeak(buffer, 3));
    }
    EXPECT_GT(onBus, 0.05f);
    EXPECT_LT(onMain, onBus * 0.05f);
    EXPECT_EQ(elsewhere, 0.0f); // a bus without its cable is cleared
}

} // namespace
} // namespace testkit
