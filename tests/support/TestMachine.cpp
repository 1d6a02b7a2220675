/*
 * Acts as a machine whose handling by a host can be counted and steered. Its lifecycle and state
 * calls raise counters in a log shared with the test, so the counts remain readable after the
 * machine is destroyed. The constructor already writes through that log pointer, so it must not be
 * null. A record from testDriver carries a factory that notes the bytes of the first listed ROM in
 * the same log, then makes a machine labelled with the record's id.
 */
#include "tests/support/TestMachine.h"

namespace testkit {

using namespace karvo;

TestMachine::TestMachine(int parameterCount, juce::String labelToUse, std::shared_ptr<MachineLog> logToUse)
    : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      label(std::move(labelToUse)), log(std::move(logToUse))
{
    for (int i = 0; i < parameterCount; ++i)
        addParameter(new juce::AudioParameterFloat(juce::ParameterID("m" + juce::String(i), 1),
                                                   label + " " + juce::String(i), 0.0f, 1.0f, 0.25f));
    const juce::String text = "state:" + label;
    // The byte count leaves out the terminating zero: the label "abc" gives the 9 bytes of
    // "state:abc".
    state.append(text.toRawUTF8(), text.getNumBytesAsUTF8());
    ++log->created;
}

TestMachine::~TestMachine()
{
    ++log->destroyed;
}

void TestMachine::prepareToPlay(double rate, int)
{
    preparedRate = rate;
    ++log->prepared;
}

void TestMachine::releaseResources()
{
    ++log->released;
}

void TestMachine::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    seenPlayHead = getPlayHead();
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(c), level, buffer.getNumSamples());
}

void TestMachine::getStateInformation(juce::MemoryBlock& destData)
{
    // Not MemoryBlock's assignment: from an empty block it passes a null pointer
    // to memcpy, which the fuzz target's sanitizer stops at.
    destData.replaceAll(state.getData(), state.getSize());
}

void TestMachine::setStateInformation(const void* data, int sizeInBytes)
{
    loadState(data, sizeInBytes);
}

juce::String TestMachine::loadState(const void* data, int sizeInBytes)
{
    // The hook runs before the refusal is read, so it can still set or clear the refusal for this
    // very load. A refused load keeps the earlier state bytes.
    if (onSetState)
        onSetState();
    if (log->refusal.isNotEmpty())
    {
        ++log->statesRefused;
        return log->refusal;
    }
    state = juce::MemoryBlock(data, static_cast<size_t>(juce::jmax(0, sizeInBytes)));
    ++log->statesLoaded;
    return {};
}

MachineInfo testDriver(const juce::String& id, int parameterCount, std::vector<RomInfo> roms,
                       std::shared_ptr<MachineLog> log)
{
    MachineInfo info;
    info.id = id;
    info.name = "Test " + id;
    info.description = "A test machine (2024)";
    info.roms = std::move(roms);
    const auto romName = info.roms.empty() ? juce::String() : info.roms.front().file;
    info.factory = [id, parameterCount, log, romName](const RomSet& set) -> std::unique_ptr<juce::AudioProcessor> {
        const auto rom = set.bytes.find(romName);
        log->lastHadRom = rom != set.bytes.end();
        // The bytes are copied, so the log stays readable once the ROM set is gone.
        log->lastRom =
            log->lastHadRom ? juce::MemoryBlock(rom->second.getData(), rom->second.getSize()) : juce::MemoryBlock();
        return std::make_unique<TestMachine>(parameterCount, id, log);
    };
    return info;
}

} // namespace testkit
