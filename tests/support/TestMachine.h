#pragma once

// A small machine processor standing in for a real machine in the machine host's
// tests and fuzz target, and driver records for it. Plain JUCE, no test framework.

#include "driver/MachineInfo.h"
#include "driver/RomSet.h"
#include "driver/StateLoader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace testkit {

// What the test machines record about how the host drives them.
struct MachineLog
{
    std::atomic<int> created{0};
    std::atomic<int> prepared{0};
    std::atomic<int> released{0};
    std::atomic<int> statesLoaded{0};
    std::atomic<int> statesRefused{0};
    juce::String refusal; // when set, every machine of this log refuses its states with it
    juce::String note;    // what every machine of this log says it loaded otherwise than saved
    std::atomic<int> destroyed{0};
    juce::MemoryBlock lastRom; // the ROM bytes the last factory call was given
    bool lastHadRom = false;
};

// A machine processor with a given number of float parameters ("m0", "m1", ...),
// an opaque state ("state:" + its label) and a block that fills every channel with
// a fixed level.
class TestMachine : public juce::AudioProcessor, public karvo::StateLoader
{
public:
    TestMachine(int parameterCount, juce::String label, std::shared_ptr<MachineLog> log);
    ~TestMachine() override;

    const juce::String getName() const override { return "Test " + label; }
    void prepareToPlay(double rate, int) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override;
    bool isBusesLayoutSupported(const BusesLayout&) const override { return true; }
    double getTailLengthSeconds() const override { return 1.5; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    juce::String loadState(const void* data, int sizeInBytes) override;
    juce::String loadNote() const override { return log->note; }

    juce::String label;
    juce::MemoryBlock state; // what getStateInformation returns
    double preparedRate = 0.0;
    juce::AudioPlayHead* seenPlayHead = nullptr;
    std::function<void()> onSetState; // called inside setStateInformation
    float level = 0.5f;

private:
    std::shared_ptr<MachineLog> log;
};

// A driver record for a TestMachine.
karvo::MachineInfo testDriver(const juce::String& id, int parameterCount, std::vector<karvo::RomInfo> roms,
                              std::shared_ptr<MachineLog> log);

} // namespace testkit
