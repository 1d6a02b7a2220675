/*
 * Tests what passes between the panel's side and the audio side of the processor: queued keys and
 * notes, the panel snapshot and the scope's rings. The tests queue events or change settings, run
 * a block so that the audio side takes them up, and then look at the result through the
 * processor's insides or its public copies. The last test does both sides at once on two threads.
 */
#include "tests/support/ProcessorTestSupport.h"
#include "machine/VO808ProcessorInsides.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace testkit {
using namespace vo808;
namespace {

class Exchange : public ::testing::Test
{
protected:
    void SetUp() override { processor->prepareToPlay(48000.0, 64); }

    void block(int samples = 64)
    {
        // The MIDI buffer is empty, so whatever a block does comes from the queues and settings
        // the test has filled beforehand.
        juce::AudioBuffer<float> buffer(2, samples);
        juce::MidiBuffer midi;
        processor->processBlock(buffer, midi);
    }

    // Members are destroyed in reverse order, so the processor goes before the ROM it was made
    // from and before the workers.
    const ScopedWorkers workers{1};
    juce::MemoryBlock rom = idleRom();
    std::unique_ptr<VO808Processor> processor = makeProcessor(&rom);
};

TEST_F(Exchange, KeysQueuedInOneBlockApplyInOrderAtItsStart)
{
    processor->pressKey(4, true);
    processor->pressKey(4, false);
    block();
    EXPECT_EQ(VO808ProcessorInsides::machineCore(*processor).stepKeys[4], 0); // the press was never seen
    // Codes 0 to 15 are the step keys, 16 is CLEAR, 17 START/STOP and 18 TAP; one block applies
    // all three presses.
    processor->pressKey(4, true);
    processor->pressKey(16, true);
    processor->pressKey(18, true);
    block();
    EXPECT_EQ(VO808ProcessorInsides::machineCore(*processor).stepKeys[4], 1);
    EXPECT_EQ(VO808ProcessorInsides::machineCore(*processor).clearKey, 1);
    EXPECT_TRUE(VO808ProcessorInsides::tapHeld(*processor));
    EXPECT_TRUE(VO808ProcessorInsides::queuedKeys(*processor).empty());

    // START/STOP toggles on presses only.
    processor->pressKey(17, true);
    // If the release toggled too, the machine would be stopped again after this block.
    processor->pressKey(17, false);
    block();
    EXPECT_TRUE(VO808ProcessorInsides::isRunning(*processor));
    processor->pressKey(17, true);
    processor->pressKey(99, true); // unknown codes are ignored
    block();
    EXPECT_FALSE(VO808ProcessorInsides::isRunning(*processor));
}

TEST_F(Exchange, FullQueuesDropEventsInsteadOfGrowing)
{
    // Event i has code i % 16 and is a press when i is odd. The last one kept is i = 63, a press
    // of code 15. Had newer events pushed out older ones, the last would be i = 199 with code 7.
    for (int i = 0; i < 200; ++i)
        processor->pressKey(i % 16, (i & 1) != 0);
    const std::vector<PanelKeyEvent> keys = VO808ProcessorInsides::queuedKeys(*processor);
    ASSERT_EQ(keys.size(), static_cast<size_t>(VO808ProcessorInsides::keyQueueRoom));
    EXPECT_TRUE(keys.back().down); // the first 64 are kept, the rest dropped
    EXPECT_EQ(keys.back().code, 15);
    block();
    EXPECT_TRUE(VO808ProcessorInsides::queuedKeys(*processor).empty());

    // The notes run from 36 to 75. The last one kept is the one that filled the queue, which shows
    // that the later notes were dropped.
    for (int i = 0; i < 40; ++i)
        processor->queueNote(36 + i, 100);
    const std::vector<QueuedNote> notes = VO808ProcessorInsides::queuedNotes(*processor);
    ASSERT_EQ(notes.size(), static_cast<size_t>(VO808ProcessorInsides::noteQueueRoom));
    EXPECT_EQ(notes.back().note, 36 + VO808ProcessorInsides::noteQueueRoom - 1);
}

TEST_F(Exchange, SnapshotStartsAtPowerAnd120AndFollowsTheBlocks)
{
    // Taken before a block has run, so these are the starting values, and the tempo can be
    // compared exactly.
    PanelSnapshot initial = processor->copySnapshot();
    EXPECT_TRUE(initial.power);
    EXPECT_EQ(initial.tempo, 120.0);
    EXPECT_FALSE(initial.running);

    // The switch reaches the snapshot with the next block, which also has to clear the levels and
    // lamps.
    processor->setPower(false);
    block();
    PanelSnapshot off = processor->copySnapshot();
    EXPECT_FALSE(off.power);
    EXPECT_FALSE(off.running);
    for (float level : off.voiceLevels)
        EXPECT_EQ(level, 0.0f);
    for (float lamp : off.stepLamps)
        EXPECT_EQ(lamp, 0.0f);

    // Power and START are taken up by the same block. The tempo now comes from a running block,
    // hence the tolerance.
    processor->setPower(true);
    processor->pressKey(17, true);
    block();
    PanelSnapshot on = processor->copySnapshot();
    EXPECT_TRUE(on.power);
    EXPECT_TRUE(on.running);
    EXPECT_NEAR(on.tempo, 120.0, 1e-3);
}

TEST_F(Exchange, ProbesAllocateTheRingsAndFillThemBehindTheCounter)
{
    // Without rings a read has to give silence, so the views may ask before a probe is set.
    EXPECT_FALSE(processor->scopeCapture().hasRings());
    EXPECT_EQ(processor->scopeCapture().read(0, 0), 0.0f);
    processor->setProbe(0, {});
    EXPECT_FALSE(processor->scopeCapture().hasRings()); // no rings for switching off
    processor->setProbe(2, "jack.bd");                  // channel 2 is channel 0
    processor->setProbe(1, "tp3");
    EXPECT_TRUE(processor->scopeCapture().hasRings());
    // The names can be read back at once, while the probe kinds are checked only after a block.
    juce::String first, second;
    processor->scopeCapture().copyNames(first, second);
    EXPECT_EQ(first, "jack.bd");
    EXPECT_EQ(second, "tp3");

    block(64);
    EXPECT_TRUE(processor->scopeCapture().anyProbe);
    EXPECT_EQ(processor->scopeCapture().kinds[0], 0);
    EXPECT_EQ(processor->scopeCapture().kinds[1], 3);
    // The counter advances by the engine's factor for each output sample: with a factor of 2, a
    // block of 64 would count 128.
    EXPECT_EQ(processor->scopeCapture().writeCount.load(),
              64u * static_cast<std::uint32_t>(VO808ProcessorInsides::voiceEngine(*processor).factor()));

    processor->setProbe(0, {});
    processor->setProbe(1, {});
    // This block takes up the removal of both probes. The counter is read after it, so the next
    // block has to leave it unchanged.
    block(64);
    EXPECT_FALSE(processor->scopeCapture().anyProbe);
    const auto written = processor->scopeCapture().writeCount.load();
    block(64);
    EXPECT_EQ(processor->scopeCapture().writeCount.load(), written); // nothing captured without a probe
}

// The views' side running against the audio thread: run under ThreadSanitizer to
// check that every exchange is free of data races.
TEST_F(Exchange, ViewsAndAudioThreadShareWithoutRaces)
{
    // Set before the thread starts, so the blocks have something to capture and the counter can be
    // expected to move.
    processor->setProbe(0, "jack.bd");
    std::atomic<bool> done{false};
    std::thread audio([&] {
        for (int i = 0; i < 40; ++i)
        {
            if (i % 10 == 0)
                processor->queueNote(36, 127);
            block(48);
        }
        // Set after the last block; it ends the loop below, which keeps going for as long as audio
        // is being rendered.
        done.store(true);
    });
    int reads = 0;
    float sum = 0.0f;
    while (!done.load())
    {
        processor->pressKey(reads % 16, (reads & 1) == 0);
        processor->queueNote(39, 50);
        sum += static_cast<float>(VO808ProcessorInsides::queuedNotes(*processor).size());
        // Takes keys out of the same queue the audio thread empties, so both sides compete for it.
        sum += static_cast<float>(VO808ProcessorInsides::takeQueuedKeys(*processor).size());
        const PanelSnapshot snapshot = processor->copySnapshot();
        sum += snapshot.voiceLevels[0];
        const std::uint32_t count = processor->scopeCapture().writeCount.load(std::memory_order_acquire);
        // Reads the 64 positions just behind the counter. While fewer have been written, the
        // unsigned subtraction wraps round, which is well defined: 0 - 1 gives 4294967295.
        for (std::uint32_t back = 1; back <= 64; ++back)
            sum += processor->scopeCapture().read(0, count - back) + processor->scopeCapture().read(2, count - back);
        juce::String first, second;
        processor->scopeCapture().copyNames(first, second);
        // The second probe is set at pass 0, cleared at 50, set again at 100 and so on, so it
        // changes while blocks are running.
        if (reads % 50 == 0)
            processor->setProbe(1, reads % 100 == 0 ? "tp2" : "");
        processor->plugCable(3, !processor->cablePlugged(3));
        processor->setPower(true);
        ++reads;
        std::this_thread::yield();
    }
    audio.join();
    EXPECT_GT(reads, 0);
    // Adding up what was read keeps the reads in use, and a NaN or infinity among them would show
    // here.
    EXPECT_TRUE(std::isfinite(sum));
    EXPECT_GT(processor->scopeCapture().writeCount.load(), 0u);
}

} // namespace
} // namespace testkit
