// Feeds arbitrary bytes to the machine host's setStateInformation, as a plug-in
// host restoring a project would: into a host with no machine (the pending
// path) and into one running a machine (the running-machine and machine-switch
// paths), then saves and restores the result. Nothing may crash, hang, allocate
// without bound or leak; a state that is refused changes nothing.

#include "host/KarvoProcessor.h"
#include "host/RomSet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{

// A small machine with a few parameters whose state is an opaque block.
class FuzzMachine : public juce::AudioProcessor
{
public:
    FuzzMachine() : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true))
    {
        for (int i = 0; i < 4; ++i)
            addParameter(new juce::AudioParameterFloat(juce::ParameterID("f" + juce::String(i), 1), "F", 0.0f, 1.0f, 0.5f));
    }

    const juce::String getName() const override { return "fuzz"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.clear(); }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& destData) override
    {
        destData = juce::MemoryBlock(state.getData(), state.getSize());
    }
    void setStateInformation(const void* data, int sizeInBytes) override
    {
        state = juce::MemoryBlock(data, (size_t) juce::jmax(0, sizeInBytes));
    }

private:
    juce::MemoryBlock state;
};

karvo::MachineInfo driver(const char* id)
{
    karvo::MachineInfo info;
    info.id = id;
    info.name = id;
    info.outputs = { "A", "B" };
    info.factory = [](const karvo::RomSet&) -> std::unique_ptr<juce::AudioProcessor> {
        return std::make_unique<FuzzMachine>();
    };
    return info;
}

const std::vector<karvo::MachineInfo>& drivers()
{
    static const std::vector<karvo::MachineInfo> list { driver("vo808"), driver("other") };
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
