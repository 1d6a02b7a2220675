// What leaves the processor: the POWER switch's 5 ms ramp, exact silence while
// the machine is quiet, the MULTI OUT buses behind their cables on a mono or
// stereo main bus, and blocks that allocate nothing.

#include "tests/support/ProcessorTestSupport.h"

#include "tests/support/AllocationCounter.h"
#include "tests/support/ResidentMemory.h"
#include "machine/VO808ProcessorInsides.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace testkit {
using namespace vo808;
namespace {

juce::MidiBuffer noteAt(int sample, int note, int velocity = 127)
{
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage(0x99, note, velocity), sample);
    return midi;
}

TEST(Output, PowerOffFadesOverFiveMillisecondsToExactZeros)
{
    const ScopedWorkers workers(0);
    const double rate = 48000.0;
    const int ramp = 240; // 5 ms
    // Two units that play the same: one keeps its power, the other is switched off.
    auto on = makeProcessor();
    auto off = makeProcessor();
    for (auto* processor : {on.get(), off.get()})
        processor->prepareToPlay(rate, 512);
    juce::AudioBuffer<float> kept(2, 512);
    juce::AudioBuffer<float> faded(2, 512);
    for (int b = 0; b < 3; ++b)
    {
        juce::MidiBuffer first = noteAt(0, 36);
        juce::MidiBuffer second = noteAt(0, 36);
        on->processBlock(kept, b == 0 ? first : second);
        off->processBlock(faded, b == 0 ? first : second);
        for (int k = 0; k < 512; ++k)
            ASSERT_EQ(faded.getSample(0, k), kept.getSample(0, k));
    }

    off->setPower(false);
    juce::MidiBuffer none;
    on->processBlock(kept, none);
    off->processBlock(faded, none);
    int compared = 0;
    for (int k = 0; k < 512; ++k)
    {
        const float level = kept.getSample(0, k);
        for (int c = 0; c < 2; ++c)
        {
            const float out = faded.getSample(c, k);
            if (k >= ramp)
                ASSERT_EQ(out, 0.0f) << k; // exact zeros from 5 ms on
            else if (std::abs(level) > 1e-4f)
            {
                EXPECT_NEAR(out / level, 1.0f - static_cast<float>(k + 1) / ramp, 1e-4f) << k;
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 100);
    EXPECT_EQ(VO808ProcessorInsides::outputGain(*off), 0.0f);

    // Off, MIDI plays nothing; the output stays at exact zeros.
    juce::MidiBuffer ignored = noteAt(7, 38);
    off->processBlock(faded, ignored);
    EXPECT_EQ(VO808ProcessorInsides::pulses(*off).midiLeft, 0);
    for (int k = 0; k < 512; ++k)
        ASSERT_EQ(faded.getSample(0, k), 0.0f);
    EXPECT_FALSE(off->copySnapshot().power);

    // On again: the gain climbs back over 5 ms.
    off->setPower(true);
    juce::AudioBuffer<float> part(2, 120);
    off->processBlock(part, none);
    EXPECT_NEAR(VO808ProcessorInsides::outputGain(*off), 0.5f, 1e-4f);
    juce::AudioBuffer<float> rest(2, 121); // 5 ms, and one sample for the float steps' rounding
    off->processBlock(rest, none);
    EXPECT_EQ(VO808ProcessorInsides::outputGain(*off), 1.0f);
    EXPECT_TRUE(off->copySnapshot().power);
}

TEST(Output, AQuietMachineGivesExactZerosUntilANoteAtItsSample)
{
    const ScopedWorkers workers(0);
    auto processor = makeProcessor();
    processor->prepareToPlay(44100.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer none;
    int blocks = 0;
    while (!VO808ProcessorInsides::isQuiet(*processor) && blocks < 400)
    {
        processor->processBlock(buffer, none);
        ++blocks;
    }
    ASSERT_TRUE(VO808ProcessorInsides::isQuiet(*processor)) << "the board never went to sleep";
    processor->processBlock(buffer, none);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 512; ++k)
            ASSERT_EQ(buffer.getSample(c, k), 0.0f);
    EXPECT_EQ(processor->copySnapshot().voiceLevels[0], 0.0f);

    // A note ends the skip exactly at its sample.
    juce::MidiBuffer note = noteAt(300, 36);
    processor->processBlock(buffer, note);
    EXPECT_FALSE(VO808ProcessorInsides::isQuiet(*processor));
    for (int k = 0; k < 300; ++k)
        ASSERT_EQ(buffer.getSample(0, k), 0.0f) << k;
    float after = 0.0f;
    for (int k = 300; k < 512; ++k)
        after = std::max(after, std::abs(buffer.getSample(0, k)));
    processor->processBlock(buffer, none);
    EXPECT_GT(std::max(after, channelPeak(buffer, 0)), 0.05f);
}

// BD on a mono bus and SD on a stereo bus, behind a mono or a stereo main bus.
TEST(Output, AVoiceIsOnItsOwnBusOnlyWhileItsCableIsIn)
{
    const ScopedWorkers workers(2);
    for (const auto& main : {juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo()})
    {
        SCOPED_TRACE(main.getDescription());
        auto processor = makeProcessor();
        juce::AudioProcessor::BusesLayout layout = processor->getBusesLayout();
        layout.outputBuses.getReference(0) = main;
        layout.outputBuses.getReference(1) = juce::AudioChannelSet::mono();
        layout.outputBuses.getReference(2) = juce::AudioChannelSet::stereo();
        ASSERT_TRUE(processor->setBusesLayout(layout));
        processor->prepareToPlay(48000.0, 512);
        const int mainWidth = main.size();
        const int bdChannel = mainWidth;
        const int sdChannels[2] = {mainWidth + 1, mainWidth + 2};
        ASSERT_EQ(processor->getTotalNumOutputChannels(), mainWidth + 3);

        // Plays one note and returns the peaks of every channel over 0.1 s.
        const auto play = [&](int note) -> std::vector<float> {
            std::vector<float> peaks(static_cast<size_t>(mainWidth + 3), 0.0f);
            juce::AudioBuffer<float> buffer(mainWidth + 3, 512);
            juce::MidiBuffer none;
            for (int b = 0; b < 10; ++b)
            {
                juce::MidiBuffer midi = noteAt(0, note);
                buffer.clear();
                for (int c = 0; c < buffer.getNumChannels(); ++c)
                    buffer.setSample(c, 511, 9.0f); // what the host left there must not stay
                processor->processBlock(buffer, b == 0 ? midi : none);
                for (int c = 0; c < buffer.getNumChannels(); ++c)
                    peaks[static_cast<size_t>(c)] = std::max(peaks[static_cast<size_t>(c)], channelPeak(buffer, c));
                int unequal = 0;
                for (int k = 0; k < 512; ++k)
                {
                    if (mainWidth == 2)
                        unequal += buffer.getSample(1, k) != buffer.getSample(0, k);
                    unequal += buffer.getSample(sdChannels[1], k) != buffer.getSample(sdChannels[0], k);
                }
                EXPECT_EQ(unequal, 0) << "both sides of a stereo bus carry the same";
            }
            return peaks;
        };

        // A cable into a voice whose bus is disabled: heard nowhere.
        processor->plugCable(2, true);
        std::vector<float> peaks = play(41);
        for (const float p : peaks)
            EXPECT_LT(p, 1e-3f);

        processor->plugCable(0, true);
        processor->plugCable(1, true);
        peaks = play(36);
        EXPECT_GT(peaks[static_cast<size_t>(bdChannel)], 0.05f);
        EXPECT_LT(peaks[0], peaks[static_cast<size_t>(bdChannel)] * 0.05f);
        EXPECT_LT(peaks[static_cast<size_t>(sdChannels[0])], peaks[static_cast<size_t>(bdChannel)] * 0.05f);
        peaks = play(38);
        EXPECT_GT(peaks[static_cast<size_t>(sdChannels[0])], 0.05f);
        EXPECT_LT(peaks[0], peaks[static_cast<size_t>(sdChannels[0])] * 0.05f);

        // Cables out: the voices go back to the main mix and their buses are cleared.
        processor->plugCable(0, false);
        processor->plugCable(1, false);
        peaks = play(36);
        EXPECT_GT(peaks[0], 0.05f);
        EXPECT_EQ(peaks[static_cast<size_t>(bdChannel)], 0.0f);
        EXPECT_EQ(peaks[static_cast<size_t>(sdChannels[0])], 0.0f);
    }
}

// Where a bass drum with a cable in its MULTI OUT jack is heard: in a plug-in host
// the cable takes it out of the main mix (to its bus when the host has that on,
// else nowhere); in the standalone program, which can turn no voice output on,
// it stays in the main mix until its bus has channels.
TEST(Output, ACableLeavesItsVoiceInTheMainMixWhereNoOutputCanBeTurnedOn)
{
    const ScopedWorkers workers(0);
    enum class Heard
    {
        Main,
        OwnBus,
        Nowhere
    };
    struct Case
    {
        const char* what;
        bool outputsAvailable;
        bool busOn;
        bool cable;
        Heard heard;
    };
    const Case cases[] = {
        {"plug-in, bus off, cable in", true, false, true, Heard::Nowhere},
        {"plug-in, bus on, cable in", true, true, true, Heard::OwnBus},
        {"plug-in, bus off, no cable", true, false, false, Heard::Main},
        {"program, bus off, cable in", false, false, true, Heard::Main},
        {"program, bus off, no cable", false, false, false, Heard::Main},
        {"program, bus on, cable in", false, true, true, Heard::OwnBus},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto processor = makeProcessor();
        EXPECT_TRUE(processor->voiceOutputsAvailable()); // a test program is no standalone program
        VO808ProcessorInsides::setVoiceOutputsAvailable(*processor, c.outputsAvailable);
        if (c.busOn)
        {
            ASSERT_TRUE(processor->getBus(false, 1)->enable(true));
        }
        processor->prepareToPlay(48000.0, 512);
        processor->plugCable(0, c.cable);
        const int channels = processor->getTotalNumOutputChannels();
        ASSERT_EQ(channels, c.busOn ? 3 : 2);

        float mainPeak = 0.0f;
        float busPeak = 0.0f;
        juce::AudioBuffer<float> buffer(channels, 512);
        for (int b = 0; b < 10; ++b)
        {
            juce::MidiBuffer midi = noteAt(0, 36);
            juce::MidiBuffer none;
            buffer.clear();
            processor->processBlock(buffer, b == 0 ? midi : none);
            mainPeak = std::max(mainPeak, channelPeak(buffer, 0));
            if (c.busOn)
                busPeak = std::max(busPeak, channelPeak(buffer, 2));
        }
        EXPECT_EQ(mainPeak > 0.05f, c.heard == Heard::Main) << mainPeak;
        EXPECT_EQ(busPeak > 0.05f, c.heard == Heard::OwnBus) << busPeak;
        if (c.heard == Heard::Nowhere)
        {
            EXPECT_LT(mainPeak, 1e-3f);
        }
    }
}

// A rhythm running from the ROM, MIDI notes, controllers, system exclusive, keys
// and notes from the views, cables, a trimmer, the host's transport and both
// kinds of probe: not one allocation in a block.
TEST(Output, BlocksAllocateNothing)
{
    for (const int workers : {0, 2})
    {
        SCOPED_TRACE(workers);
        const ScopedWorkers workersOfThisRun(workers);
        const juce::MemoryBlock rom = intStepRom(12); // accented bass drum steps
        auto processor = makeProcessor(&rom);
        juce::AudioProcessor::BusesLayout layout = processor->getBusesLayout();
        layout.outputBuses.getReference(3) = juce::AudioChannelSet::stereo();
        ASSERT_TRUE(processor->setBusesLayout(layout));
        processor->prepareToPlay(44100.0, 512);
        processor->setProbe(0, "jack.bd");
        processor->setProbe(1, "tp2");
        TestPlayHead head;
        head.bpm = 128.0;
        head.ppq = 0.0;
        head.playing = true;
        processor->setPlayHead(&head);
        processor->parameter("sync")->setValueNotifyingHost(1.0f);

        juce::AudioBuffer<float> buffer(processor->getTotalNumOutputChannels(), 512);
        std::vector<std::uint8_t> sysex(100, 0x42);
        std::vector<juce::MidiBuffer> midi(16);
        for (int b = 0; b < 16; ++b)
        {
            midi[static_cast<size_t>(b)].addEvent(juce::MidiMessage(0x99, 36 + b % 20, 60 + b), b * 7);
            midi[static_cast<size_t>(b)].addEvent(juce::MidiMessage::controllerEvent(10, 24, b), 100);
            midi[static_cast<size_t>(b)].addEvent(
                juce::MidiMessage::createSysExMessage(sysex.data(), static_cast<int>(sysex.size())), 200);
        }
        const auto run = [&](int from, int to) {
            for (int b = from; b < to; ++b)
            {
                processor->pressKey(b % 19, (b & 1) == 0);
                processor->queueNote(39, 80);
                processor->plugCable(2, (b & 2) != 0);
                if (b == 6)
                    processor->parameter("tm_cb1")->setValueNotifyingHost(0.3f);
                if (b == 9)
                    processor->setPower(false);
                if (b == 11)
                    processor->setPower(true);
                processor->processBlock(buffer, midi[static_cast<size_t>(b)]);
                head.ppq = *head.ppq + 512 * 128.0 / 60.0 / 44100.0;
            }
        };
        run(0, 4); // first use of every path
        testkit::startCountingAllocations();
        run(4, 16);
        EXPECT_EQ(testkit::stopCountingAllocations(), 0);
        EXPECT_GT(VO808ProcessorInsides::machineCore(*processor).stepCount, 20);
    }
}

// A block longer than the host announced, with a test point on the scope: the
// test points still reach the capture sample by sample, without growing a buffer.
TEST(Output, ALongerBlockThanAnnouncedKeepsTheTestPointsExact)
{
    const ScopedWorkers workers(0);
    auto processor = makeProcessor();
    processor->prepareToPlay(48000.0, 64);
    processor->setProbe(1, "tp2");
    ASSERT_EQ(processor->scopeCapture().testPoints[0].size(), 512u); // room made before any block
    const std::uint32_t from = processor->scopeCapture().writeCount.load();
    juce::AudioBuffer<float> buffer(2, 3000);
    juce::MidiBuffer none;
    processor->processBlock(buffer, none);
    EXPECT_EQ(processor->scopeCapture().testPoints[0].size(), 512u);

    // Without a ROM the INT clock of the test point runs on its own.
    const double period = VO808ProcessorInsides::machineCore(*processor).intClockPeriod;
    const double low = VO808ProcessorInsides::machineCore(*processor).intClockLowTime;
    const auto factor = static_cast<std::uint32_t>(VO808ProcessorInsides::voiceEngine(*processor).factor());
    double phase = 0.0;
    int highs = 0;
    for (int k = 0; k < 3000; ++k)
    {
        phase += 1.0 / 48000.0;
        if (phase >= period)
            phase -= period;
        const float expected = phase >= low ? 5.0f : 0.0f;
        highs += expected > 0.0f;
        for (std::uint32_t i = 0; i < factor; ++i)
            ASSERT_EQ(processor->scopeCapture().read(1, from + static_cast<std::uint32_t>(k) * factor + i), expected)
                << k;
    }
    EXPECT_GT(highs, 0);
    EXPECT_LT(highs, 3000);
}

// A host may hand over a block without any channel (and so without the main bus)
// longer than the spare channel that then stands in for it: the circuits still
// run through the whole block, so that the next block with channels goes on from
// where a block with channels would have left the voices.
TEST(Output, ABlockWithoutChannelsStillRunsTheCircuits)
{
    const ScopedWorkers workers(0);
    constexpr int first = 1500;
    constexpr int next = 512;
    const auto played = [&](int firstChannels) {
        auto processor = makeProcessor();
        processor->prepareToPlay(48000.0, next);
        juce::AudioBuffer<float> opening(firstChannels, first);
        juce::MidiBuffer bassDrum = noteAt(0, 36);
        processor->processBlock(opening, bassDrum);
        juce::AudioBuffer<float> buffer(2, next);
        juce::MidiBuffer none;
        processor->processBlock(buffer, none);
        return std::vector<float>(buffer.getReadPointer(0), buffer.getReadPointer(0) + next);
    };
    const std::vector<float> withChannels = played(2);
    const std::vector<float> without = played(0);
    EXPECT_GT(*std::max_element(withChannels.begin(), withChannels.end()), 0.05f);
    float largest = 0.0f;
    for (int k = 0; k < next; ++k)
        largest = std::max(largest,
                           std::abs(withChannels[static_cast<std::size_t>(k)] - without[static_cast<std::size_t>(k)]));
    EXPECT_LT(largest, 1e-5f);
}

// The program's audio device, or a host, may announce any largest block: the
// processor keeps its buffers bounded (the test points to their room, the engine
// to its largest block) and plays the usual blocks and far longer ones, the clap
// late in the long one included.
TEST(Output, AnyAnnouncedBlockSizeKeepsTheBuffersBounded)
{
    const ScopedWorkers workers(0);
    constexpr int longBlock = 100000;
    constexpr int clapAt = 80000;
    for (const int announced : {1 << 20, 1 << 22, 1 << 30, std::numeric_limits<int>::max()})
    {
        SCOPED_TRACE(announced);
        auto processor = makeProcessor();
        const long before = statusKb("VmRSS");
        ASSERT_TRUE(resetPeakResident());
        processor->prepareToPlay(44100.0, announced);

        juce::AudioBuffer<float> usual(2, 512);
        float peak = 0.0f;
        for (int b = 0; b < 20; ++b)
        {
            juce::MidiBuffer midi = b == 0 ? noteAt(0, 36) : juce::MidiBuffer();
            processor->processBlock(usual, midi);
            peak = std::max(peak, usual.getMagnitude(0, 0, 512));
        }
        EXPECT_GT(peak, 0.05f);

        juce::AudioBuffer<float> block(2, longBlock);
        juce::MidiBuffer clap = noteAt(clapAt, 39);
        processor->processBlock(block, clap);
        for (int c = 0; c < 2; ++c)
        {
            const float* samples = block.getReadPointer(c);
            EXPECT_TRUE(std::all_of(samples, samples + longBlock, [](float s) { return std::isfinite(s); })) << c;
        }
        EXPECT_GT(block.getMagnitude(0, clapAt, longBlock - clapAt), 0.05f);

        // Any announcement of 2^15 samples or more raises the peak by about 22 MB
        // here, the long block's buffer included.
        EXPECT_LT(statusKb("VmHWM") - before, 96 * 1024) << "kB of peak resident memory";
    }
}

// Blocks far longer than announced, with every bus on, every cable in and a
// circuit probe on the scope: each block is played whole, nothing is written or
// read past a buffer (the sanitizer build catches either), and the scope's
// capture follows the probed jack through the whole block as it does through
// blocks of the announced size.
TEST(Output, BlocksFarLongerThanAnnouncedArePlayedWholeWithTheScopeOn)
{
    const ScopedWorkers workers(0);
    const auto prepared = [] {
        auto processor = makeProcessor();
        juce::AudioProcessor::BusesLayout layout = processor->getBusesLayout();
        for (int bus = 1; bus < layout.outputBuses.size(); ++bus)
            layout.outputBuses.getReference(bus) = juce::AudioChannelSet::mono();
        EXPECT_TRUE(processor->setBusesLayout(layout));
        processor->prepareToPlay(44100.0, 512);
        for (int voice = 0; voice < VO808Processor::voiceCount; ++voice)
            processor->plugCable(voice, true);
        processor->setProbe(0, "jack.bd");
        return processor;
    };
    constexpr int length = 65536;
    constexpr int guard = 64;
    const auto notes = [] {
        juce::MidiBuffer midi = noteAt(0, 36);
        midi.addEvent(juce::MidiMessage(0x99, 39, 127), 40000);
        return midi;
    }();

    // One block of 65536 samples, cut out of a longer buffer whose tail must stay.
    auto whole = prepared();
    const int channels = whole->getTotalNumOutputChannels();
    ASSERT_EQ(channels, 13);
    const std::uint32_t wholeFrom = whole->scopeCapture().writeCount.load();
    juce::AudioBuffer<float> storage(channels, length + guard);
    storage.clear();
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill(storage.getWritePointer(c, length), 7.0f, guard);
    juce::AudioBuffer<float> block(storage.getArrayOfWritePointers(), channels, length);
    juce::MidiBuffer midi = notes;
    whole->processBlock(block, midi);
    for (int c = 0; c < channels; ++c)
        EXPECT_EQ(juce::FloatVectorOperations::findMinAndMax(storage.getReadPointer(c, length), guard),
                  juce::Range<float>(7.0f, 7.0f))
            << "channel " << c << " was written past the block";

    // The same notes in blocks of the announced size.
    auto cut = prepared();
    const std::uint32_t cutFrom = cut->scopeCapture().writeCount.load();
    juce::AudioBuffer<float> small(channels, 512);
    juce::AudioBuffer<float> played(channels, length);
    for (int at = 0; at < length; at += 512)
    {
        juce::MidiBuffer part;
        part.addEvents(notes, at, 512, -at);
        cut->processBlock(small, part);
        for (int c = 0; c < channels; ++c)
            played.copyFrom(c, at, small, c, 0, 512);
    }

    const auto factor = static_cast<std::uint32_t>(VO808ProcessorInsides::voiceEngine(*whole).factor());
    const std::uint32_t captured = length * factor;
    ASSERT_EQ(whole->scopeCapture().writeCount.load() - wholeFrom, captured);
    ASSERT_EQ(cut->scopeCapture().writeCount.load() - cutFrom, captured);
    // The ring holds the block's last 131072 internal samples: the clap at 40000 is among them.
    const std::uint32_t kept = std::min(captured, vo808::ScopeCapture::ringLength);
    float jackPeak = 0.0f;
    for (std::uint32_t i = captured - kept; i < captured; ++i)
    {
        for (int ring = 0; ring < 3; ++ring)
            ASSERT_EQ(whole->scopeCapture().read(ring, wholeFrom + i), cut->scopeCapture().read(ring, cutFrom + i))
                << "ring " << ring << ", internal sample " << i;
        jackPeak = std::max(jackPeak, std::abs(whole->scopeCapture().read(0, wholeFrom + i)));
    }
    EXPECT_GT(jackPeak, 0.0f);
    float difference = 0.0f;
    for (int c = 0; c < channels; ++c)
        for (int k = 0; k < length; ++k)
            difference = std::max(difference, std::abs(block.getSample(c, k) - played.getSample(c, k)));
    EXPECT_EQ(difference, 0.0f) << "the long block plays differently";
    EXPECT_GT(block.getMagnitude(8, 40000, 10000), 0.01f) << "the clap late in the block, on its own bus";
}

} // namespace
} // namespace testkit
