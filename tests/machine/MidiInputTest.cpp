// MIDI into the processor: notes start the trigger pulse at their own sample with
// their voices' bits, loud notes accent, close notes share a pulse, controllers
// move the knobs.

#include "machine/PanelKnobs.h"
#include "tests/support/ProcessorTestSupport.h"
#include "machine/VO808ProcessorInsides.h"

#include <gtest/gtest.h>

#include <map>
#include <string_view>

namespace testkit {
using namespace vo808;
namespace {

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr int pulseSamples = 57; // 1.2 ms at 48 kHz

juce::MidiMessage noteOn(int note, int velocity, int channel = 10)
{
    return juce::MidiMessage(0x90 | (channel - 1), note, velocity);
}

class Midi : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = makeProcessor();
        processor->prepareToPlay(sampleRate, blockSize);
        // A circuit probe makes the engine record the instrument bits it is given.
        processor->setProbe(0, "jack.bd");
    }

    // Renders one block with the given events; returns the bits the engine saw per sample.
    std::vector<int> block(const std::vector<std::pair<int, juce::MidiMessage>>& events, int length = blockSize)
    {
        juce::MidiBuffer midi;
        for (const auto& [sample, message] : events)
            midi.addEvent(message, sample);
        juce::AudioBuffer<float> buffer(2, length);
        const std::uint32_t from = processor->scopeCapture().writeCount.load();
        processor->processBlock(buffer, midi);
        return capturedBits(*processor, from, length);
    }

    // Lets every pulse run out.
    void settle() { block({}, 128); }

    std::unique_ptr<VO808Processor> processor;
};

TEST_F(Midi, ANoteRaisesThePulseAtItsOwnSample)
{
    for (const int at : {0, 1, 100, blockSize - 1})
    {
        SCOPED_TRACE(at);
        const std::vector<int> bits = block({{at, noteOn(36, 64)}});
        EXPECT_EQ(onsets(bits), std::vector<int>{at});
        EXPECT_EQ(bits[static_cast<size_t>(at)], Machine::BdBit);
        settle();
    }
}

TEST_F(Midi, APulseLastsItsLengthAcrossBlocks)
{
    // 6 samples of the pulse in this block, the other 51 in the next.
    block({{blockSize - 6, noteOn(38, 64)}});
    EXPECT_EQ(VO808ProcessorInsides::pulses(*processor).midiLeft, pulseSamples - 6);
    EXPECT_EQ(VO808ProcessorInsides::pulses(*processor).midiBits, Machine::SdBit);
    block({}, pulseSamples - 7);
    EXPECT_EQ(VO808ProcessorInsides::pulses(*processor).midiLeft, 1);
    block({}, 1);
    EXPECT_EQ(VO808ProcessorInsides::pulses(*processor).midiLeft, 0);
    EXPECT_EQ(VO808ProcessorInsides::pulses(*processor).midiBits, 0);
    EXPECT_FALSE(VO808ProcessorInsides::pulses(*processor).midiStarted);
}

TEST_F(Midi, NotesAtOneSampleCombineAndLoudOnesAccent)
{
    struct Case
    {
        std::vector<std::pair<int, int>> notes; // note, velocity
        int bits;
    };
    const Case cases[] = {
        {{{36, 50}, {38, 50}}, Machine::BdBit | Machine::SdBit},
        {{{36, 120}, {38, 50}}, Machine::BdBit | Machine::SdBit | Machine::AcBit},
        {{{42, 99}}, Machine::ChBit},
        {{{42, 100}}, Machine::ChBit | Machine::AcBit},
        {{{56, 127}, {49, 1}, {46, 64}}, Machine::CbBit | Machine::CyBit | Machine::OhBit | Machine::AcBit},
    };
    for (const Case& c : cases)
    {
        std::vector<std::pair<int, juce::MidiMessage>> events;
        for (const auto& [note, velocity] : c.notes)
            events.push_back({40, noteOn(note, velocity)});
        const std::vector<int> bits = block(events);
        EXPECT_EQ(onsets(bits), std::vector<int>{40});
        EXPECT_EQ(bits[40], c.bits) << c.notes.size() << " notes from " << c.notes.front().first;
        settle();
    }
}

TEST_F(Midi, NotesThatPlayNothing)
{
    const juce::MidiMessage silent[] = {
        noteOn(36, 0), // velocity 0 is a note-off
        juce::MidiMessage::noteOff(10, 36, 0.5f),
        juce::MidiMessage(0x99, 51, 100), // within the table, unmapped
        juce::MidiMessage(0x99, 34, 100),
        juce::MidiMessage(0x99, 76, 100),
        juce::MidiMessage::programChange(10, 3),
        juce::MidiMessage::pitchWheel(10, 9000),
        juce::MidiMessage::allNotesOff(10),
    };
    for (const juce::MidiMessage& message : silent)
    {
        const std::vector<int> bits = block({{10, message}});
        EXPECT_TRUE(onsets(bits).empty()) << message.getDescription();
        EXPECT_EQ(VO808ProcessorInsides::pulses(*processor).midiLeft, 0) << message.getDescription();
    }
    // System exclusive goes by without effect.
    std::vector<std::uint8_t> longMessage(300, 0x11);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::createSysExMessage(longMessage.data(), static_cast<int>(longMessage.size())), 3);
    juce::AudioBuffer<float> buffer(2, 64);
    processor->processBlock(buffer, midi);
    EXPECT_EQ(VO808ProcessorInsides::pulses(*processor).midiLeft, 0);
}

TEST_F(Midi, EveryNoteOfTheTable)
{
    const std::map<int, int> table = {
        {35, 0x001}, {36, 0x001}, {37, 0x020}, {75, 0x020}, {38, 0x002}, {40, 0x002}, {39, 0x040}, {70, 0x040},
        {41, 0x004}, {43, 0x004}, {64, 0x004}, {42, 0x400}, {44, 0x400}, {45, 0x008}, {47, 0x008}, {63, 0x008},
        {46, 0x200}, {48, 0x010}, {50, 0x010}, {62, 0x010}, {49, 0x100}, {57, 0x100}, {56, 0x080},
    };
    for (int note = 0; note < 128; ++note)
    {
        settle();
        ASSERT_EQ(VO808ProcessorInsides::pulses(*processor).midiLeft, 0);
        ASSERT_EQ(VO808ProcessorInsides::pulses(*processor).midiBits, 0);
        VO808ProcessorInsides::handleMidi(*processor, juce::MidiMessage(0x90, note, 64)); // channel 1 as well as 10
        const auto found = table.find(note);
        EXPECT_EQ(VO808ProcessorInsides::pulses(*processor).midiBits, found == table.end() ? 0 : found->second) << note;
        EXPECT_EQ(VO808ProcessorInsides::pulses(*processor).midiLeft, found == table.end() ? 0 : pulseSamples) << note;
    }
}

TEST_F(Midi, ThePulseLastsOnePointTwoMillisecondsButAtLeastOneSample)
{
    const std::pair<double, int> rates[] = {{44100.0, 52}, {48000.0, 57}, {96000.0, 115},
                                            {2000.0, 2},   {1600.0, 1},   {800.0, 1}};
    for (const auto& [rate, samples] : rates)
    {
        EXPECT_EQ(VO808ProcessorInsides::pulseLength(rate), samples) << rate;
    }
}

TEST_F(Midi, ACloseSecondNoteJoinsThePulseALaterOneReplacesIt)
{
    // 5 samples apart: one pulse, raised again at the second note with both voices.
    std::vector<int> bits = block({{10, noteOn(36, 64)}, {15, noteOn(38, 64)}});
    EXPECT_EQ(bits[10], Machine::BdBit);
    EXPECT_EQ(bits[15], Machine::BdBit | Machine::SdBit);
    settle();

    // 10 samples apart is the last that joins at 48 kHz; 11 no longer does.
    block({{0, noteOn(36, 120)}, {10, noteOn(38, 64)}}, 11);
    EXPECT_EQ(VO808ProcessorInsides::pulses(*processor).midiBits, Machine::BdBit | Machine::SdBit | Machine::AcBit);
    settle();
    block({{0, noteOn(36, 120)}, {11, noteOn(38, 64)}}, 12);
    EXPECT_EQ(VO808ProcessorInsides::pulses(*processor).midiBits, Machine::SdBit);
    settle();

    // 1 ms apart: from the second note on only its own voice is in the pulse,
    // which runs its full length from there.
    block({{10, noteOn(36, 64)}, {58, noteOn(38, 64)}}, 59);
    EXPECT_EQ(VO808ProcessorInsides::pulses(*processor).midiBits, Machine::SdBit);
    EXPECT_EQ(VO808ProcessorInsides::pulses(*processor).midiLeft, pulseSamples - 1);
}

TEST_F(Midi, ASecondNoteLateInTheFirstPulseStillSounds)
{
    // The board's own trigger pulse lasts 1 ms (48 samples here) while the MIDI
    // pulse lasts 1.2 ms: a snare after the board's pulse has ended but inside
    // the MIDI pulse, and one inside both, must each start the snare; with no
    // second note (-1) the snare stays silent.
    for (const int second : {-1, 20, 52, 56})
    {
        SCOPED_TRACE(second);
        processor = makeProcessor();
        processor->prepareToPlay(sampleRate, blockSize);
        if (second < 0)
            block({{0, noteOn(36, 64)}});
        else
            block({{0, noteOn(36, 64)}, {second, noteOn(38, 64)}});
        float snare = 0.0f;
        for (int i = 0; i < 8; ++i)
        {
            block({});
            snare = std::max(
                snare, static_cast<float>(std::abs(VO808ProcessorInsides::voiceEngine(*processor).voiceLevel(1))));
        }
        if (second < 0)
            EXPECT_LT(snare, 1e-3f);
        else
            EXPECT_GT(snare, 0.05f);
    }
}

TEST_F(Midi, ControllersMoveTheirKnobsAndTheHostHearsOfIt)
{
    struct Listener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++changes; }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
        int changes = 0;
    } listener;
    processor->addListener(&listener);

    const std::pair<int, const char*> rows[] = {
        {71, "ac_level"}, {21, "bd_tone"},   {23, "bd_decay"}, {24, "bd_level"},  {25, "sd_tone"},  {26, "sd_snappy"},
        {29, "sd_level"}, {46, "lt_tuning"}, {48, "lt_level"}, {49, "mt_tuning"}, {51, "mt_level"}, {52, "ht_tuning"},
        {54, "ht_level"}, {57, "rs_level"},  {60, "cp_level"}, {63, "ch_level"},  {81, "oh_decay"}, {82, "oh_level"},
        {83, "cy_tone"},  {84, "cy_decay"},  {85, "cy_level"}, {88, "cb_level"},  {7, "volume"},
    };
    std::vector<std::pair<int, juce::MidiMessage>> events;
    int value = 3;
    for (const auto& [controller, id] : rows)
    {
        events.push_back({value, juce::MidiMessage::controllerEvent(1 + value % 16, controller, value)});
        value += 5;
    }
    events.push_back({200, juce::MidiMessage::controllerEvent(10, 1, 64)}); // the modulation wheel moves nothing
    block(events);
    EXPECT_EQ(listener.changes, 23);

    block({}); // the knobs reach the voices with the next block's panel settings
    value = 3;
    for (const auto& [controller, id] : rows)
    {
        const float expected = static_cast<float>(value) / 127.0f;
        EXPECT_EQ(parameterValue(*processor, id), expected) << id;
        const auto row = std::find_if(std::begin(panelKnobs), std::end(panelKnobs),
                                      [&](const PanelKnob& knob) { return std::string_view(id) == knob.id; });
        ASSERT_NE(row, std::end(panelKnobs));
        EXPECT_EQ(VO808ProcessorInsides::voiceEngine(*processor).panel().*(row->field), static_cast<double>(expected))
            << id;
        value += 5;
    }

    // The extremes of the volume controller.
    block({{0, juce::MidiMessage::controllerEvent(1, 7, 127)}});
    EXPECT_EQ(parameterValue(*processor, "volume"), 1.0f);
    block({{0, juce::MidiMessage::controllerEvent(1, 7, 0)}});
    EXPECT_EQ(parameterValue(*processor, "volume"), 0.0f);
    processor->removeListener(&listener);
}

TEST_F(Midi, QueuedNotesPlayAtTheBlockStartAndPowerOffDropsNotes)
{
    processor->queueNote(39, 50);
    std::vector<int> bits = block({});
    EXPECT_EQ(onsets(bits), std::vector<int>{0});
    EXPECT_EQ(bits[0], Machine::CpBit);
    settle();
    processor->queueNote(36 + 128, 300); // note number from its low 7 bits, velocity clamped to 127
    bits = block({});
    EXPECT_EQ(bits[0], Machine::BdBit | Machine::AcBit);
    settle();

    processor->setPower(false);
    processor->queueNote(39, 50);
    bits = block({{5, noteOn(36, 64)}});
    EXPECT_TRUE(onsets(bits).empty());
    EXPECT_EQ(VO808ProcessorInsides::pulses(*processor).midiLeft, 0);
    EXPECT_TRUE(VO808ProcessorInsides::queuedNotes(*processor).empty()); // dropped, not kept for later
    processor->setPower(true);
    bits = block({});
    EXPECT_TRUE(onsets(bits).empty());
}

} // namespace
} // namespace testkit
