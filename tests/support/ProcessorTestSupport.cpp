/*
 * Supplies processor tests with their stimulus and their measurements. ROM images are built as raw
 * zero bytes or assembled from source text, and makeProcessor takes such an image or none. After a
 * render, the captured instrument bits are read back one per host sample and reduced to the
 * positions where steps begin; parameter values and channel peaks are read separately.
 */
#include "tests/support/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include "tests/support/JuceTestEnvironment.h"
#include "tests/support/Assembler.h"
#include "machine/VO808ProcessorInsides.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace testkit {

using namespace vo808;

std::unique_ptr<VO808Processor> makeProcessor(const juce::MemoryBlock* rom)
{
    return std::make_unique<VO808Processor>(rom, karvo::Artwork{});
}

juce::MemoryBlock idleRom(size_t size)
{
    // Zero bytes: the CPU runs through the ROM doing nothing visible.
    juce::MemoryBlock bytes(size, true);
    return bytes;
}

juce::MemoryBlock assembledRom(std::string_view source)
{
    // An image over 2,048 bytes fails the test without stopping it, and the resize then cuts it to
    // size.
    std::vector<std::uint8_t> image = testkit::assemble(source).bytes;
    EXPECT_LE(image.size(), 2048u);
    image.resize(2048, 0);
    return juce::MemoryBlock(image.data(), image.size());
}

juce::MemoryBlock intStepRom(int instrumentNibble)
{
    // The handler writes low before high so that every interrupt makes a fresh rising edge, and
    // runs EI before RT so that the next one is taken.
    return assembledRom(R"(
        ORG 0
        JMP start
        ORG 0x3C
        JMP handler
        ORG 0x40
start:  LDZ 5
        LI )" + std::to_string(instrumentNibble)
                        + R"(
        OP              ; the instrument lines
        EI
idle:   JCP idle
        ORG 0x100
handler:
        LDZ 8
        LI 0
        OP              ; trigger low
        LI 4
        OP              ; trigger high: a step
        EI
        RT
)");
}

juce::Optional<juce::AudioPlayHead::PositionInfo> TestPlayHead::getPosition() const
{
    if (!hasPosition)
        return {};
    PositionInfo info;
    info.setIsPlaying(playing);
    info.setBpm(bpm);
    info.setPpqPosition(ppq);
    return info;
}

float parameterValue(const VO808Processor& processor, juce::StringRef id)
{
    const juce::RangedAudioParameter* parameter = processor.parameter(id);
    // A null parameter fails both casts and ends as 0 below.
    if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*>(parameter))
        return static_cast<float>(choice->getIndex());
    if (const auto* onOff = dynamic_cast<const juce::AudioParameterBool*>(parameter))
        return onOff->get() ? 1.0f : 0.0f;
    return parameter != nullptr ? parameter->convertFrom0to1(parameter->getValue()) : 0.0f;
}

float channelPeak(const juce::AudioBuffer<float>& buffer, int channel)
{
    float highest = 0.0f;
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        // Tested before the maximum, because std::max would keep the old peak and drop a NaN.
        const float value = buffer.getSample(channel, i);
        if (!std::isfinite(value))
            return INFINITY;
        highest = std::max(highest, std::abs(value));
    }
    return highest;
}

std::vector<int> capturedBits(const VO808Processor& processor, std::uint32_t from, int hostSamples)
{
    // Internal samples per host sample: with a factor of 4 and from at 1000, the reads fall at
    // 1000, 1004, 1008.
    const auto factor = static_cast<std::uint32_t>(VO808ProcessorInsides::voiceEngine(processor).factor());
    std::vector<int> bits(static_cast<size_t>(hostSamples));
    for (int j = 0; j < hostSamples; ++j)
        bits[static_cast<size_t>(j)] = static_cast<int>(
            processor.scopeCapture().read(ScopeCapture::bitsRing, from + static_cast<std::uint32_t>(j) * factor));
    return bits;
}

// Bits 0, 5, 5, 0, 3 give 1 and 4. A nonzero first sample counts as an onset; a change between two
// nonzero words does not.
std::vector<int> onsets(const std::vector<int>& bits)
{
    std::vector<int> found;
    for (size_t j = 0; j < bits.size(); ++j)
        if (bits[j] != 0 && (j == 0 || bits[j - 1] == 0))
            found.push_back(static_cast<int>(j));
    return found;
}

} // namespace testkit
