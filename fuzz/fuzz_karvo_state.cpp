// Feeds arbitrary bytes to the machine host's setStateInformation, as a plug-in
// host restoring a project would: into a host with no machine (the pending
// path) and into one running a machine (the running-machine and machine-switch
// paths), then saves and restores the result. Nothing may crash, hang, allocate
// without bound or leak; a state that is refused changes nothing.

#include "host/KarvoProcessor.h"
#include "host/RomSet.h"
#include "tests/host/TestMachine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{

// Two listed machines with a few parameters and an opaque state each.
const std::vector<karvo::MachineInfo>& drivers()
{
    static const auto log = std::make_shared<karvo::test::MachineLog>();
    static const std::vector<karvo::MachineInfo> list{karvo::test::testDriver("vo808", 4, {}, log),
                                                      karvo::test::testDriver("other", 4, {}, log)};
    return list;
}

const std::vector<karvo::MachineInfo>& noDrivers()
{
    static const std::vector<karvo::MachineInfo> list;
    return list;
}

void restoreAndSave(karvo::KarvoProcessor& host, const void* data, std::size_t size)
{
    host.setStateInformation(data, (int) size);
    juce::MemoryBlock saved;
    host.getStateInformation(saved);
    host.setStateInformation(saved.getData(), (int) saved.getSize());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Settings and ROM folders live under a home folder of the fuzzer's own.
    const auto home = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("kestrum-fuzz-home");
    home.createDirectory();
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    // Never torn down (kept reachable, so not a leak): JUCE's shutdown list is
    // itself a static that may be gone by the time a function-local static would
    // be destroyed at exit.
    static juce::ScopedJuceInitialiser_GUI* const juce = new juce::ScopedJuceInitialiser_GUI();
    (void) juce;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (std::size_t) std::numeric_limits<int>::max())
        return 0;
    {
        karvo::KarvoProcessor empty(noDrivers());
        restoreAndSave(empty, data, size);
    }
    {
        karvo::KarvoProcessor running(drivers());
        restoreAndSave(running, data, size);
    }
    return 0;
}
