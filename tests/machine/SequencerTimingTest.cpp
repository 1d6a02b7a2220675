// The CPU and the voices meet to the sample: test programs run as the ROM, and
// the trigger pulses the voice engine receives land on the samples the clocks
// predict, whatever the rate and the block size; with "sync" on, the host's
// transport drives the 24-per-quarter-note clock.

#include "tests/support/ProcessorTestSupport.h"
#include "machine/VO808ProcessorInsides.h"

#include <gtest/gtest.h>

#include <cmath>

namespace testkit {
using namespace vo808;
namespace {

// Copies the sync clock (status input 3, read on port 0 with every key row
// off) onto the step trigger: one step per rising clock edge.
constexpr const char* syncEchoProgram = R"(
        ORG 0
        LDZ 5
        LI 4
        OP              ; BD
        LDZ 7
        LI 15
        OP              ; no key row: port 0 shows the status inputs
loop:   LDZ 0
        IP
        TAB 3
        JCP low
        LDZ 8
        LI 4
        OP
        JCP loop
low:    LDZ 8
        LI 0
        OP
        JCP loop
)";

// Renders `total` samples in blocks of `blockSize`; the bits the engine saw.
std::vector<int> play(VO808Processor& processor, int total, int blockSize)
{
    const std::uint32_t from = processor.scopeCapture().writeCount.load();
    juce::MidiBuffer midi;
    for (int done = 0; done < total;)
    {
        const int length = std::min(blockSize, total - done);
        juce::AudioBuffer<float> buffer(2, length);
        processor.processBlock(buffer, midi);
        done += length;
    }
    return capturedBits(processor, from, total);
}

TEST(SequencerTiming, StepsOfTheIntClockLandOnTheirSamples)
{
    const ScopedWorkers workers(0);
    const juce::MemoryBlock rom = intStepRom();
    for (const double rate : {44100.0, 48000.0, 96000.0})
    {
        auto processor = makeProcessor(&rom);
        ASSERT_TRUE(processor->hasRom());
        processor->prepareToPlay(rate, 4096);
        processor->setProbe(0, "jack.bd");
        for (const int blockSize : {1, 64, 4096})
        {
            SCOPED_TRACE(::testing::Message() << rate << " Hz, blocks of " << blockSize);
            // Switching the power off and on starts the machine from its reset.
            juce::MidiBuffer none;
            juce::AudioBuffer<float> one(2, 1);
            processor->setPower(false);
            processor->processBlock(one, none);
            processor->setPower(true);
            const int stepsBefore = VO808ProcessorInsides::machineCore(*processor).stepCount;

            // The machine alone, on the same program and clock: where its steps fall.
            Machine reference;
            ASSERT_TRUE(reference.loadRom(static_cast<const std::uint8_t*>(rom.getData()), rom.getSize()));
            reference.reset();
            reference.intClockPeriod = VO808ProcessorInsides::machineCore(*processor).intClockPeriod;
            reference.intClockLowTime = VO808ProcessorInsides::machineCore(*processor).intClockLowTime;
            const int total = static_cast<int>(rate * 0.03);
            std::vector<int> expected;
            std::vector<int> interrupts;
            double phase = 0.0;
            for (int k = 0; k < total; ++k)
            {
                const int before = reference.stepCount;
                reference.tick(rate);
                if (reference.stepCount != before)
                    expected.push_back(k);
                phase += 1.0 / rate;
                if (phase >= reference.intClockPeriod)
                {
                    phase -= reference.intClockPeriod;
                    interrupts.push_back(k);
                }
            }
            // One step per INT cycle, a few CPU cycles after the interrupt.
            ASSERT_EQ(expected.size(), interrupts.size());
            ASSERT_GE(expected.size(), 14u);
            const int latency = static_cast<int>(std::ceil(16 * rate / Machine::cpuCyclesPerSecond));
            for (size_t i = 0; i < expected.size(); ++i)
            {
                EXPECT_GE(expected[i], interrupts[i]);
                EXPECT_LE(expected[i], interrupts[i] + latency);
            }

            const std::vector<int> bits = play(*processor, total, blockSize);
            EXPECT_EQ(onsets(bits), expected);
            for (const int at : expected)
                EXPECT_EQ(bits[static_cast<size_t>(at)], Machine::BdBit) << at;
            EXPECT_EQ(VO808ProcessorInsides::machineCore(*processor).stepCount - stepsBefore,
                      static_cast<int>(expected.size()));
        }
    }
}

TEST(SequencerTiming, TheStepPulseCoversItsLengthAndIsLoweredAfter)
{
    const ScopedWorkers workers(0);
    const juce::MemoryBlock rom = intStepRom();
    auto processor = makeProcessor(&rom);
    processor->prepareToPlay(44100.0, 1);
    const int length = 52; // 1.2 ms at 44.1 kHz
    int onset = -1;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer(2, 1);
    for (int k = 0; k < 400; ++k)
    {
        const int before = VO808ProcessorInsides::machineCore(*processor).stepCount;
        processor->processBlock(buffer, midi);
        if (VO808ProcessorInsides::machineCore(*processor).stepCount != before)
            onset = k;
        const int expected = onset < 0 ? 0 : std::max(0, onset + length - 1 - k);
        ASSERT_EQ(VO808ProcessorInsides::pulses(*processor).stepLeft, expected) << k;
    }
    EXPECT_GE(VO808ProcessorInsides::machineCore(*processor).stepCount, 2);
}

// The level of the host-driven clock at sample k of a block that starts at ppq.
bool hostClock(double ppq, int k, double bpm, double rate)
{
    const double phase = 24.0 * (ppq + k * bpm / 60.0 / rate) - 0.002 * bpm / 60.0 * 24.0;
    return phase - std::floor(phase) < 0.5;
}

TEST(SequencerTiming, HostSyncGivesTwentyFourClocksPerQuarterAtTheHostsTempoAndPosition)
{
    const ScopedWorkers workers(0);
    const juce::MemoryBlock rom = assembledRom(syncEchoProgram);
    auto processor = makeProcessor(&rom);
    const double rate = 48000.0;
    const int blockSize = 256;
    processor->prepareToPlay(rate, blockSize);
    processor->setProbe(0, "jack.bd");
    TestPlayHead head;
    processor->setPlayHead(&head);
    processor->parameter("sync")->setValueNotifyingHost(1.0f);
    head.playing = true;

    // The host's transport: 120 BPM from beat 4, then a jump back to beat 1.3
    // (a loop) at 150 BPM, then 90 BPM going on from there.
    struct Stretch
    {
        double ppq;
        double bpm;
        int blocks;
    };
    const Stretch stretches[] = {{4.0, 120.0, 24}, {1.3, 150.0, 20}, {-1.0, 90.0, 20}};
    // The machine alone, fed the clock the host's position gives: where its steps fall.
    Machine reference;
    ASSERT_TRUE(reference.loadRom(static_cast<const std::uint8_t*>(rom.getData()), rom.getSize()));
    reference.reset();
    std::vector<int> expected;
    std::vector<int> edges;
    std::vector<int> bits;
    double ppq = 0.0;
    int sample = 0;
    bool level = true;
    for (const Stretch& stretch : stretches)
    {
        if (stretch.ppq >= 0.0)
            ppq = stretch.ppq;
        for (int b = 0; b < stretch.blocks; ++b)
        {
            head.bpm = stretch.bpm;
            head.ppq = ppq;
            const std::uint32_t from = processor->scopeCapture().writeCount.load();
            juce::MidiBuffer midi;
            juce::AudioBuffer<float> buffer(2, blockSize);
            processor->processBlock(buffer, midi);
            const std::vector<int> blockBits = capturedBits(*processor, from, blockSize);
            bits.insert(bits.end(), blockBits.begin(), blockBits.end());
            for (int k = 0; k < blockSize; ++k)
            {
                const bool high = hostClock(ppq, k, stretch.bpm, rate);
                if (high && !level)
                    edges.push_back(sample + k);
                level = high;
                reference.status[Machine::StatusSync] = high ? 1 : 0;
                const int before = reference.stepCount;
                reference.tick(rate);
                if (reference.stepCount != before)
                    expected.push_back(sample + k);
            }
            EXPECT_TRUE(VO808ProcessorInsides::hostDrivesClock(*processor));
            const PanelSnapshot snapshot = processor->copySnapshot();
            EXPECT_EQ(snapshot.tempo, stretch.bpm);
            EXPECT_TRUE(snapshot.running);
            ppq += blockSize * stretch.bpm / 60.0 / rate;
            sample += blockSize;
        }
    }
    // 24 per quarter: 0.128 s at 120 BPM holds 6.1 clocks, at 150 BPM 0.107 s 6.4,
    // at 90 BPM 0.107 s 3.8.
    ASSERT_GE(edges.size(), 14u);
    const std::vector<int> found = onsets(bits);
    EXPECT_EQ(found, expected);
    // One step per clock edge: the CPU copies the clock onto the step line within
    // a few of its cycles.
    ASSERT_EQ(found.size(), edges.size());
    const int latency = static_cast<int>(std::ceil(12 * rate / Machine::cpuCyclesPerSecond));
    for (size_t i = 0; i < edges.size(); ++i)
    {
        EXPECT_GE(found[i], edges[i]);
        EXPECT_LE(found[i], edges[i] + latency);
    }
}

TEST(SequencerTiming, TheHostsTransportTakesOverFromTheStartKey)
{
    const ScopedWorkers workers(0);
    const juce::MemoryBlock rom = assembledRom(syncEchoProgram);
    auto processor = makeProcessor(&rom);
    processor->prepareToPlay(48000.0, 512);
    TestPlayHead head;
    head.bpm = 100.0;
    head.ppq = 0.0;
    processor->setPlayHead(&head);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer(2, 512);
    const auto block = [&] {
        processor->processBlock(buffer, midi);
        return processor->copySnapshot();
    };

    // "sync" off: the host's tempo is not taken and its transport not followed.
    head.playing = true;
    PanelSnapshot snapshot = block();
    EXPECT_FALSE(snapshot.hostSynced);
    EXPECT_FALSE(snapshot.running);
    EXPECT_NEAR(snapshot.tempo, 120.0, 1e-3);

    // "sync" on with the host stopped: the host's tempo shows, the START key works.
    processor->parameter("sync")->setValueNotifyingHost(1.0f);
    head.playing = false;
    processor->pressKey(17, true);
    processor->pressKey(17, false);
    snapshot = block();
    EXPECT_FALSE(snapshot.hostSynced);
    EXPECT_TRUE(snapshot.running);
    EXPECT_EQ(snapshot.tempo, 100.0);

    // The host starts: the key's run state is cleared, the machine runs from the host.
    head.playing = true;
    snapshot = block();
    EXPECT_TRUE(snapshot.hostSynced);
    EXPECT_TRUE(snapshot.running);
    EXPECT_FALSE(VO808ProcessorInsides::isRunning(*processor));
    processor->pressKey(17, true); // ignored while the host drives
    snapshot = block();
    EXPECT_FALSE(VO808ProcessorInsides::isRunning(*processor));
    EXPECT_EQ(VO808ProcessorInsides::machineCore(*processor).status[Machine::StatusRun], 1);

    // The host stops: so does the machine.
    head.playing = false;
    snapshot = block();
    EXPECT_FALSE(snapshot.running);
    EXPECT_EQ(VO808ProcessorInsides::machineCore(*processor).status[Machine::StatusRun], 0);

    // A play head without a position: own clock and tempo.
    head.hasPosition = false;
    snapshot = block();
    EXPECT_FALSE(snapshot.hostSynced);
    EXPECT_NEAR(snapshot.tempo, 120.0, 1e-3);
}

TEST(SequencerTiming, TheOwnClockRunsAtTheTempoKnobs)
{
    // Without a host, the sync clock comes from TEMPO and FINE: 24 per quarter of 120 BPM.
    const ScopedWorkers workers(0);
    const juce::MemoryBlock rom = assembledRom(syncEchoProgram);
    auto processor = makeProcessor(&rom);
    const double rate = 48000.0;
    processor->prepareToPlay(rate, 4096);
    processor->setProbe(0, "jack.bd");
    const std::vector<int> found = onsets(play(*processor, 12000, 4096));
    ASSERT_GE(found.size(), 10u);
    for (size_t i = 1; i < found.size(); ++i)
        EXPECT_NEAR(found[i] - found[i - 1], rate * 60.0 / 120.0 / 24.0, 2.0);
}

} // namespace
} // namespace testkit
