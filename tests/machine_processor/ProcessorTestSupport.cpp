/*
 * Hooks JUCE's start and stop into googletest's run, and supplies processors, zero-filled ROMs and
 * a guard that puts an environment variable back on destruction.
 */
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vo808::test
{

namespace
{

class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

// Runs during static initialisation, so it is registered before RUN_ALL_TESTS; googletest owns and
// deletes the object.
[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new JuceEnvironment());

} // namespace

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

ScopedEnvironment::ScopedEnvironment(const char* variable, const char* value)
    : name(variable)
{
    if (const char* old = std::getenv(variable))
    {
        hadPrevious = true;
        // Copied before the change below, since setenv or unsetenv may invalidate the pointer from
        // getenv.
        previous = old;
    }
    if (value != nullptr)
        ::setenv(variable, value, 1);
    else
        ::unsetenv(variable);
}

ScopedEnvironment::~ScopedEnvironment()
{
    // The flag tells a variable that was set but empty from one that was unset.
    if (hadPrevious)
        ::setenv(name.toRawUTF8(), previous.toRawUTF8(), 1);
    else
        ::unsetenv(name.toRawUTF8());
}

} // namespace vo808::test
