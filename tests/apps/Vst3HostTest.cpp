// The built kestrum.vst3 as a host sees it: loaded through JUCE's VST3 hosting
// (this program calls none of the plug-in's code), with its buses, its
// 128 slot parameters, a MIDI note on the bass drum, and its state carried into a
// fresh instance.
#include "tests/apps/DeliverableSupport.h"
#include "tests/support/HostileArtwork.h"
#include "tests/support/KarvoStateBytes.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/Patience.h"
#include "tests/support/ResidentMemory.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The VST3 interfaces themselves, to ask the module what a validator asks.
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace testkit {
namespace {

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

class Vst3Module : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto bundle = vst3Bundle();
        ASSERT_TRUE(bundle.isDirectory()) << bundle.getFullPathName();
        format.findAllTypesForFile(descriptions, bundle.getFullPathName());
        ASSERT_EQ(descriptions.size(), 1) << "the module should offer exactly one plug-in";
    }

    std::unique_ptr<juce::AudioPluginInstance> createInstance()
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription(*descriptions[0], sampleRate, blockSize, error);
        EXPECT_NE(instance, nullptr) << error;
        return instance;
    }

    // JUCE's hosting runs on a message thread; the plug-in's settings and ROM
    // folder are looked for under a home folder of the test's own.
    juce::ScopedJuceInitialiser_GUI juce;
    QuietHome home;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
};

juce::AudioProcessorParameter* parameterNamed(juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName(100) == name)
            return parameter;
    ADD_FAILURE() << "no parameter named " << name;
    return nullptr;
}

// The parameters a validator sets: the automatable ones, without the bypass,
// which belongs to JUCE's wrapper.
std::vector<juce::AudioProcessorParameter*> hostParameters(juce::AudioPluginInstance& instance)
{
    std::vector<juce::AudioProcessorParameter*> parameters;
    for (auto* parameter : instance.getParameters())
        if (parameter != instance.getBypassParameter() && parameter->isAutomatable())
            parameters.push_back(parameter);
    return parameters;
}

// Renders whole blocks of the main bus's first two channels, with a note-on of
// the given key on MIDI channel 10 at the start of block noteBlock.
std::vector<float> render(juce::AudioPluginInstance& instance, int blocks, int noteBlock, int key)
{
    juce::AudioBuffer<float> buffer(std::max(2, instance.getTotalNumOutputChannels()), blockSize);
    juce::MidiBuffer midi;
    std::vector<float> out;
    out.reserve(static_cast<size_t>(blocks * blockSize * 2));
    for (int block = 0; block < blocks; ++block)
    {
        buffer.clear();
        midi.clear();
        if (block == noteBlock)
            midi.addEvent(juce::MidiMessage::noteOn(10, key, static_cast<juce::uint8>(100)), 0);
        instance.processBlock(buffer, midi);
        for (int channel = 0; channel < 2; ++channel)
            out.insert(out.end(), buffer.getReadPointer(channel), buffer.getReadPointer(channel) + blockSize);
    }
    return out;
}

float peakOf(const std::vector<float>& samples, size_t from, size_t to)
{
    float peak = 0.0f;
    for (size_t i = from; i < to && i < samples.size(); ++i)
        peak = std::max(peak, std::abs(samples[i]));
    return peak;
}

// A fresh instance, prepared, plays the bass drum; it is released at the end.
void expectCreatedAndPlaying(std::unique_ptr<juce::AudioPluginInstance> instance)
{
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(sampleRate, blockSize);
    EXPECT_GT(peakOf(render(*instance, 20, 0, 36), 0, 20 * blockSize * 2), 0.05f);
}

// The plug-in's own state as the host keeps it inside JUCE's host state: the
// "IComponent" chunk, which ends with the VST3 wrapper's private data.
juce::MemoryBlock componentState(const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock bytes;
    if (const auto xml =
            juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize())))
        if (const auto* component = xml->getChildByName("IComponent"))
            bytes.fromBase64Encoding(component->getAllSubText());
    return bytes;
}

juce::MemoryBlock withComponentState(const juce::MemoryBlock& hostState, const juce::MemoryBlock& component)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize()));
    juce::MemoryBlock result;
    if (xml == nullptr || xml->getChildByName("IComponent") == nullptr)
        return result;
    auto* chunk = xml->getChildByName("IComponent");
    chunk->deleteAllTextElements();
    chunk->addTextElement(component.toBase64Encoding());
    juce::AudioProcessor::copyXmlToBinary(*xml, result);
    return result;
}

// The module's own component, as JUCE's hosting holds it.
Steinberg::Vst::IComponent* componentOf(juce::AudioPluginInstance& instance)
{
    struct ComponentOf : juce::ExtensionsVisitor
    {
        void visitVST3Client(const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;
    instance.getExtensions(visitor);
    return visitor.component;
}

// The module's audio processor, to hand it blocks and events as any host may.
struct AudioProcessorOf
{
    explicit AudioProcessorOf(juce::AudioPluginInstance& instance)
    {
        if (auto* component = componentOf(instance))
            component->queryInterface(Steinberg::Vst::IAudioProcessor::iid, reinterpret_cast<void**>(&processor));
    }
    ~AudioProcessorOf()
    {
        if (processor != nullptr)
            processor->release();
    }
    AudioProcessorOf(const AudioProcessorOf&) = delete;
    AudioProcessorOf& operator=(const AudioProcessorOf&) = delete;

    Steinberg::Vst::IAudioProcessor* processor = nullptr;
};

// A host's list of input events, whatever they state.
class EventList : public Steinberg::Vst::IEventList
{
public:
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override
    {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    Steinberg::int32 PLUGIN_API getEventCount() override { return static_cast<Steinberg::int32>(events.size()); }
    Steinberg::tresult PLUGIN_API getEvent(Steinberg::int32 index, Steinberg::Vst::Event& e) override
    {
        if (index < 0 || static_cast<size_t>(index) >= events.size())
            return Steinberg::kInvalidArgument;
        e = events[static_cast<size_t>(index)];
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API addEvent(Steinberg::Vst::Event& e) override
    {
        events.push_back(e);
        return Steinberg::kResultOk;
    }

    std::vector<Steinberg::Vst::Event> events;
};

Steinberg::Vst::Event bassDrumNoteOn()
{
    Steinberg::Vst::Event e{};
    e.type = Steinberg::Vst::Event::kNoteOnEvent;
    e.noteOn.channel = 9;
    e.noteOn.pitch = 36;
    e.noteOn.velocity = 100.0f / 127.0f;
    e.noteOn.noteId = -1;
    return e;
}

// One block of the given length handed to the module's processor directly, on
// the main bus alone (as the plug-in's default layout has it) or on no bus at all.
Steinberg::tresult processDirectly(Steinberg::Vst::IAudioProcessor& processor, Steinberg::int32 length,
                                   juce::AudioBuffer<float>* main, Steinberg::Vst::IEventList* events)
{
    Steinberg::Vst::AudioBusBuffers bus{};
    Steinberg::Vst::ProcessData data{};
    data.processMode = Steinberg::Vst::kRealtime;
    data.symbolicSampleSize = Steinberg::Vst::kSample32;
    data.numSamples = length;
    if (main != nullptr)
    {
        bus.numChannels = main->getNumChannels();
        bus.channelBuffers32 = const_cast<float**>(main->getArrayOfWritePointers());
        data.numOutputs = 1;
        data.outputs = &bus;
    }
    data.inputEvents = events;
    return processor.process(data);
}

} // namespace

TEST_F(Vst3Module, DescribesItselfAsTheKarvoInstrument)
{
    const auto& description = *descriptions[0];
    EXPECT_EQ(description.name, "kestrum");
    EXPECT_EQ(description.manufacturerName, "Karvo");
    EXPECT_EQ(description.version, "0.1.1");
    EXPECT_TRUE(description.isInstrument);
    EXPECT_EQ(description.category, "Instrument|Synth");
}

TEST_F(Vst3Module, OffersTheMainBusElevenVoiceBusesAndTheSlotParameters)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);

    EXPECT_EQ(instance->getBusCount(true), 0);
    ASSERT_EQ(instance->getBusCount(false), 12);
    const auto* main = instance->getBus(false, 0);
    EXPECT_EQ(main->getName(), "Output");
    EXPECT_EQ(main->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE(main->isEnabled());
    const char* const voices[] = {"BD", "SD", "LT/LC", "MT/MC", "HT/HC", "RS/CL", "CP/MA", "CB", "CY", "OH", "CH"};
    for (int i = 1; i < 12; ++i)
    {
        const auto* bus = instance->getBus(false, i);
        EXPECT_EQ(bus->getName(), voices[i - 1]);
        EXPECT_FALSE(bus->isEnabled()) << bus->getName() << " should be off by default";
        EXPECT_EQ(bus->getDefaultLayout(), juce::AudioChannelSet::mono()) << bus->getName();
    }

    // The voice buses can all be switched on, each mono.
    auto layout = instance->getBusesLayout();
    for (int i = 1; i < 12; ++i)
        layout.outputBuses.getReference(i) = juce::AudioChannelSet::mono();
    EXPECT_TRUE(instance->setBusesLayout(layout));
    EXPECT_EQ(instance->getTotalNumOutputChannels(), 13);

    // VST3 parameter ids are JUCE's hash of the string id with the top bit cleared;
    // the slots come first, in order. Slots past the TR-808's 43 parameters keep
    // their own names; those with a machine parameter take its name.
    ASSERT_GE(instance->getParameters().size(), 128);
    for (int n = 1; n <= 128; ++n)
    {
        const auto id = "p" + juce::String(n).paddedLeft('0', 3);
        const auto expected = static_cast<juce::uint32>(id.hashCode()) & 0x7fffffffu;
        const auto* parameter = instance->getHostedParameter(n - 1);
        ASSERT_NE(parameter, nullptr);
        EXPECT_EQ(parameter->getParameterID(), juce::String(expected)) << id;
        const auto name = parameter->getName(100);
        if (n > 43)
            EXPECT_EQ(name, "Slot " + juce::String(n));
        else
            EXPECT_TRUE(name.isNotEmpty() && name != "Slot " + juce::String(n)) << id << " is named " << name;
    }
    EXPECT_EQ(instance->getParameters()[3]->getName(100), "BD Decay");
    EXPECT_EQ(instance->getParameters()[23]->getName(100), "Tempo");
}

// The module reports one program list of one program, and hosts and validators
// read the program's name through the component's unit information: it has one.
TEST_F(Vst3Module, NamesItsOneProgram)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    auto* component = componentOf(*instance);
    ASSERT_NE(component, nullptr);
    Steinberg::Vst::IUnitInfo* units = nullptr;
    ASSERT_EQ(component->queryInterface(Steinberg::Vst::IUnitInfo::iid, reinterpret_cast<void**>(&units)),
              Steinberg::kResultOk);
    ASSERT_NE(units, nullptr);

    ASSERT_EQ(units->getProgramListCount(), 1);
    Steinberg::Vst::ProgramListInfo list{};
    ASSERT_EQ(units->getProgramListInfo(0, list), Steinberg::kResultOk);
    ASSERT_EQ(list.programCount, 1);
    Steinberg::Vst::String128 name{};
    ASSERT_EQ(units->getProgramName(list.id, 0, name), Steinberg::kResultOk);
    EXPECT_EQ(juce::String(juce::CharPointer_UTF16(reinterpret_cast<juce::CharPointer_UTF16::CharType*>(name))),
              "Default");
    units->release();
}

TEST_F(Vst3Module, NoteOnTheBassDrumSounds)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(sampleRate, blockSize);

    // 4 blocks of nothing, then the note (36, bass drum) and a quarter second.
    const int noteBlock = 4;
    const auto out = render(*instance, noteBlock + 22, noteBlock, 36);
    instance->releaseResources();

    const size_t noteAt = static_cast<size_t>(noteBlock * blockSize * 2);
    const float before = peakOf(out, 0, noteAt);
    const float after = peakOf(out, noteAt, out.size());
    EXPECT_LT(before, 1.0e-4f) << "sound before the note";
    EXPECT_GT(after, 0.05f) << "the bass drum note stays silent";
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float s) { return std::isfinite(s); }));
    // Both channels of the main bus carry it.
    float right = 0.0f;
    for (size_t block = noteAt; block < out.size(); block += 2 * blockSize)
        for (size_t i = block + blockSize; i < block + 2 * blockSize; ++i)
            right = std::max(right, std::abs(out[i]));
    EXPECT_GT(right, 0.05f);
}

TEST_F(Vst3Module, SavedStateRestoresIntoAFreshInstanceAndPlaysTheSame)
{
    auto original = createInstance();
    ASSERT_NE(original, nullptr);
    auto* decay = parameterNamed(*original, "BD Decay");
    auto* tone = parameterNamed(*original, "BD Tone");
    ASSERT_TRUE(decay != nullptr && tone != nullptr);
    decay->setValueNotifyingHost(0.9f);
    tone->setValueNotifyingHost(0.2f);
    original->prepareToPlay(sampleRate, blockSize);
    render(*original, 1, -1, 0); // delivers the changes to the plug-in
    juce::MemoryBlock state;
    original->getStateInformation(state);
    ASSERT_GT(state.getSize(), 0u);

    auto restored = createInstance();
    ASSERT_NE(restored, nullptr);
    restored->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    restored->prepareToPlay(sampleRate, blockSize);
    render(*restored, 1, -1, 0);

    for (int i = 0; i < 128; ++i)
        EXPECT_FLOAT_EQ(restored->getParameters()[i]->getValue(), original->getParameters()[i]->getValue())
            << "slot " << i + 1 << " (" << original->getParameters()[i]->getName(100) << ")";
    EXPECT_NEAR(parameterNamed(*restored, "BD Decay")->getValue(), 0.9f, 1.0e-6f);

    const auto expected = render(*original, 12, 0, 36);
    const auto actual = render(*restored, 12, 0, 36);
    ASSERT_GT(peakOf(expected, 0, expected.size()), 0.05f) << "the bass drum note stays silent";
    float difference = 0.0f;
    for (size_t i = 0; i < expected.size(); ++i)
        difference = std::max(difference, std::abs(expected[i] - actual[i]));
    EXPECT_EQ(difference, 0.0f) << "the restored instance plays differently";
}

// What a plug-in validator checks (pluginval's state restoration): the state is
// saved, every parameter is set to a random value, the state is restored, and each
// parameter reads what it read when the state was saved. Before that the
// parameters are random too, as a validator's earlier checks leave them: the six
// switches at fractions, the slots past the TR-808's 43 parameters at values of
// their own. As validators do, only the automatable parameters are set, and the
// bypass is left out: it belongs to JUCE's wrapper, which keeps it as on or off.
TEST_F(Vst3Module, RestoringTheStateReturnsEveryParameterToItsSavedValue)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(sampleRate, blockSize);
    const auto parameters = hostParameters(*instance);
    ASSERT_EQ(parameters.size(), 128u);
    juce::Random random(74);
    const auto setEveryParameterAtRandom = [&] {
        for (auto* parameter : parameters)
            parameter->setValue(random.nextFloat());
        render(*instance, 1, -1, 0); // delivers the values
    };
    const auto restore = [&](const juce::MemoryBlock& state) {
        instance->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    };

    // A validator's earlier checks; the host then reads what the plug-in holds.
    setEveryParameterAtRandom();
    juce::MemoryBlock state;
    instance->getStateInformation(state);
    restore(state);

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<float> seen;
        for (const auto* parameter : parameters)
            seen.push_back(parameter->getValue());
        instance->getStateInformation(state);
        setEveryParameterAtRandom();
        restore(state);
        for (size_t i = 0; i < parameters.size(); ++i)
            EXPECT_NEAR(parameters[i]->getValue(), seen[i], 1.0e-6f) << parameters[i]->getName(100);
    }
    EXPECT_GT(peakOf(render(*instance, 20, 0, 36), 0, 20 * blockSize * 2), 0.0f);
}

// A host's own values come back: every parameter set at random, the state saved,
// others set, the state restored. The host reads each value it set, also on the
// TR-808's six choices (its rotary switches), whose machine parameters hold the
// nearest step.
TEST_F(Vst3Module, RestoringTheStateGivesBackTheValuesTheHostSet)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(sampleRate, blockSize);
    const auto parameters = hostParameters(*instance);
    ASSERT_EQ(parameters.size(), 128u);
    juce::Random random(741);
    std::vector<float> set;
    for (auto* parameter : parameters)
    {
        set.push_back(random.nextFloat());
        parameter->setValue(set.back());
    }
    render(*instance, 1, -1, 0);
    juce::MemoryBlock state;
    instance->getStateInformation(state);
    for (auto* parameter : parameters)
        parameter->setValue(random.nextFloat());
    render(*instance, 1, -1, 0);
    instance->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    for (size_t i = 0; i < parameters.size(); ++i)
        EXPECT_NEAR(parameters[i]->getValue(), set[i], 1.0e-6f) << parameters[i]->getName(100);
}

// A host may set a knob to NaN: the plug-in keeps the knob's value, so its state
// holds no "nan" and loads into a fresh instance, which plays. A state that an
// earlier build saved with "nan" in it loads too, that knob at its default, and
// one line on standard error says so.
TEST_F(Vst3Module, AHostsNanNeverReachesTheStateAndAnEarlierBuildsNanLoads)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(sampleRate, blockSize);
    auto* level = parameterNamed(*instance, "BD Level");
    auto* tempo = parameterNamed(*instance, "Tempo");
    ASSERT_TRUE(level != nullptr && tempo != nullptr);
    level->setValueNotifyingHost(0.3f);
    tempo->setValueNotifyingHost(0.6f);
    render(*instance, 1, -1, 0);
    level->setValueNotifyingHost(std::numeric_limits<float>::quiet_NaN());
    tempo->setValueNotifyingHost(std::numeric_limits<float>::quiet_NaN());
    render(*instance, 1, -1, 0);
    juce::MemoryBlock saved;
    instance->getStateInformation(saved);
    const auto component = componentState(saved);
    const auto karvo = juce::ValueTree::readFromData(component.getData(), component.getSize());
    const auto* machinePart = karvo.getProperty("state").getBinaryData();
    ASSERT_NE(machinePart, nullptr);
    EXPECT_FALSE(machinePart->toString().containsIgnoreCase("nan"));

    auto fresh = createInstance();
    ASSERT_NE(fresh, nullptr);
    fresh->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    const auto* freshLevel = parameterNamed(*fresh, "BD Level");
    const auto* freshTempo = parameterNamed(*fresh, "Tempo");
    ASSERT_TRUE(freshLevel != nullptr && freshTempo != nullptr) << "the state was refused: no machine runs";
    EXPECT_NEAR(freshLevel->getValue(), 0.3f, 1.0e-6f);
    EXPECT_NEAR(freshTempo->getValue(), 0.6f, 1.0e-6f);
    fresh->prepareToPlay(sampleRate, blockSize);
    EXPECT_GT(peakOf(render(*fresh, 20, 0, 36), 0, 20 * blockSize * 2), 0.01f);

    // As an earlier build saved a host's NaN in the BD Decay knob.
    auto earlier = createInstance();
    ASSERT_NE(earlier, nullptr);
    auto* decay = parameterNamed(*earlier, "BD Decay");
    ASSERT_NE(decay, nullptr);
    decay->setValueNotifyingHost(0.9f);
    earlier->prepareToPlay(sampleRate, blockSize);
    render(*earlier, 1, -1, 0);
    const auto restored = withComponentState(saved, karvoStateBytes("vo808", tr808Part("1", "nan")));
    ::testing::internal::CaptureStderr();
    earlier->setStateInformation(restored.getData(), static_cast<int>(restored.getSize()));
    const auto said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "kestrum: BD Decay (\"nan\") in the Roland TR-808's part of the state is no finite number, so "
                    "it loads at its default\n");
    EXPECT_NEAR(decay->getValue(), decay->getDefaultValue(), 1.0e-6f);
    EXPECT_GT(peakOf(render(*earlier, 20, 0, 36), 0, 20 * blockSize * 2), 0.01f) << "no machine runs";
}

// The wrapper's private data at the end of the plug-in's state: eight zero bytes,
// a small value tree with the bypass, its length in eight bytes, then the marker
// "JUCEPrivateData". A project whose copy of that length is damaged must neither
// crash the host nor load anything but what was saved.
TEST_F(Vst3Module, ADamagedStateTailNeitherCrashesNorLoadsAnythingElse)
{
    auto original = createInstance();
    ASSERT_NE(original, nullptr);
    auto* decay = parameterNamed(*original, "BD Decay");
    ASSERT_NE(decay, nullptr);
    decay->setValueNotifyingHost(0.9f);
    original->prepareToPlay(sampleRate, blockSize);
    render(*original, 1, -1, 0);
    juce::MemoryBlock saved;
    original->getStateInformation(saved);
    const auto component = componentState(saved);
    const auto size = component.getSize();
    ASSERT_GT(size, 40u);
    ASSERT_EQ(juce::String(static_cast<const char*>(component.getData()) + size - 15, 15), "JUCEPrivateData");

    auto restored = createInstance();
    ASSERT_NE(restored, nullptr);
    juce::MemoryBlock fresh;
    restored->getStateInformation(fresh);
    const float freshDecay = parameterNamed(*restored, "BD Decay")->getValue();
    ASSERT_GT(std::abs(freshDecay - 0.9f), 0.01f);

    for (size_t at = size - 23; at <= size - 16; ++at)
    {
        SCOPED_TRACE("byte size-" + std::to_string(size - at));
        restored->setStateInformation(fresh.getData(), static_cast<int>(fresh.getSize()));
        auto damaged = component;
        static_cast<unsigned char*>(damaged.getData())[at] ^= 0xff;
        const auto hostState = withComponentState(saved, damaged);
        ASSERT_GT(hostState.getSize(), 0u);
        restored->setStateInformation(hostState.getData(), static_cast<int>(hostState.getSize()));

        // Either the saved state without the private data, or nothing at all.
        const float loaded = parameterNamed(*restored, "BD Decay")->getValue();
        if (at > size - 23)
            EXPECT_NEAR(loaded, 0.9f, 1.0e-6f) << "a length beyond the state leaves the private data out";
        else
            EXPECT_TRUE(std::abs(loaded - 0.9f) < 1.0e-6f || std::abs(loaded - freshDecay) < 1.0e-6f) << loaded;
        restored->prepareToPlay(sampleRate, blockSize);
        const auto out = render(*restored, 2, 0, 36);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); }));
    }

    // An undamaged tail still carries the bypass.
    auto* bypass = original->getBypassParameter();
    ASSERT_NE(bypass, nullptr);
    bypass->setValueNotifyingHost(1.0f);
    render(*original, 1, -1, 0);
    original->getStateInformation(saved);
    auto bypassed = createInstance();
    ASSERT_NE(bypassed, nullptr);
    bypassed->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    ASSERT_NE(bypassed->getBypassParameter(), nullptr);
    EXPECT_GT(bypassed->getBypassParameter()->getValue(), 0.5f);
}

// A project saved with a machine this build lacks: the plug-in keeps the
// project's state and saves it back unchanged, where it used to save its own
// TR-808 over it.
TEST_F(Vst3Module, KeepsTheStateOfAMachineThisBuildLacks)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    juce::MemoryBlock hostState;
    instance->getStateInformation(hostState);

    // The project's state as a later kestrum with a vo909 would write it.
    const juce::MemoryBlock foreign("the pattern memory of a vo909", 29);
    const auto restored = withComponentState(hostState, karvoStateBytes("vo909", foreign, "0.2.0"));
    ASSERT_GT(restored.getSize(), 0u);
    instance->setStateInformation(restored.getData(), static_cast<int>(restored.getSize()));

    juce::MemoryBlock saved;
    instance->getStateInformation(saved);
    const auto component = componentState(saved);
    const auto back = juce::ValueTree::readFromData(component.getData(), component.getSize());
    EXPECT_EQ(back.getProperty("machine").toString(), "vo909");
    ASSERT_NE(back.getProperty("state").getBinaryData(), nullptr);
    EXPECT_EQ(*back.getProperty("state").getBinaryData(), foreign);

    // Meanwhile it plays nothing, and breaks nothing.
    instance->prepareToPlay(sampleRate, blockSize);
    const auto out = render(*instance, 4, 0, 36);
    EXPECT_EQ(peakOf(out, 0, out.size()), 0.0f);
}

// A project whose state the plug-in refuses (a newer format, a TR-808 part of a
// newer model, a knob of "0.7x"): the plug-in saves it back as it came, byte for
// byte, where it used to save its own TR-808 over it.
TEST_F(Vst3Module, KeepsAStateItRefusesAsItCame)
{
    for (const auto& refused : refusedStates())
    {
        SCOPED_TRACE(refused.what);
        auto instance = createInstance();
        ASSERT_NE(instance, nullptr);
        juce::MemoryBlock hostState;
        instance->getStateInformation(hostState);
        const auto restored = withComponentState(hostState, refused.bytes);
        ASSERT_GT(restored.getSize(), 0u);
        instance->setStateInformation(restored.getData(), static_cast<int>(restored.getSize()));

        // The component's state is the plug-in's, then JUCE's own private data
        // (the bypass), which ends with its name.
        for (int save = 0; save < 2; ++save)
        {
            juce::MemoryBlock saved;
            instance->getStateInformation(saved);
            const auto component = componentState(saved);
            ASSERT_GE(component.getSize(), refused.bytes.getSize()) << "save " << save;
            EXPECT_EQ(juce::MemoryBlock(component.getData(), refused.bytes.getSize()), refused.bytes)
                << "save " << save;
            const std::string whole(static_cast<const char*>(component.getData()), component.getSize());
            EXPECT_EQ(whole.substr(whole.size() - 15), "JUCEPrivateData") << "save " << save;
        }
    }
}

// A host that prepares the plug-in for 512 samples and then hands it longer
// blocks breaks the VST3 contract, but hosts do it: the plug-in must play them
// whole, with every bus layout, and write nothing past the buffers it was given
// (the sanitizer build catches a write past them).
TEST_F(Vst3Module, PlaysBlocksLongerThanTheHostAnnouncedWithEveryLayout)
{
    struct Layout
    {
        const char* name;
        juce::AudioChannelSet main;
        int voiceBuses; // the first this many voice buses on, mono
    };
    const Layout layouts[] = {
        {"main output alone", juce::AudioChannelSet::stereo(), 0},
        {"all twelve outputs", juce::AudioChannelSet::stereo(), 11},
        {"mono main and three voices", juce::AudioChannelSet::mono(), 3},
    };
    for (const auto& layout : layouts)
    {
        SCOPED_TRACE(layout.name);
        auto instance = createInstance();
        ASSERT_NE(instance, nullptr);
        auto buses = instance->getBusesLayout();
        buses.outputBuses.getReference(0) = layout.main;
        for (int i = 1; i < 12; ++i)
            buses.outputBuses.getReference(i) =
                i <= layout.voiceBuses ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::disabled();
        ASSERT_TRUE(instance->setBusesLayout(buses));
        instance->prepareToPlay(sampleRate, blockSize);
        const int channels = instance->getTotalNumOutputChannels();

        for (const int length : {1, 511, 513, 1024, 8193, 65536})
        {
            SCOPED_TRACE(length);
            // The block is cut out of a longer buffer whose tail must stay untouched.
            constexpr int guard = 64;
            juce::AudioBuffer<float> storage(channels, length + guard);
            storage.clear();
            for (int c = 0; c < channels; ++c)
                juce::FloatVectorOperations::fill(storage.getWritePointer(c, length), 7.0f, guard);
            juce::AudioBuffer<float> block(storage.getArrayOfWritePointers(), channels, length);
            juce::MidiBuffer midi;
            // The bass drum at the start, and a clap after the first 512 samples.
            midi.addEvent(juce::MidiMessage::noteOn(10, 36, static_cast<juce::uint8>(100)), 0);
            if (length > 600)
                midi.addEvent(juce::MidiMessage::noteOn(10, 39, static_cast<juce::uint8>(100)), 600);
            instance->processBlock(block, midi);

            for (int c = 0; c < channels; ++c)
            {
                const auto* samples = storage.getReadPointer(c);
                EXPECT_TRUE(std::all_of(samples, samples + length, [](float s) { return std::isfinite(s); }));
                EXPECT_TRUE(std::all_of(samples + length, samples + length + guard, [](float s) { return s == 7.0f; }))
                    << "channel " << c << " was written past the block";
            }
            // The samples past the announced size are played, not left silent.
            if (length >= 8193)
            {
                EXPECT_GT(block.getMagnitude(0, blockSize, length - blockSize), 0.01f);
            }
        }
        instance->releaseResources();
    }
}

// A host may announce any largest block in setupProcessing, 2^30 samples or the
// largest 32-bit count among them, and then play blocks of the usual size and far
// longer ones. Each announcement is accepted, the plug-in's buffers (the wrapper's,
// the processor's and the engine's together) stay within a bounded amount of
// memory, and every block plays: the bass drum in the usual blocks, the clap late
// in a block longer than any buffer is kept for.
TEST_F(Vst3Module, AcceptsAnyAnnouncedBlockSizeWithBoundedBuffers)
{
    constexpr int longBlock = 100000;
    constexpr int clapAt = 80000;
    for (const int announced : {1 << 20, 1 << 22, 1 << 30, std::numeric_limits<int>::max()})
    {
        SCOPED_TRACE(announced);
        auto instance = createInstance();
        ASSERT_NE(instance, nullptr);
        const long before = statusKb("VmRSS");
        ASSERT_TRUE(resetPeakResident());
        instance->prepareToPlay(sampleRate, announced);
        EXPECT_GT(peakOf(render(*instance, 20, 0, 36), 0, 20 * blockSize * 2), 0.05f);

        const int channels = instance->getTotalNumOutputChannels();
        juce::AudioBuffer<float> block(channels, longBlock);
        block.clear();
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(10, 39, static_cast<juce::uint8>(100)), clapAt);
        instance->processBlock(block, midi);
        for (int c = 0; c < channels; ++c)
        {
            const auto* samples = block.getReadPointer(c);
            EXPECT_TRUE(std::all_of(samples, samples + longBlock, [](float s) { return std::isfinite(s); })) << c;
        }
        EXPECT_GT(block.getMagnitude(0, clapAt, longBlock - clapAt), 0.05f);

        // Any announcement of 2^15 samples or more raises the peak by about 22 MB
        // here, the long block's buffer included.
        EXPECT_LT(statusKb("VmHWM") - before, 128 * 1024) << "kB of peak resident memory";
        instance->releaseResources();
    }
}

// A host's SysEx comes as a data event that states its size, and the module cannot
// see how many bytes are behind its pointer: JUCE's own hosting states 0xFFFFFFFF
// for a one-byte SysEx (F0), and any host may state more than it has. Each such
// block plays on, with the bass drum that comes with it, and nothing is read past
// the bytes a size stands for (the sanitizer build catches a read past them).
TEST_F(Vst3Module, TakesDataEventsOfAnyStatedSize)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(sampleRate, blockSize);
    const int channels = instance->getTotalNumOutputChannels();
    const auto soundsAfter = [&](const char* what) {
        const auto out = render(*instance, 8, -1, 0);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float s) { return std::isfinite(s); })) << what;
        EXPECT_GT(peakOf(out, 0, out.size()), 0.05f) << what << ": the bass drum stays silent";
    };

    // Through JUCE's hosting, which states the size from the message's bytes.
    const struct
    {
        const char* what;
        std::vector<juce::uint8> bytes;
    } messages[] = {
        {"F0 alone", {0xf0}},
        {"F0 F7", {0xf0, 0xf7}},
        {"F0 7E 01", {0xf0, 0x7e, 0x01}},
    };
    for (const auto& message : messages)
    {
        juce::AudioBuffer<float> buffer(channels, blockSize);
        buffer.clear();
        juce::MidiBuffer midi;
        midi.addEvent(message.bytes.data(), static_cast<int>(message.bytes.size()), 0);
        midi.addEvent(juce::MidiMessage::noteOn(10, 36, static_cast<juce::uint8>(100)), 1);
        instance->processBlock(buffer, midi);
        soundsAfter(message.what);
    }

    // Straight to the module's processor, as any host may state it. The list's
    // buffer holds the largest SysEx that reaches the plug-in: 65,527 bytes, which
    // with the F0 and F7 and the 6 bytes JUCE's MIDI buffer puts before an event
    // make the most that buffer counts in 16 bits. A longer one throws off the
    // places of the events after it (the bass drum's note is lost).
    AudioProcessorOf module(*instance);
    ASSERT_NE(module.processor, nullptr);
    std::vector<juce::uint8> sysex(65527, 0x42);
    const struct
    {
        const char* what;
        Steinberg::uint32 size;
        const juce::uint8* bytes;
    } events[] = {
        {"no bytes", 0, sysex.data()},
        {"no bytes and no pointer", 0, nullptr},
        {"one byte", 1, sysex.data()},
        {"the whole buffer", 65527, sysex.data()},
        {"one byte more than the buffer", 65528, sysex.data()},
        {"the largest SysEx a MIDI buffer takes in", 65533, sysex.data()},
        {"a size of 0xFFFFFFFF", 0xffffffffu, sysex.data()},
        {"a size of 2^31 - 1", 0x7fffffffu, sysex.data()},
        {"a size of 2^31", 0x80000000u, sysex.data()},
    };
    for (const auto& event : events)
    {
        SCOPED_TRACE(event.what);
        EventList list;
        Steinberg::Vst::Event data{};
        data.type = Steinberg::Vst::Event::kDataEvent;
        data.data.type = Steinberg::Vst::DataEvent::kMidiSysEx;
        data.data.size = event.size;
        data.data.bytes = event.bytes;
        list.events = {data, bassDrumNoteOn()};
        juce::AudioBuffer<float> main(2, blockSize);
        main.clear();
        EXPECT_EQ(processDirectly(*module.processor, blockSize, &main, &list), Steinberg::kResultOk);
        soundsAfter(event.what);
    }
}

// A host that prepared for 512 samples hands over a block of 2^31 - 1, the largest
// count a block can state. The module plays it in pieces of 512 and stops at its
// end. The module is bypassed and renders into its own buffers (a block that long
// has no buffers a host could give), so that the pieces take a second rather than
// minutes; afterwards it plays as before.
TEST_F(Vst3Module, PlaysABlockOfTheLargestSampleCountInPieces)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(sampleRate, blockSize);
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE(bypass, nullptr);
    bypass->setValueNotifyingHost(1.0f);
    render(*instance, 1, -1, 0); // delivers the bypass

    AudioProcessorOf module(*instance);
    ASSERT_NE(module.processor, nullptr);
    EXPECT_EQ(processDirectly(*module.processor, std::numeric_limits<Steinberg::int32>::max(), nullptr, nullptr),
              Steinberg::kResultOk);

    bypass->setValueNotifyingHost(0.0f);
    const auto out = render(*instance, 20, 1, 36);
    EXPECT_GT(peakOf(out, 0, out.size()), 0.05f) << "the bass drum stays silent after the long block";
}

namespace {

namespace vst = Steinberg::Vst;

constexpr Steinberg::int32 largestCount = std::numeric_limits<Steinberg::int32>::max();

// The module as Steinberg's validator uses it, without JUCE's hosting in between:
// its factory makes the audio component and the edit controller, which are
// initialised and connected to each other, and the component is set up for blocks
// of blockSize at sampleRate.
class ModuleFromItsFactory
{
public:
    ModuleFromItsFactory()
    {
        if (!library.open(juce::File(KESTRUM_VST3_MODULE).getFullPathName()))
            return;
        using Entry = bool (*)(void*);
        using GetFactory = Steinberg::IPluginFactory*(PLUGIN_API*)();
        auto* entry = reinterpret_cast<Entry>(library.getFunction("ModuleEntry"));
        auto* getFactory = reinterpret_cast<GetFactory>(library.getFunction("GetPluginFactory"));
        if (entry == nullptr || getFactory == nullptr || !entry(library.getNativeHandle()))
            return;
        entered = true;
        factory = getFactory();
        if (factory == nullptr)
            return;
        component = create<vst::IComponent>(kVstAudioEffectClass);
        controller = create<vst::IEditController>(kVstComponentControllerClass);
        if (component == nullptr || controller == nullptr)
            return;
        component->initialize(nullptr);
        controller->initialize(nullptr);
        component->queryInterface(vst::IAudioProcessor::iid, reinterpret_cast<void**>(&processor));
        controller->queryInterface(vst::IMidiMapping::iid, reinterpret_cast<void**>(&mapping));
        component->queryInterface(vst::IConnectionPoint::iid, reinterpret_cast<void**>(&componentPoint));
        controller->queryInterface(vst::IConnectionPoint::iid, reinterpret_cast<void**>(&controllerPoint));
    }

    ~ModuleFromItsFactory()
    {
        if (processor != nullptr)
        {
            if (processing)
            {
                processor->setProcessing(false);
                component->setActive(false);
            }
            processor->release();
        }
        if (mapping != nullptr)
            mapping->release();
        if (connected)
        {
            componentPoint->disconnect(controllerPoint);
            controllerPoint->disconnect(componentPoint);
        }
        for (auto* point : {componentPoint, controllerPoint})
            if (point != nullptr)
                point->release();
        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
        if (factory != nullptr)
            factory->release();
        if (entered)
            if (auto* exit = reinterpret_cast<bool (*)()>(library.getFunction("ModuleExit")))
                exit();
    }

    ModuleFromItsFactory(const ModuleFromItsFactory&) = delete;
    ModuleFromItsFactory& operator=(const ModuleFromItsFactory&) = delete;

    bool isMade() const
    {
        return processor != nullptr && mapping != nullptr && componentPoint != nullptr && controllerPoint != nullptr;
    }

    // The two halves learn of each other, as a host connects them.
    void connect()
    {
        componentPoint->connect(controllerPoint);
        controllerPoint->connect(componentPoint);
        connected = true;
    }

    // The component takes a saved state, as a host restores a project.
    bool restore(const juce::MemoryBlock& state);

    // The edit controller's editor view, as a host asks for it; the caller releases it.
    Steinberg::IPlugView* createView() const { return controller->createView(vst::ViewType::kEditor); }

    // Ready for blocks on the main output bus, with the MIDI input on.
    bool prepare()
    {
        vst::ProcessSetup setup{vst::kRealtime, vst::kSample32, blockSize, sampleRate};
        processing = processor->setupProcessing(setup) == Steinberg::kResultOk
                     && component->activateBus(vst::kAudio, vst::kOutput, 0, true) == Steinberg::kResultOk
                     && component->activateBus(vst::kEvent, vst::kInput, 0, true) == Steinberg::kResultOk
                     && component->setActive(true) == Steinberg::kResultOk;
        if (processing)
            processor->setProcessing(true);
        return processing;
    }

    // The ids of every parameter the controller lists.
    std::set<vst::ParamID> parameterIds() const
    {
        std::set<vst::ParamID> ids;
        for (Steinberg::int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            vst::ParameterInfo info{};
            if (controller->getParameterInfo(i, info) == Steinberg::kResultOk)
                ids.insert(info.id);
        }
        return ids;
    }

    vst::IAudioProcessor* processor = nullptr;
    vst::IMidiMapping* mapping = nullptr;

private:
    template <typename Interface>
    Interface* create(const char* category)
    {
        for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
        {
            Steinberg::PClassInfo info{};
            if (factory->getClassInfo(i, &info) != Steinberg::kResultOk || std::strcmp(info.category, category) != 0)
                continue;
            Interface* made = nullptr;
            factory->createInstance(info.cid, Interface::iid.toTUID(), reinterpret_cast<void**>(&made));
            return made;
        }
        return nullptr;
    }

    juce::DynamicLibrary library;
    bool entered = false;
    bool connected = false;
    bool processing = false;
    Steinberg::IPluginFactory* factory = nullptr;
    vst::IComponent* component = nullptr;
    vst::IEditController* controller = nullptr;
    vst::IConnectionPoint* componentPoint = nullptr;
    vst::IConnectionPoint* controllerPoint = nullptr;
};

// A host's stream over the bytes of a saved state, read from the start.
class StateStream : public Steinberg::IBStream
{
public:
    explicit StateStream(const juce::MemoryBlock& state) : bytes(state) {}
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override
    {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override
    {
        const auto count = std::clamp<std::int64_t>(numBytes, 0, static_cast<std::int64_t>(bytes.getSize()) - position);
        std::memcpy(buffer, static_cast<const char*>(bytes.getData()) + position, static_cast<size_t>(count));
        position += count;
        if (numBytesRead != nullptr)
            *numBytesRead = static_cast<Steinberg::int32>(count);
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API write(void*, Steinberg::int32, Steinberg::int32*) override
    {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        const std::int64_t base = mode == kIBSeekCur   ? position
                                  : mode == kIBSeekEnd ? static_cast<std::int64_t>(bytes.getSize())
                                                       : 0;
        position = std::clamp<std::int64_t>(base + pos, 0, static_cast<std::int64_t>(bytes.getSize()));
        if (result != nullptr)
            *result = position;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override
    {
        if (pos != nullptr)
            *pos = position;
        return Steinberg::kResultOk;
    }

private:
    const juce::MemoryBlock& bytes;
    std::int64_t position = 0;
};

bool ModuleFromItsFactory::restore(const juce::MemoryBlock& state)
{
    StateStream stream(state);
    return component->setState(&stream) == Steinberg::kResultOk;
}

// The loudest sample of eight blocks of the main bus, the bass drum struck at the
// start of the first.
float bassDrumPeak(vst::IAudioProcessor& processor)
{
    float peak = 0.0f;
    for (int block = 0; block < 8; ++block)
    {
        EventList events;
        if (block == 0)
            events.events.push_back(bassDrumNoteOn());
        juce::AudioBuffer<float> main(2, blockSize);
        main.clear();
        processDirectly(processor, blockSize, &main, &events);
        peak = std::max(peak, main.getMagnitude(0, blockSize));
    }
    return peak;
}

// A host's event list that states any count. It answers the first `answered`
// indexes, the bass drum's note at the first and releases of it after, refuses
// the others, and counts how often it is asked.
class StatedEventList : public vst::IEventList
{
public:
    StatedEventList(Steinberg::int32 statedCount, Steinberg::int32 answeredCount)
        : stated(statedCount), answered(answeredCount)
    {
    }
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override
    {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    Steinberg::int32 PLUGIN_API getEventCount() override { return stated; }
    Steinberg::tresult PLUGIN_API getEvent(Steinberg::int32 index, vst::Event& e) override
    {
        ++asked;
        if (index < 0 || index >= answered)
            return Steinberg::kInvalidArgument;
        e = bassDrumNoteOn();
        if (index > 0)
        {
            e.type = vst::Event::kNoteOffEvent;
            e.noteOff.channel = 9;
            e.noteOff.pitch = 36;
            e.noteOff.velocity = 0.0f;
            e.noteOff.noteId = -1;
            e.sampleOffset = index % blockSize;
        }
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API addEvent(vst::Event&) override { return Steinberg::kResultFalse; }

    const Steinberg::int32 stated;
    const Steinberg::int32 answered;
    std::int64_t asked = 0;
};

// A host's parameter changes that state any number of queues, each of any number
// of points: the first `answeredQueues` indexes are all one queue, of the given
// parameter, whose first `answeredPoints` points are answered (all at the top of
// the parameter's range, spread over the block). It counts how often queues and
// points are asked for. So that a module that believes every count cannot fill the
// memory or take more than seconds, nothing more is answered once 16,384 points
// have been asked for.
class StatedParameterChanges : public vst::IParameterChanges, public vst::IParamValueQueue
{
public:
    StatedParameterChanges(vst::ParamID parameter, Steinberg::int32 queues, Steinberg::int32 queuesAnswered,
                           Steinberg::int32 points, Steinberg::int32 pointsAnswered)
        : id(parameter), statedQueues(queues), answeredQueues(queuesAnswered), statedPoints(points),
          answeredPoints(pointsAnswered)
    {
    }
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override
    {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::int32 PLUGIN_API getParameterCount() override { return statedQueues; }
    vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override
    {
        ++queuesAsked;
        return index >= 0 && index < answeredQueues && !floods() ? this : nullptr;
    }
    vst::IParamValueQueue* PLUGIN_API addParameterData(const vst::ParamID&, Steinberg::int32&) override
    {
        return nullptr;
    }

    vst::ParamID PLUGIN_API getParameterId() override { return id; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return statedPoints; }
    Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                           vst::ParamValue& value) override
    {
        ++pointsAsked;
        if (index < 0 || index >= answeredPoints || floods())
            return Steinberg::kInvalidArgument;
        sampleOffset = static_cast<Steinberg::int32>(static_cast<std::int64_t>(index) * blockSize / answeredPoints);
        value = 1.0;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32, vst::ParamValue, Steinberg::int32&) override
    {
        return Steinberg::kResultFalse;
    }

    bool floods() const { return pointsAsked > (1 << 14); }

    const vst::ParamID id;
    const Steinberg::int32 statedQueues, answeredQueues, statedPoints, answeredPoints;
    std::int64_t queuesAsked = 0;
    std::int64_t pointsAsked = 0;
};

// The most a block reads of the events a host states, and of the points of the
// MIDI controllers' queues together, however long it is; and of parameter queues.
constexpr std::int64_t mostEventsReadInABlock = 8192;
constexpr std::int64_t mostQueuesReadInABlock = 1 << 16;

} // namespace

// A host asks the edit controller which parameter stands for a MIDI controller
// for any bus, channel and controller number; Steinberg's validator asks for
// number 130 (kCountCtrlNumber, one past the last) on every channel. The module
// answers for its one event bus, channels 0 to 15 and numbers 0 to 129, each with
// a parameter of its own that it lists, and refuses everything else, also before
// it is connected to its component. (The table behind the answers is 16 by 130:
// number 130 read the next channel's first entry, and past the table on channel
// 15; the sanitizer build catches the read.)
TEST_F(Vst3Module, MapsTheMidiControllersOfItsOneBusAndRefusesTheRest)
{
    ModuleFromItsFactory module;
    ASSERT_TRUE(module.isMade());
    vst::ParamID id = 0;
    EXPECT_EQ(module.mapping->getMidiControllerAssignment(0, 0, vst::kCtrlVolume, id), Steinberg::kResultFalse)
        << "answered before the controller was connected";
    module.connect();

    const auto listed = module.parameterIds();
    std::set<vst::ParamID> mapped;
    for (Steinberg::int16 channel = 0; channel < 16; ++channel)
    {
        for (Steinberg::int16 number = 0; number < vst::kCountCtrlNumber; ++number)
        {
            ASSERT_EQ(module.mapping->getMidiControllerAssignment(0, channel, number, id), Steinberg::kResultTrue)
                << "channel " << channel << ", controller " << number;
            EXPECT_EQ(listed.count(id), 1u) << "channel " << channel << ", controller " << number;
            mapped.insert(id);
        }
        EXPECT_EQ(module.mapping->getMidiControllerAssignment(0, channel, vst::kCountCtrlNumber, id),
                  Steinberg::kResultFalse)
            << "controller 130 on channel " << channel;
    }
    EXPECT_EQ(mapped.size(), 16u * vst::kCountCtrlNumber) << "two controllers share a parameter";

    const struct
    {
        Steinberg::int32 bus;
        Steinberg::int16 channel;
        vst::CtrlNumber number;
    } refused[] = {
        {1, 0, vst::kCtrlVolume},
        {-1, 0, vst::kCtrlVolume},
        {largestCount, 0, vst::kCtrlVolume},
        {0, 16, vst::kCtrlVolume},
        {0, -1, vst::kCtrlVolume},
        {0, std::numeric_limits<Steinberg::int16>::max(), vst::kCtrlVolume},
        {0, std::numeric_limits<Steinberg::int16>::min(), vst::kCtrlVolume},
        {0, 0, -1},
        {0, 15, vst::kCountCtrlNumber + 1},
        {0, 15, std::numeric_limits<vst::CtrlNumber>::max()},
        {0, 0, std::numeric_limits<vst::CtrlNumber>::min()},
    };
    for (const auto& c : refused)
        EXPECT_EQ(module.mapping->getMidiControllerAssignment(c.bus, c.channel, c.number, id), Steinberg::kResultFalse)
            << "bus " << c.bus << ", channel " << c.channel << ", controller " << c.number;
}

// A host's event list may state any count, 2^31 - 1 among them, and then refuse
// the events asked for or answer every one. A block reads no more of the list than
// a block holds, however long it is (believing the count held one block 6.8 s
// with every event refused), every event of a usual list, also 2,048 events in a
// block of one sample, and plays on: the bass drum of the first event sounds.
TEST_F(Vst3Module, ReadsNoMoreOfAHostsEventsThanABlockHolds)
{
    ModuleFromItsFactory module;
    ASSERT_TRUE(module.isMade());
    module.connect();
    ASSERT_TRUE(module.prepare());
    const struct
    {
        const char* what;
        Steinberg::int32 length; // of the block
        Steinberg::int32 stated;
        Steinberg::int32 answered;
        std::int64_t read; // how many events are asked for; -1: no more than a block holds
    } lists[] = {
        {"a usual list", blockSize, 40, 40, 40},
        {"2,048 events in a block of one sample", 1, 2048, 2048, 2048},
        {"2^31 - 1 stated, two answered", blockSize, largestCount, 2, -1},
        {"2^31 - 1 stated, 16,384 answered", blockSize, largestCount, 1 << 14, -1},
        {"2^31 - 1 stated, 16,384 answered, in a block of 100,000 samples", 100000, largestCount, 1 << 14, -1},
        {"a negative count", blockSize, -7, 0, 0},
    };
    for (const auto& list : lists)
    {
        SCOPED_TRACE(list.what);
        StatedEventList events(list.stated, list.answered);
        juce::AudioBuffer<float> main(2, list.length);
        main.clear();
        EXPECT_EQ(processDirectly(*module.processor, list.length, &main, &events), Steinberg::kResultOk);
        if (list.read >= 0)
            EXPECT_EQ(events.asked, list.read);
        else
            EXPECT_LE(events.asked, mostEventsReadInABlock);
        const auto peak = std::max(main.getMagnitude(0, list.length), bassDrumPeak(*module.processor));
        EXPECT_TRUE(std::isfinite(peak));
        EXPECT_GT(peak, 0.05f);
    }
}

// The same for a host's parameter changes: any number of queues, and a MIDI
// controller's queue (whose points each become a MIDI event) of any number of
// points. A block reads no more queues than a block holds, nor more points of the
// controllers' queues together, every point of a usual queue, and plays on.
TEST_F(Vst3Module, ReadsNoMoreOfAHostsParameterChangesThanABlockHolds)
{
    ModuleFromItsFactory module;
    ASSERT_TRUE(module.isMade());
    module.connect();
    ASSERT_TRUE(module.prepare());
    vst::ParamID volume = 0; // the master volume's controller, channel 10
    ASSERT_EQ(module.mapping->getMidiControllerAssignment(0, 9, vst::kCtrlVolume, volume), Steinberg::kResultTrue);
    const struct
    {
        const char* what;
        Steinberg::int32 queues, queuesAnswered, points, pointsAnswered;
        std::int64_t pointsRead; // -1: no more than a block holds
    } changes[] = {
        {"a usual queue of 16 points", 1, 1, 16, 16, 16},
        {"2^31 - 1 queues, every one refused", largestCount, 0, 0, 0, 0},
        {"one queue of 2^31 - 1 points, 16,384 answered", 1, 1, largestCount, 1 << 14, -1},
        {"2^31 - 1 queues of 2^31 - 1 points, every one answered", largestCount, largestCount, largestCount,
         largestCount, -1},
    };
    for (const auto& c : changes)
    {
        SCOPED_TRACE(c.what);
        StatedParameterChanges host(volume, c.queues, c.queuesAnswered, c.points, c.pointsAnswered);
        juce::AudioBuffer<float> main(2, blockSize);
        main.clear();
        vst::AudioBusBuffers bus{};
        bus.numChannels = 2;
        bus.channelBuffers32 = const_cast<float**>(main.getArrayOfWritePointers());
        vst::ProcessData data{};
        data.processMode = vst::kRealtime;
        data.symbolicSampleSize = vst::kSample32;
        data.numSamples = blockSize;
        data.numOutputs = 1;
        data.outputs = &bus;
        data.inputParameterChanges = &host;
        EXPECT_EQ(module.processor->process(data), Steinberg::kResultOk);
        EXPECT_LE(host.queuesAsked, mostQueuesReadInABlock);
        if (c.pointsRead >= 0)
            EXPECT_EQ(host.pointsAsked, c.pointsRead);
        else
            EXPECT_LE(host.pointsAsked, mostEventsReadInABlock);
        const auto peak = bassDrumPeak(*module.processor);
        EXPECT_TRUE(std::isfinite(peak));
        EXPECT_GT(peak, 0.05f);
    }
}

// A host may hand over in one block as many SysEx events as a block reads, each
// of the longest the plug-in takes in: 8,192 of 65,527 bytes, which JUCE's wrapper
// copied into its MIDI buffer on the audio thread, some 537 MB. A block takes in
// 262,144 bytes of SysEx at most (four of the longest, each with the F0, the F7 and
// the 6 bytes the MIDI buffer puts before an event), for which the buffer is
// prepared beforehand; the events past them are left out, counted, and said when
// the host deactivates the plug-in. The block plays on: the bass drum that comes
// first sounds.
TEST_F(Vst3Module, TakesInNoMoreOfAHostsSysExThanABlockHolds)
{
    constexpr int length = 8192; // a block that reads 8,192 events
    std::vector<juce::uint8> longest(65527, 0x42);
    const struct
    {
        const char* what;
        int events;       // of the longest SysEx, after the bass drum's note
        const char* said; // at deactivation
    } blocks[] = {
        {"four, as much as a block takes in", 4, ""},
        {"8,191", 8191,
         "kestrum: the host handed over more SysEx in a block than the 262144 bytes a block takes in; 8187 SysEx "
         "events were left out\n"},
    };
    for (const auto& block : blocks)
    {
        SCOPED_TRACE(block.what);
        auto instance = createInstance();
        ASSERT_NE(instance, nullptr);
        instance->prepareToPlay(sampleRate, blockSize);
        AudioProcessorOf module(*instance);
        ASSERT_NE(module.processor, nullptr);
        EventList list;
        list.events.push_back(bassDrumNoteOn());
        Steinberg::Vst::Event sysex{};
        sysex.type = Steinberg::Vst::Event::kDataEvent;
        sysex.data.type = Steinberg::Vst::DataEvent::kMidiSysEx;
        sysex.data.size = static_cast<Steinberg::uint32>(longest.size());
        sysex.data.bytes = longest.data();
        list.events.insert(list.events.end(), static_cast<size_t>(block.events), sysex);

        juce::AudioBuffer<float> main(2, length);
        main.clear();
        const long before = statusKb("VmRSS");
        ASSERT_TRUE(resetPeakResident());
        EXPECT_EQ(processDirectly(*module.processor, length, &main, &list), Steinberg::kResultOk);
        EXPECT_LT(statusKb("VmHWM") - before, 64 * 1024) << "kB of peak resident memory taken by one block";
        EXPECT_GT(main.getMagnitude(0, length), 0.05f) << "the bass drum stays silent";

        ::testing::internal::CaptureStderr();
        instance->releaseResources();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), block.said);
    }
}

TEST_F(Vst3Module, IsCreatedPromptlyWithASlowInflateZipAmongTheRoms)
{
    // Reading every entry of this zip would take hours; creation must not wait.
    const auto roms = home.folder().getChildFile(".config/Karvo/ROMs");
    ASSERT_TRUE(roms.createDirectory());
    juce::MemoryBlock content(2048, false);
    juce::Random(2).fillBitsRandomly(content.getData(), content.getSize());
    const auto zip = testkit::hostile::slowInflateZip(content);
    ASSERT_TRUE(roms.getChildFile("tr808.zip").replaceWithData(zip.getData(), zip.getSize()));
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(sampleRate, blockSize);
    EXPECT_GT(peakOf(render(*instance, 20, 0, 36), 0, 20 * blockSize * 2), 0.05f);
}

TEST_F(Vst3Module, IsCreatedAndPlaysWithEachHostileArtworkFileInItsRomFolder)
{
    // Each file stands as the base SVG and as the maker's picture, the two ways
    // artwork is read while the plug-in is created.
    const auto roms = home.folder().getChildFile(".config/Karvo/ROMs");
    for (const auto& file :
         testkit::hostile::hostileArtwork(juce::File(KESTRUM_TEST_DATA).getChildFile("hostile_artwork")))
    {
        SCOPED_TRACE(file.name);
        ASSERT_TRUE(roms.createDirectory());
        for (const auto* name : {"vo808.svg", "kestrum-maker.svg"})
            ASSERT_TRUE(roms.getChildFile(name).replaceWithData(file.bytes.getData(), file.bytes.getSize()));
        expectCreatedAndPlaying(createInstance());
        ASSERT_TRUE(roms.deleteRecursively());
    }
}

TEST_F(Vst3Module, IsCreatedAndPlaysWithPicturesFullOfTextAndALinkOutOfItsRomFolder)
{
    // A PNG place of 16 MiB whose 2,000 compressed text chunks would inflate to
    // 17 GB; the outlines SVG embedding a small picture that carries such chunks
    // (as much as fits in the SVG's 16 MiB); a link to the root of the file system.
    const auto roms = home.folder().getChildFile(".config/Karvo/ROMs");
    const auto picture = hostile::imageElement("png", hostile::textBombPng(100, 40, (12u << 20) - 4096),
                                               "x=\"20\" width=\"100\" height=\"40\"");
    const struct
    {
        const char* name;
        std::function<void()> fill;
    } cases[] = {
        {"a PNG place full of compressed text",
         [&] {
             const auto png = hostile::textBombPng(1000, 400);
             ASSERT_TRUE(roms.getChildFile("kestrum-maker.png").replaceWithData(png.getData(), png.getSize()));
         }},
        {"an outlines SVG embedding a picture full of compressed text",
         [&] {
             const auto svg = hostile::svgText("<rect id=\"roland\" width=\"9\" height=\"9\"/>" + picture);
             ASSERT_LE(svg.getSize(), 16u << 20);
             ASSERT_TRUE(roms.getChildFile("vo808.svg").replaceWithData(svg.getData(), svg.getSize()));
         }},
        {"a link to the root folder",
         [&] { ASSERT_TRUE(juce::File("/").createSymbolicLink(roms.getChildFile("root"), false)); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(roms.createDirectory());
        c.fill();
        expectCreatedAndPlaying(createInstance());
        ASSERT_TRUE(roms.deleteRecursively());
    }
}

// Ardour activates the plug-in on its main thread, then deactivates it, sets up
// its buses and reactivates it on its process thread (each activation rebuilds
// the circuits) and plays a drum pattern there, the host's parameter changes
// arriving with the blocks, while its main thread saves the session and the
// plug-in's own message thread runs its timers. Every activation plays, and in
// the sanitizer builds nothing of this races or writes past a buffer or after a
// free.
TEST_F(Vst3Module, PlaysAfterEachReactivationOnTheProcessThreadWhileTheHostSaves)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    struct ComponentOf : juce::ExtensionsVisitor
    {
        void visitVST3Client(const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;
    instance->getExtensions(visitor);
    auto* component = visitor.component;
    ASSERT_NE(component, nullptr);
    instance->prepareToPlay(sampleRate, blockSize);

    auto* decay = parameterNamed(*instance, "BD Decay");
    auto* tempo = parameterNamed(*instance, "Tempo");
    ASSERT_TRUE(decay != nullptr && tempo != nullptr);

    constexpr int rounds = 4;
    std::atomic<bool> played{false};
    std::vector<float> peaks;
    std::thread processThread([&] {
        juce::AudioBuffer<float> buffer(instance->getTotalNumOutputChannels(), blockSize);
        juce::MidiBuffer midi;
        for (int round = 0; round < rounds; ++round)
        {
            component->setActive(false);
            component->activateBus(Steinberg::Vst::kAudio, Steinberg::Vst::kOutput, 0, true);
            component->setActive(true);
            float peak = 0.0f;
            for (int block = 0; block < 60; ++block)
            {
                buffer.clear();
                midi.clear();
                const int keys[] = {36, 42, 38, 42};
                midi.addEvent(juce::MidiMessage::noteOn(10, keys[block % 4], static_cast<juce::uint8>(90)),
                              (block * 37) % blockSize);
                decay->setValue(0.5f + 0.5f * static_cast<float>(block % 2));
                tempo->setValue(static_cast<float>(block % 7) / 7.0f);
                instance->processBlock(buffer, midi);
                peak = std::max(peak, buffer.getMagnitude(0, 0, blockSize));
            }
            peaks.push_back(peak);
        }
        played = true;
    });
    int saves = 0;
    while (!played)
    {
        juce::MemoryBlock state;
        instance->getStateInformation(state);
        ++saves;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
    }
    processThread.join();
    instance->releaseResources();
    EXPECT_GT(saves, 0);
    ASSERT_EQ(peaks.size(), static_cast<size_t>(rounds));
    for (const float peak : peaks)
        EXPECT_GT(peak, 0.05f);
}

TEST(Vst3Editor, IsThePanelUnderTheBarAndKeepsThePanelsAspect)
{
    // The plug-in's view is embedded in a window of ours on a display of the
    // test's own, as a host embeds it; the display is there before JUCE starts.
    QuietHome home;
    const VirtualDisplay display(home.folder());
    ASSERT_FALSE(display.name().isEmpty()) << display.problem();
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile(descriptions, vst3Bundle().getFullPathName());
    ASSERT_EQ(descriptions.size(), 1);
    juce::String error;
    auto instance = format.createInstanceFromDescription(*descriptions[0], sampleRate, blockSize, error);
    ASSERT_NE(instance, nullptr) << error;
    std::unique_ptr<juce::AudioProcessorEditor> editor(instance->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    editor->addToDesktop(0);
    editor->setVisible(true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
    EXPECT_EQ(editor->getWidth(), 1220);
    EXPECT_EQ(editor->getHeight(), 804);

    // The host asks for another size: the plug-in's answer keeps the panel's
    // 1220 : 772 under the Bar's 32 px. The answer comes through the message loop,
    // which is run until it has come (a sanitizer build can take far longer than a
    // fixed wait would allow).
    editor->setSize(1000, 1000);
    const auto panelAspect = [&editor] { return static_cast<double>(editor->getWidth()) / (editor->getHeight() - 32); };
    const auto deadline = juce::Time::getMillisecondCounter() + patienceMs;
    while (std::abs(panelAspect() - 1220.0 / 772.0) > 0.01 && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_NE(editor->getWidth(), 1220);
    EXPECT_NEAR(panelAspect(), 1220.0 / 772.0, 0.01) << editor->getWidth() << " x " << editor->getHeight();

    editor.reset(); // detaches the plug-in's view while its window still exists
}

namespace {

// What Ardour 7.3 is to a plug-in's view on Linux (gtk2_ardour/vst3_x11_plugin_ui.cc):
// the frame that the view asks for a size of its window, and the host's run loop,
// whose descriptors this test serves on its own thread as Ardour's GUI thread does,
// so that what the module posts to its message loop runs here, in order.
class ArdourFrame : public Steinberg::IPlugFrame, public Steinberg::Linux::IRunLoop
{
public:
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override
    {
        const auto is = [iid](const Steinberg::FUID& other) {
            return Steinberg::FUnknownPrivate::iidEqual(iid, other.toTUID());
        };
        *obj = is(Steinberg::Linux::IRunLoop::iid) ? static_cast<Steinberg::Linux::IRunLoop*>(this)
               : is(Steinberg::IPlugFrame::iid) || is(Steinberg::FUnknown::iid)
                   ? static_cast<void*>(static_cast<Steinberg::IPlugFrame*>(this))
                   : nullptr;
        return *obj != nullptr ? Steinberg::kResultOk : Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    // Ardour resizes its window to the size asked and hands that size to the view.
    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override
    {
        asked.push_back(*newSize);
        window = *newSize;
        return view->onSize(newSize);
    }

    Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler, int fd) override
    {
        handlers[fd] = handler;
        return Steinberg::kResultTrue;
    }
    Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override
    {
        for (auto it = handlers.begin(); it != handlers.end();)
            it = it->second == handler ? handlers.erase(it) : std::next(it);
        return Steinberg::kResultTrue;
    }
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler*, Steinberg::uint64) override
    {
        return Steinberg::kResultTrue;
    }
    Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler*) override
    {
        return Steinberg::kResultTrue;
    }

    // Serves the module's descriptors until none has anything to read: every
    // message the module posted before has then been handled.
    void runUntilIdle()
    {
        for (int round = 0; round < 10000; ++round)
        {
            std::vector<pollfd> ready;
            for (const auto& entry : handlers)
                ready.push_back({entry.first, POLLIN, 0});
            if (poll(ready.data(), ready.size(), 0) <= 0)
                return;
            for (const auto& p : ready)
                if (const auto it = handlers.find(p.fd); p.revents != 0 && it != handlers.end())
                    it->second->onFDIsSet(p.fd);
        }
        ADD_FAILURE() << "the module's message loop never came to rest";
    }

    std::map<int, Steinberg::Linux::IEventHandler*> handlers;
    std::vector<Steinberg::ViewRect> asked; // every size the view asked for its window
    Steinberg::ViewRect window;             // the window's size, as the host last set it
};

juce::String sizeText(const Steinberg::ViewRect& r)
{
    return juce::String(r.getWidth()) + " x " + juce::String(r.getHeight());
}

} // namespace

// The plug-in's view as Ardour 7.3 opens it, with the ROM prompt over it (no ROM in
// the fresh home): getSize twice for the window's first size, canResize, attached
// (the view asks for its size, which Ardour grants at once), getSize; then the
// embedding socket gives the view's window 1 x 1 px before its first layout
// (JUCE hands that to the editor as it hands an onSize), and Ardour's layout
// answers a getSize other than its allocation with onSize. The view opens where its
// panel can be read and stays there: were it to take the 1 x 1 px for a request and
// answer with its smallest size, 610 x 418, Ardour would grant that for good.
TEST(Vst3Editor, OpensReadableAsArdourSizesItsWindowWithTheRomPromptShowing)
{
    QuietHome home;
    const VirtualDisplay display(home.folder());
    ASSERT_FALSE(display.name().isEmpty()) << display.problem();
    const juce::ScopedJuceInitialiser_GUI juce;
    // Ardour's window, into which the view is embedded.
    juce::Component hostWindow;
    hostWindow.setSize(1300, 900);
    hostWindow.addToDesktop(0);
    hostWindow.setVisible(true);

    juce::XmlElement halfSize("VO808");
    halfSize.setAttribute("model", "1");
    halfSize.setAttribute("scale", 0.5);
    juce::MemoryBlock halfSizePart;
    juce::AudioProcessor::copyXmlToBinary(halfSize, halfSizePart);
    const struct
    {
        const char* what;
        juce::MemoryBlock state; // restored before the view opens; none for a new instance
        int width, height;
    } cases[] = {
        {"a new instance", {}, 1220, 804},
        {"a project saved with the window at half size", karvoStateBytes("vo808", halfSizePart), 976, 650},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ModuleFromItsFactory module;
        ASSERT_TRUE(module.isMade());
        module.connect();
        if (c.state.getSize() > 0)
        {
            ASSERT_TRUE(module.restore(c.state));
        }
        auto* view = module.createView();
        ASSERT_NE(view, nullptr);
        ArdourFrame frame;
        ASSERT_EQ(view->setFrame(&frame), Steinberg::kResultOk);

        Steinberg::ViewRect size;
        ASSERT_EQ(view->getSize(&size), Steinberg::kResultOk);
        const Steinberg::ViewRect opening(0, 0, c.width, c.height);
        EXPECT_EQ(sizeText(size), sizeText(opening)) << "before attached";
        frame.window = size;
        EXPECT_EQ(view->canResize(), Steinberg::kResultTrue);
        ASSERT_EQ(view->attached(hostWindow.getWindowHandle(), Steinberg::kPlatformTypeX11EmbedWindowID),
                  Steinberg::kResultTrue);
        frame.runUntilIdle();
        ASSERT_EQ(view->getSize(&size), Steinberg::kResultOk);
        EXPECT_EQ(sizeText(size), sizeText(frame.window)) << "right after attached";

        Steinberg::ViewRect socketFirst(0, 0, 1, 1);
        view->onSize(&socketFirst);
        frame.runUntilIdle();
        ASSERT_EQ(view->getSize(&size), Steinberg::kResultOk);
        if (size.getWidth() != frame.window.getWidth() || size.getHeight() != frame.window.getHeight())
        {
            auto allocation = frame.window;
            view->onSize(&allocation);
            frame.runUntilIdle();
        }

        EXPECT_EQ(sizeText(frame.window), sizeText(opening));
        ASSERT_EQ(view->getSize(&size), Steinberg::kResultOk);
        EXPECT_EQ(sizeText(size), sizeText(frame.window));
        for (const auto& asked : frame.asked)
        {
            EXPECT_GE(asked.getWidth(), 976) << "asked for " << sizeText(asked);
            EXPECT_GE(asked.getHeight(), 650) << "asked for " << sizeText(asked);
        }

        view->removed();
        view->setFrame(nullptr);
        view->release();
    }
}

} // namespace testkit
