#include "tests/support/ProcessorTestSupport.h"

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
        juce::AudioBuffer<float> buffer(2, samples);
        juce::MidiBuffer midi;
        processor->processBlock(buffer, midi);
    }

    const ScopedWorkers workers{1};
    juce::MemoryBlock rom = idleRom();
    std::unique_ptr<VO808Processor> processor = makeProcessor(&rom);
};

TEST_F(Exchange, keysQueuedInOneBlockApplyInOrderAtItsStart)
{
    processor->pressKey(4, true);
    processor->pressKey(4, false);
    block();
    EXPECT_EQ(processor->machine.stepKeys[4], 0); // the press was never seen
    processor->pressKey(4, true);
    processor->pressKey(16, true);
    processor->pressKey(18, true);
    block();
    EXPECT_EQ(processor->machine.stepKeys[4], 1);
    EXPECT_EQ(processor->machine.clearKey, 1);
    EXPECT_TRUE(processor->tapKey);
    EXPECT_TRUE(processor->keyQueue.empty());
    EXPECT_GE(processor->keyQueue.capacity(), 64u);

    // START/STOP toggles on presses only.
    processor->pressKey(17, true);
    processor->pressKey(17, false);
    block();
    EXPECT_TRUE(processor->running);
    processor->pressKey(17, true);
    processor->pressKey(99, true); // unknown codes are ignored
    block();
    EXPECT_FALSE(processor->running);
}

TEST_F(Exchange, fullQueuesDropEventsInsteadOfGrowing)
{
    const auto keyRoom = processor->keyQueue.capacity();
    for (int i = 0; i < 200; ++i)
        processor->pressKey(i % 16, (i & 1) != 0);
    EXPECT_EQ(processor->keyQueue.size(), keyRoom);
    EXPECT_EQ(processor->keyQueue.capacity(), keyRoom);
    block();
    EXPECT_TRUE(processor->keyQueue.empty());
    EXPECT_EQ(processor->keyQueue.capacity(), keyRoom);

    const auto noteRoom = processor->noteQueue.capacity();
    EXPECT_GE(noteRoom, 16u);
    for (int i = 0; i < 40; ++i)
        processor->queueNote(36, 100);
    EXPECT_EQ(processor->noteQueue.size(), noteRoom);
    EXPECT_EQ(processor->noteQueue.capacity(), noteRoom);
}

TEST_F(Exchange, snapshotStartsAtPowerAnd120AndFollowsTheBlocks)
{
    PanelSnapshot initial = processor->copySnapshot();
    EXPECT_TRUE(initial.power);
    EXPECT_EQ(initial.tempo, 120.0);
    EXPECT_FALSE(initial.running);

    processor->power.store(false);
    block();
    PanelSnapshot off = processor->copySnapshot();
    EXPECT_FALSE(off.power);
    EXPECT_FALSE(off.running);
    for (float level : off.voiceLevels)
        EXPECT_EQ(level, 0.0f);
    for (float lamp : off.stepLamps)
        EXPECT_EQ(lamp, 0.0f);

    processor->power.store(true);
    processor->pressKey(17, true);
    block();
    PanelSnapshot on = processor->copySnapshot();
    EXPECT_TRUE(on.power);
    EXPECT_TRUE(on.running);
    EXPECT_NEAR(on.tempo, 120.0, 1e-3);
}

TEST_F(Exchange, probesAllocateTheRingsAndFillThemBehindTheCounter)
{
    EXPECT_FALSE(processor->scope.hasRings());
    EXPECT_EQ(processor->scope.read(0, 0), 0.0f);
    processor->setProbe(0, {});
    EXPECT_FALSE(processor->scope.hasRings()); // no rings for switching off
    processor->setProbe(2, "jack.bd");         // channel 2 is channel 0
    processor->setProbe(1, "tp3");
    EXPECT_TRUE(processor->scope.hasRings());
    juce::String first, second;
    processor->scope.copyNames(first, second);
    EXPECT_EQ(first, "jack.bd");
    EXPECT_EQ(second, "tp3");

    block(64);
    EXPECT_TRUE(processor->scope.anyProbe);
    EXPECT_EQ(processor->scope.kinds[0], 0);
    EXPECT_EQ(processor->scope.kinds[1], 3);
    EXPECT_EQ(processor->scope.writeCount.load(), 64u * static_cast<std::uint32_t>(processor->engine.factor));

    processor->setProbe(0, {});
    processor->setProbe(1, {});
    block(64);
    EXPECT_FALSE(processor->scope.anyProbe);
    const auto written = processor->scope.writeCount.load();
    block(64);
    EXPECT_EQ(processor->scope.writeCount.load(), written); // nothing captured without a probe
}

// The views' side running against the audio thread: run under ThreadSanitizer to
// check that every exchange is free of data races.
TEST_F(Exchange, viewsAndAudioThreadShareWithoutRaces)
{
    processor->setProbe(0, "jack.bd");
    std::atomic<bool> done{false};
    std::thread audio([&] {
        for (int i = 0; i < 40; ++i)
        {
            if (i % 10 == 0)
                processor->engine.stepPulse(true, 0x801);
            block(48);
            processor->engine.stepPulse(false, 0);
        }
        done.store(true);
    });
    int reads = 0;
    float sum = 0.0f;
    while (!done.load())
    {
        processor->pressKey(reads % 16, (reads & 1) == 0);
        processor->queueNote(39, 50);
        {
            const juce::SpinLock::ScopedLockType drain(processor->noteLock);
            processor->noteQueue.clear();
        }
        const PanelSnapshot snapshot = processor->copySnapshot();
        sum += snapshot.voiceLevels[0];
        const std::uint32_t count = processor->scope.writeCount.load(std::memory_order_acquire);
        for (std::uint32_t back = 1; back <= 64; ++back)
            sum += processor->scope.read(0, count - back) + processor->scope.read(2, count - back);
        juce::String first, second;
        processor->scope.copyNames(first, second);
        if (reads % 50 == 0)
            processor->setProbe(1, reads % 100 == 0 ? "tp2" : "");
        processor->cables[3].store(!processor->cables[3].load());
        processor->power.store(true);
        ++reads;
        std::this_thread::yield();
    }
    audio.join();
    EXPECT_GT(reads, 0);
    EXPECT_TRUE(std::isfinite(sum));
    EXPECT_GT(processor->scope.writeCount.load(), 0u);
}

} // namespace
} // namespace testkit
