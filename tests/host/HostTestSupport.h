#pragma once

// Shared pieces of the machine host's tests: a temporary home folder (the
// settings file and the default ROM folder live under it), a small machine
// processor standing in for a real machine, driver records for it, and a writer
// of zip files whose headers the test controls.

#include "host/MachineInfo.h"
#include "host/RomSet.h"
#include "TemporaryHome.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

namespace karvo::test
{

// A fresh empty folder under the system's temporary folder, deleted afterwards.
class TemporaryFolder
{
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    juce::File folder() const { return dir; }
    juce::File file(const juce::String& relativePath) const { return dir.getChildFile(relativePath); }
    juce::File write(const juce::String& relativePath, const juce::MemoryBlock& bytes) const;

private:
    juce::File dir;
};

// What the test machines record about how the host drives them.
struct MachineLog
{
    std::atomic<int> created { 0 };
    std::atomic<int> prepared { 0 };
    std::atomic<int> released { 0 };
    std::atomic<int> statesLoaded { 0 };
    std::atomic<int> destroyed { 0 };
    juce::MemoryBlock lastRom;    // the ROM bytes the last factory call was given
    bool lastHadRom = false;
};

// A machine processor with a given number of float parameters ("m0", "m1", ...),
// an opaque state ("state:" + its label) and a block that fills every channel with
// a fixed level.
class TestMachine : public juce::AudioProcessor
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

    juce::String label;
    juce::MemoryBlock state;           // what getStateInformation returns
    double preparedRate = 0.0;
    juce::AudioPlayHead* seenPlayHead = nullptr;
    std::function<void()> onSetState;  // called inside setStateInformation
    float level = 0.5f;

private:
    std::shared_ptr<MachineLog> log;
};

// A ROM for the tests: 2,048 bytes of a compressible pattern, and its RomInfo.
juce::MemoryBlock testRomBytes(int seed = 1);
RomInfo testRomInfo(const juce::MemoryBlock& bytes, bool optional, const juce::String& file = "t.rom");

// A driver record for a TestMachine.
MachineInfo testDriver(const juce::String& id, int parameterCount, std::vector<RomInfo> roms,
                       std::shared_ptr<MachineLog> log);

// One zip entry as it will be written; the sizes in the headers can lie.
struct ZipEntrySpec
{
    juce::String name;
    juce::MemoryBlock content;     // the uncompressed content
    bool deflate = true;
    std::int64_t declaredSize = -1; // uncompressed size written in the headers; -1: the true one
};

// Writes a zip file; `commentBytes` pads the end-of-directory record with a comment.
juce::MemoryBlock makeZip(const std::vector<ZipEntrySpec>& entries, int commentBytes = 0);

} // namespace karvo::test
