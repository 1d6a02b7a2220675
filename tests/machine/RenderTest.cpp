#include "tests/support/ProcessorTestSupport.h"
#include "machine/VO808ProcessorInsides.h"
#include "engine/voices/VoiceEngineInsides.h"

#include <gtest/gtest.h>

#include <cmath>

namespace testkit {
using namespace vo808;
namespace {

// Builds the processor, prepares it at both rates, and renders silence and then
// a bass drum triggered directly through the voice engine.
TEST(Render, SilenceThenSoundAtBothRates)
{
    const ScopedWorkers workers(2);
    auto processor = makeProcessor();
    juce::MidiBuffer midi;
    for (const double rate : {44100.0, 48000.0})
    {
        SCOPED_TRACE(rate);
        processor->prepareToPlay(rate, 512);
        EXPECT_EQ(vo808::VoiceEngineInsides::hostRate(VO808ProcessorInsides::voiceEngine(*processor)), rate);
        EXPECT_EQ(processor->getLatencySamples(), 0);

        juce::AudioBuffer<float> buffer(2, 512);
        buffer.clear();
        processor->processBlock(buffer, midi);
        EXPECT_LT(channelPeak(buffer, 0), 1e-3f);
        processor->processBlock(buffer, midi);
        EXPECT_LT(channelPeak(buffer, 0), 1e-3f);

        // The bass drum with its accent, for the length of one trigger pulse.
        const int pulse = static_cast<int>(rate * 0.0012);
        juce::MidiBuffer note;
        note.addEvent(juce::MidiMessage::noteOn(10, 36, static_cast<juce::uint8>(127)), 0);
        juce::AudioBuffer<float> pulseBuffer(2, pulse);
        processor->processBlock(pulseBuffer, note);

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
        processor->setPower(false);
        processor->processBlock(buffer, midi);
        const int ramp = static_cast<int>(std::ceil(rate * 0.005));
        for (int k = ramp + 1; k < buffer.getNumSamples(); ++k)
            ASSERT_EQ(buffer.getSample(0, k), 0.0f) << k;
        processor->setPower(true);
        processor->processBlock(buffer, midi);
    }
}

TEST(Render, AVoiceWithItsCableInIsHeardOnItsBusOnly)
{
    const ScopedWorkers workers(0);
    auto processor = makeProcessor();
    ASSERT_TRUE(processor->enableAllBuses());
    processor->prepareToPlay(48000.0, 256);
    processor->plugCable(0, true);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer(processor->getTotalNumOutputChannels(), 256);
    processor->processBlock(buffer, midi);
    juce::MidiBuffer note; // the bass drum with its accent
    note.addEvent(juce::MidiMessage::noteOn(10, 36, static_cast<juce::uint8>(127)), 0);
    juce::AudioBuffer<float> pulse(buffer.getNumChannels(), 57);
    processor->processBlock(pulse, note);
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
