// Feeds arbitrary bytes to the TR-808 processor's setStateInformation, as a host
// restoring a project would. Nothing may crash, hang, allocate without bound or
// leak, and whatever a state leaves behind must save back to the same bytes
// after one more load.
//
// One processor serves every input: building one builds all of its circuits.

#include "machine/VO808Processor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

namespace {

juce::ScopedJuceInitialiser_GUI* juceRunning = nullptr;
VO808Processor* processor = nullptr;

} // namespace

// JUCE and the processor live until the process ends and are never torn down:
// JUCE's shutdown list is itself a static that may be gone by then.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    juceRunning = new juce::ScopedJuceInitialiser_GUI();
    vo808::machineSwitches.workers = 0;
    // A state with another serial number rebuilds every circuit; without
    // oversampling that rebuild takes half the time, and the circuits are not
    // what this target is about.
    vo808::engineSwitches.factor = 1;
    const juce::MemoryBlock rom(static_cast<size_t>(vo808::Machine::romSize), true);
    processor = new VO808Processor(&rom, karvo::Artwork{});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return 0;
    processor->setStateInformation(data, static_cast<int>(size));

    juce::MemoryBlock first;
    processor->getStateInformation(first);
    processor->setStateInformation(first.getData(), static_cast<int>(first.getSize()));
    juce::MemoryBlock second;
    processor->getStateInformation(second);
    if (first != second)
        std::abort();
    return 0;
}
