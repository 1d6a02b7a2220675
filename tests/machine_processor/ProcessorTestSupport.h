#pragma once

// Shared pieces of the TR-808 processor's tests: JUCE initialised once for the
// program, and a processor built the way the driver's factory builds one.

#include "machine/VO808Processor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace vo808::test
{

// A processor without a ROM (voice mode) or with the given bytes as its ROM.
std::unique_ptr<VO808Processor> makeProcessor(const juce::MemoryBlock* rom = nullptr);

// A ROM image of the given size that keeps the CPU in a tight loop.
juce::MemoryBlock idleRom(size_t size = 2048);

// Sets an environment variable for the lifetime of the object (null: unset).
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* name, const char* value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    juce::String name;
    juce::String previous;
    bool hadPrevious = false;
};

} // namespace vo808::test
