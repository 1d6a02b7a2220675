// Feeds arbitrary bytes to the machine host's setStateInformation, as a plug-in
// host restoring a project would: into a host with no machine (the pending
// path) and into one running a machine (the running-machine and machine-switch
// paths), then saves and restores the result. A state the host holds in place
// of its machine must save back as it came, byte for byte; one of a machine
// that cannot be created yet is then handed to it by the retry the picker's
// Rescan makes, as once its ROMs are found. The same bytes then reach the
// built VST3 module through its wrapper, as a host hands a project's state to
// the plug-in: the wrapper reads its own private data at their end (the seeds
// "wrapper-*" carry it) before the machine host sees the rest. Nothing may
// crash, hang, allocate without bound or leak; a state that is refused changes
// nothing.

#include "driver/RomSet.h"
#include "host/KarvoProcessor.h"
#include "tests/support/TestMachine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// While set, the machine "later" cannot be created, as one whose ROMs are missing.
bool laterMissing = false;

// Three listed machines with a few parameters and an opaque state each.
const std::vector<karvo::MachineInfo>& drivers()
{
    static const auto log = std::make_shared<testkit::MachineLog>();
    static const std::vector<karvo::MachineInfo> list = [] {
        std::vector<karvo::MachineInfo> machines{testkit::testDriver("vo808", 4, {}, log),
                                                 testkit::testDriver("other", 4, {}, log),
                                                 testkit::testDriver("later", 4, {}, log)};
        machines[2].factory = [make = machines[2].factory](const karvo::RomSet& roms) {
            return laterMissing ? nullptr : make(roms);
        };
        return machines;
    }();
    return list;
}

const std::vector<karvo::MachineInfo>& noDrivers()
{
    static const std::vector<karvo::MachineInfo> list;
    return list;
}

void restoreAndSave(karvo::KarvoProcessor& host, const void* data, std::size_t size)
{
    host.setStateInformation(data, static_cast<int>(size));
    juce::MemoryBlock saved;
    host.getStateInformation(saved);
    if (host.machine == nullptr && host.heldState.getSize() > 0 && saved != juce::MemoryBlock(data, size))
    {
        std::fprintf(stderr, "fuzz_karvo_state: a held state was saved back otherwise than it came\n");
        std::abort();
    }
    host.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
}

// The built kestrum.vst3, loaded once through JUCE's VST3 hosting. A host keeps
// the plug-in's state as the "IComponent" chunk of its own state; each input
// becomes that chunk. The instance keeps what the inputs before loaded into it
// (setting it back each time would halve the rate for little).
class WrappedPlugin
{
public:
    WrappedPlugin()
    {
        juce::OwnedArray<juce::PluginDescription> descriptions;
        const auto module = juce::File(KESTRUM_VST3_MODULE);
        format.findAllTypesForFile(
            descriptions, module.getParentDirectory().getParentDirectory().getParentDirectory().getFullPathName());
        juce::String error;
        if (descriptions.size() == 1)
            instance = format.createInstanceFromDescription(*descriptions[0], 44100.0, 512, error);
        if (instance == nullptr)
        {
            std::fprintf(stderr, "fuzz_karvo_state: cannot load %s: %s\n", KESTRUM_VST3_MODULE, error.toRawUTF8());
            std::abort();
        }
    }

    void restore(const void* data, std::size_t size)
    {
        juce::XmlElement state("VST3PluginState");
        // In the form JUCE's host keeps it: MemoryBlock's own base-64 text.
        state.createNewChildElement("IComponent")->addTextElement(juce::MemoryBlock(data, size).toBase64Encoding());
        juce::MemoryBlock wrapped;
        juce::AudioProcessor::copyXmlToBinary(state, wrapped);
        instance->setStateInformation(wrapped.getData(), static_cast<int>(wrapped.getSize()));
    }

private:
    juce::VST3PluginFormat format;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

WrappedPlugin* wrappedPlugin = nullptr;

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
    (void)juce;
    // The module reads its engine switches when it loads. As in the TR-808's own
    // target, its circuits run on the calling thread without oversampling: a
    // state with another serial number rebuilds every circuit, and the circuits
    // are not what this target is about.
    setenv("VO808_WORKERS", "0", 1);
    setenv("VO808_FACTOR", "1", 1);
    wrappedPlugin = new WrappedPlugin();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (std::size_t)std::numeric_limits<int>::max())
        return 0;
    {
        karvo::KarvoProcessor empty(noDrivers());
        restoreAndSave(empty, data, size);
    }
    {
        karvo::KarvoProcessor running(drivers());
        laterMissing = true;
        restoreAndSave(running, data, size);
        laterMissing = false;
        running.retryPendingMachine();
        juce::MemoryBlock saved;
        running.getStateInformation(saved);
        running.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    }
    wrappedPlugin->restore(data, size);
    return 0;
}
