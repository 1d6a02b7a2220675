#pragma once

// Shared pieces of the TR-808 processor's tests: JUCE initialised once for the
// program, and a processor built the way the driver's factory builds one.

#include "tests/support/ScopedSwitch.h"
#include "machine/VO808Processor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace testkit {

// A processor without a ROM (voice mode) or with the given bytes as its ROM.
std::unique_ptr<VO808Processor> makeProcessor(const juce::MemoryBlock* rom = nullptr);

// A ROM image of the given size that keeps the CPU in a tight loop.
juce::MemoryBlock idleRom(size_t size = 2048);

// A ROM image assembled from a test program, padded to 2,048 bytes.
juce::MemoryBlock assembledRom(std::string_view source);

// A ROM whose every INT-clock interrupt lowers and raises the step trigger once,
// with the instrument lines of port 5 at instrumentNibble (4: the bass drum, 12:
// the bass drum accented): one step per INT cycle.
juce::MemoryBlock intStepRom(int instrumentNibble = 4);

// The host's transport as a test sets it; no position at all when hasPosition is false.
class TestPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override;

    bool hasPosition = true;
    bool playing = false;
    juce::Optional<double> bpm;
    juce::Optional<double> ppq;
};

// A parameter's value in its own range, read through its parameter: a choice's
// index, a switch's 0 or 1, a knob's 0..1 (0 when there is no such parameter).
float parameterValue(const VO808Processor& processor, juce::StringRef id);

// The largest magnitude on one channel (infinity for a value that is no number).
float channelPeak(const juce::AudioBuffer<float>& buffer, int channel);

// The instrument bits the voice engine saw at each host sample from the scope's
// ring position `from` on (the first internal sample of each host sample).
std::vector<int> capturedBits(const VO808Processor& processor, std::uint32_t from, int hostSamples);

// The host samples at which the captured bits turn from 0 to a trigger word.
std::vector<int> onsets(const std::vector<int>& bits);

using testkit::ScopedWorkers;

} // namespace testkit
