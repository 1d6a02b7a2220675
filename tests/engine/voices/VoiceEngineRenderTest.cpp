// Rendering the built board: voices triggered by the step pulse, the block path
// against the sample-by-sample path, the worker pool, the trigger pulse's timing,
// sleeping voices, failures while rendering, and the absence of allocation.

#include "tests/support/AllocationCounter.h"
#include "tests/support/EngineRig.h"

#include "engine/circuit/CircuitParts.h"
#include "engine/circuit/LinkedCircuitParts.h"
#include "engine/voices/CircuitSetParts.h"
#include "engine/voices/VoiceSleepBooks.h"
#include "engine/voices/StretchScheduleParts.h"
#include "engine/voices/WorkerPool.h"
#include "engine/voices/VoiceEngineInsides.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using testkit::addHit;
using testkit::builtEngine;
using testkit::peakToPeak;
using testkit::PulseEvent;
using testkit::renderEvents;
using vo808::CircuitSet;
using vo808::TriggerPulse;
using vo808::VoiceEngine;

namespace {

using testkit::rate;

// Several voices, one with the accent, some close together.
std::vector<PulseEvent> mixedHits()
{
    std::vector<PulseEvent> events;
    addHit(events, 50, 0x001 | 0x800, rate);   // BD, accented
    addHit(events, 400, 0x002, rate);          // SD
    addHit(events, 800, 0x400, rate);          // CH
    addHit(events, 1000, 0x040 | 0x020, rate); // CP and RS together
    addHit(events, 1500, 0x100, rate);         // CY
    return events;
}
constexpr int mixedLength = 1800;

int countMatches(const std::string& text, const std::string& word)
{
    int count = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++count;
    return count;
}

} // namespace

TEST(VoiceEngineRender, EachVoiceSoundsOnItsBusOnlyWhenTriggered)
{
    const auto engine = builtEngine(rate);
    // Nothing triggered: every bus and the main output stay at rest.
    const auto idle = renderEvents(*engine, {}, 2400, 512);
    EXPECT_LT(peakToPeak(idle.main), 1e-5);
    for (int bus = 0; bus < 11; ++bus)
        EXPECT_LT(peakToPeak(idle.buses[static_cast<std::size_t>(bus)]), 1e-5) << bus;

    constexpr int spacing = 1200;
    std::vector<PulseEvent> events;
    for (int bit = 0; bit < 11; ++bit)
        addHit(events, bit * spacing + 10, static_cast<std::uint16_t>(1u << bit), rate);
    const auto hits = renderEvents(*engine, events, 11 * spacing, 512);
    for (int bit = 0; bit < 11; ++bit)
    {
        const auto& bus = hits.buses[static_cast<std::size_t>(bit)];
        const std::size_t start = static_cast<std::size_t>(bit * spacing);
        EXPECT_GT(peakToPeak(bus, start, start + spacing), 0.01) << "bus " << bit;
        // Before its own hit (and, for the closed hi-hat, before the open one's,
        // which shares its circuit) the bus did not move.
        const std::size_t quietUntil = bit == 10 ? start - spacing : start;
        EXPECT_LT(peakToPeak(bus, 0, quietUntil), 1e-4) << "bus " << bit;
    }
    EXPECT_GT(peakToPeak(hits.main), 0.05);
}

TEST(VoiceEngineRender, AccentRaisesTheLevel)
{
    double peaks[2] = {};
    for (int accented = 0; accented < 2; ++accented)
    {
        const auto engine = builtEngine(rate);
        std::vector<PulseEvent> events;
        addHit(events, 10, static_cast<std::uint16_t>(accented ? 0x801 : 0x001), rate);
        peaks[accented] = peakToPeak(renderEvents(*engine, events, 2400, 512).buses[0]);
    }
    EXPECT_GT(peaks[1], 1.2 * peaks[0]) << peaks[0] << " " << peaks[1];
}

TEST(VoiceEngineRender, BlockSizeDoesNotChangeTheSound)
{
    // One host sample a call is below the block path's 16 internal samples and goes
    // sample by sample; it too gives the same bits, since both paths step every
    // circuit in the same order on the same values.
    const auto reference = renderEvents(*builtEngine(rate), mixedHits(), mixedLength, 4096);
    EXPECT_GT(peakToPeak(reference.main), 0.05);
    for (const int block : {512, 17, 1})
    {
        SCOPED_TRACE(block);
        const auto other = renderEvents(*builtEngine(rate), mixedHits(), mixedLength, block);
        EXPECT_EQ(other.main, reference.main);
        EXPECT_EQ(other.buses, reference.buses);
    }
}

TEST(VoiceEngineRender, LongCallIsRenderedInStretches)
{
    // 5000 host samples are 10000 internal ones, more than the 4096 the block
    // buffers hold: the call is cut into stretches that fit, with the same result.
    std::vector<PulseEvent> events;
    addHit(events, 10, 0x001, rate);
    const auto whole = renderEvents(*builtEngine(rate), events, 5000, 5000);
    const auto pieces = renderEvents(*builtEngine(rate), events, 5000, 333);
    EXPECT_EQ(whole.main, pieces.main);
    EXPECT_EQ(whole.buses, pieces.buses);
    EXPECT_GT(peakToPeak(whole.main, 3000), 0.01);
}

TEST(VoiceEngineRender, WorkerPoolGivesTheSameBits)
{
    const auto reference = renderEvents(*builtEngine(rate), mixedHits(), mixedLength, 256);
    for (const int workers : {0, 1, 2, 4, 7})
    {
        SCOPED_TRACE(workers);
        vo808::WorkerPool pool(workers, nullptr, nullptr);
        const auto engine = builtEngine(rate);
        engine->setWorkerPool(&pool);
        const auto pooled = renderEvents(*engine, mixedHits(), mixedLength, 256);
        EXPECT_EQ(pooled.main, reference.main);
        EXPECT_EQ(pooled.buses, reference.buses);
        EXPECT_EQ(pool.failureCount(), 0);
    }
}

TEST(VoiceEngineRender, SerialPathMatchesTheBlockPath)
{
    auto serial = std::make_unique<VoiceEngine>();
    serial->useCalibration(vo808::unitCalibration());
    vo808::EngineSwitches switches = vo808::VoiceEngineInsides::switches(*serial);
    switches.interleaved = true;
    vo808::VoiceEngineInsides::setSwitches(*serial, switches);
    serial->build(rate);
    ASSERT_FALSE(vo808::VoiceEngineInsides::schedule(*serial).rendersByRows());
    const auto block = builtEngine(rate);
    ASSERT_TRUE(vo808::VoiceEngineInsides::schedule(*block).rendersByRows());

    // A probe turns the capture of the instrument bits on.
    for (VoiceEngine* engine : {serial.get(), block.get()})
        ASSERT_TRUE(engine->setScopeProbe(0, "jack.bd"));

    // Pulse by pulse, so that each call's captured bits can be compared.
    std::vector<float> mains[2];
    std::vector<std::int16_t> bits[2];
    VoiceEngine* engines[2] = {serial.get(), block.get()};
    for (int e = 0; e < 2; ++e)
    {
        VoiceEngine& engine = *engines[e];
        std::vector<float> buffer(600);
        for (const std::uint16_t word : {std::uint16_t{0x801}, std::uint16_t{0x002}, std::uint16_t{0x140}})
        {
            engine.setPulse(true, word);
            engine.render(buffer.data(), 57);
            mains[e].insert(mains[e].end(), buffer.begin(), buffer.begin() + 57);
            const std::int16_t* captured = engine.triggerBits();
            ASSERT_NE(captured, nullptr);
            bits[e].insert(bits[e].end(), captured, captured + 57 * 2);
            engine.setPulse(false, 0);
            engine.render(buffer.data(), 600);
            mains[e].insert(mains[e].end(), buffer.begin(), buffer.end());
        }
    }
    EXPECT_EQ(bits[0], bits[1]);
    EXPECT_LE(testkit::largestDifference(mains[0], mains[1]), 1e-6);
    EXPECT_GT(peakToPeak(mains[1]), 0.05);
}

TEST(VoiceEngineRender, PulseLengthInInternalSamples)
{
    struct Case
    {
        double host;
        int samples;
    };
    // At 192 kHz the repeated subtraction of 1 / R leaves a tiny remainder after
    // 192 samples, so the pulse lasts one more.
    for (const Case expected : {Case{48000, 96}, Case{192000, 193}})
    {
        SCOPED_TRACE(expected.host);
        const auto engine = builtEngine(expected.host);
        ASSERT_TRUE(engine->setScopeProbe(0, "bd.out") || engine->setScopeProbe(0, "jack.bd"));
        std::vector<float> buffer(400);
        engine->setPulse(true, 0x001);
        const int hostSamples = 300 / engine->factor();
        engine->render(buffer.data(), hostSamples);
        const std::int16_t* captured = engine->triggerBits();
        ASSERT_NE(captured, nullptr);
        int high = 0;
        for (int i = 0; i < hostSamples * engine->factor(); ++i)
        {
            if (captured[i] != 0)
            {
                EXPECT_EQ(captured[i], 0x001);
                EXPECT_EQ(i, high) << "the pulse runs from the first sample on";
                ++high;
            }
        }
        EXPECT_EQ(high, expected.samples);
        // The edges: the first sample of the pulse and the first after it.
        const TriggerPulse& pulse = vo808::VoiceEngineInsides::pulse(*engine);
        EXPECT_EQ(pulse.eventsAt(0).edge, vo808::pulseEdge);
        EXPECT_EQ(pulse.eventsAt(expected.samples).edge, vo808::pulseEdge);
        EXPECT_EQ(pulse.eventsAt(1).edge, 0);
    }
}

TEST(VoiceEngineRender, SecondHighCallKeepsTheRunningPulse)
{
    const auto engine = builtEngine(rate);
    std::vector<float> buffer(20);
    engine->setPulse(true, 0x001);
    EXPECT_EQ(vo808::VoiceEngineInsides::pulse(*engine).pulseLeft(), 0.001);
    engine->render(buffer.data(), 10);
    const double left = vo808::VoiceEngineInsides::pulse(*engine).pulseLeft();
    engine->setPulse(true, 0x002);
    EXPECT_EQ(vo808::VoiceEngineInsides::pulse(*engine).pulseLeft(), left);
    EXPECT_EQ(engine->pulseBits(), 0x002);
}

TEST(VoiceEngineRender, NoteInsideAnotherPulseStillSoundsItsVoice)
{
    // The machine sends the bits again before every sample of its pulse, raising
    // the pulse only at a trigger; a MIDI note 20 samples into a bass drum pulse
    // adds the snare drum with a high call of its own.
    const auto machineLike = [](VoiceEngine& engine, bool withBassDrum, std::vector<float>& snare) {
        snare.assign(2400, 0.0f);
        std::vector<float> main(2400);
        const int pulseLength = static_cast<int>(rate * 0.0012);
        for (int k = 0; k < 2400; ++k)
        {
            const bool bassDrum = withBassDrum && k < pulseLength;
            const bool snareOn = k >= 20 && k < 20 + pulseLength;
            const bool trigger = (withBassDrum && k == 0) || k == 20;
            const std::uint16_t word = static_cast<std::uint16_t>((bassDrum ? 0x001 : 0) | (snareOn ? 0x002 : 0));
            engine.setPulse(trigger, word);
            float* outputs[11] = {};
            outputs[1] = snare.data() + k;
            engine.render(main.data() + k, 1, outputs);
        }
    };
    std::vector<float> alone;
    std::vector<float> joined;
    machineLike(*builtEngine(rate), false, alone);
    machineLike(*builtEngine(rate), true, joined);
    const double reference = peakToPeak(alone);
    ASSERT_GT(reference, 0.01);
    EXPECT_GT(peakToPeak(joined), 0.7 * reference);
    // It starts at its note, not a millisecond later at the end of the first pulse.
    const auto onset = [](const std::vector<float>& values) {
        for (std::size_t i = 1; i < values.size(); ++i)
            if (std::fabs(values[i] - values[0]) > 0.005)
                return static_cast<int>(i);
        return -1;
    };
    EXPECT_LE(std::abs(onset(joined) - onset(alone)), 3) << onset(joined) << " " << onset(alone);
}

TEST(VoiceEngineRender, BitsWithoutAPulseWakeNothing)
{
    const auto engine = builtEngine(rate);
    std::vector<float> buffer(9600);
    engine->render(buffer.data(), 9600); // 0.2 s: every voice asleep
    ASSERT_FALSE(vo808::VoiceEngineInsides::circuits(*engine).voice(1).isAwake());
    engine->setPulse(false, 0x002);
    engine->render(buffer.data(), 200);
    EXPECT_FALSE(vo808::VoiceEngineInsides::circuits(*engine).voice(1).isAwake());
    EXPECT_TRUE(engine->isQuiet());
}

TEST(VoiceEngineRender, ResetHoldsTheRailOffForOneAndAHalfSeconds)
{
    const auto engine = builtEngine(rate);
    CircuitSet& board = vo808::VoiceEngineInsides::circuits(*engine);
    EXPECT_EQ(board.nodes()[board.nodes().railSlot()], -15.0);
    engine->reset();
    engine->setPulse(false, 0);
    EXPECT_EQ(vo808::VoiceEngineInsides::pulse(*engine).powerLeft(), 1.5);
    EXPECT_EQ(board.nodes()[board.nodes().railSlot()], 0.0);
    for (int record = 0; record < vo808::CircuitSet::voiceCount; ++record)
        EXPECT_TRUE(board.voice(record).isAwake()) << record;
    EXPECT_FALSE(engine->isQuiet());

    std::vector<float> buffer(64);
    engine->render(buffer.data(), 64);
    EXPECT_EQ(board.nodes()[board.nodes().railSlot()], 0.0);
    EXPECT_NEAR(vo808::VoiceEngineInsides::pulse(*engine).powerLeft(), 1.5 - 128 / engine->internalRate(), 1e-12);

    // The last few internal samples of the 1.5 s: the rail drops on the sample at
    // which the timer runs out, an event that wakes the mixer.
    vo808::VoiceEngineInsides::pulse(*engine).powerOn(10.5 / engine->internalRate());
    engine->render(buffer.data(), 5); // 10 internal samples, sample by sample
    EXPECT_EQ(board.nodes()[board.nodes().railSlot()], 0.0);
    engine->render(buffer.data(), 8); // 16, the block path
    EXPECT_EQ(board.nodes()[board.nodes().railSlot()], -15.0);
    EXPECT_TRUE(vo808::VoiceEngineInsides::pulse(*engine).eventsAt(0).event);
    EXPECT_EQ(vo808::VoiceEngineInsides::pulse(*engine).eventsAt(0).edge, 0);
    EXPECT_EQ(vo808::VoiceEngineInsides::pulse(*engine).eventsAt(0).lines, vo808::railComesOn | vo808::powerRunning);
    EXPECT_FALSE(vo808::VoiceEngineInsides::pulse(*engine).eventsAt(1).event);
}

TEST(VoiceEngineRender, VoiceFallsAsleepAndHoldsItsOutputExactly)
{
    const auto engine = builtEngine(rate);
    std::vector<PulseEvent> events;
    addHit(events, 10, 0x400, rate); // CH
    const auto hit = renderEvents(*engine, events, 4800, 480);
    ASSERT_GT(peakToPeak(hit.buses[10]), 0.01);
    int blocks = 0;
    std::vector<float> main(480);
    std::vector<float> closed(480);
    for (; blocks < 200 && vo808::VoiceEngineInsides::circuits(*engine).voice(9).isAwake(); ++blocks)
    {
        float* outputs[11] = {};
        outputs[10] = closed.data();
        engine->render(main.data(), 480, outputs);
    }
    ASSERT_FALSE(vo808::VoiceEngineInsides::circuits(*engine).voice(9).isAwake()) << "the hats never fell asleep";
    // Once the filters have flushed, the bus repeats one value bit for bit.
    float* outputs[11] = {};
    outputs[10] = closed.data();
    engine->render(main.data(), 480, outputs);
    engine->render(main.data(), 480, outputs);
    for (const float value : closed)
        EXPECT_EQ(value, closed[0]);
    for (int k = 0; k < 40 && !engine->isQuiet(); ++k)
        engine->render(main.data(), 480);
    EXPECT_TRUE(engine->isQuiet());
    engine->render(main.data(), 480);
    for (const float value : main)
        EXPECT_EQ(value, main[0]);
}

// The hand clap split into its parts against the whole circuit (VO808_FULL) at
// 192 kHz, where it runs at the host's rate: once the first hit's charge has
// decayed alike in both, a second hit leaves the same reverb tail, within 0.1 dB
// in every 10 ms from 0.2 to 0.35 s after it. (The first hit after a build starts
// from the rest state that each settles at, and those differ where two parts meet
// through nothing but leakage currents.)
TEST(VoiceEngineRender, HandClapTailIsTheSameSplitAndWhole)
{
    constexpr double clapRate = 192000;
    const int second = static_cast<int>(1.0 * clapRate);
    std::vector<PulseEvent> events;
    addHit(events, static_cast<int>(0.05 * clapRate), 0x040, clapRate);
    addHit(events, second, 0x040, clapRate);
    const int total = second + static_cast<int>(0.36 * clapRate);
    const auto clap = [&](bool whole) {
        const auto engine = builtEngine(clapRate, false, [whole](vo808::EngineSwitches& s) { s.fullNetlists = whole; });
        return renderEvents(*engine, events, total, 4096).buses[6];
    };
    const std::vector<float> split = clap(false);
    const std::vector<float> whole = clap(true);

    // RMS about the bus's value just before the hit.
    const auto level = [&](const std::vector<float>& bus, double seconds) {
        const double rest = bus[static_cast<std::size_t>(second - 1)];
        const std::size_t from = static_cast<std::size_t>(second + std::lround(seconds * clapRate));
        const std::size_t length = static_cast<std::size_t>(0.01 * clapRate);
        double sum = 0;
        for (std::size_t k = from; k < from + length; ++k)
            sum += (bus[k] - rest) * (bus[k] - rest);
        return std::sqrt(sum / static_cast<double>(length));
    };
    for (int window = 20; window < 35; ++window)
    {
        const double seconds = window * 0.01;
        ASSERT_GT(level(whole, seconds), 0);
        EXPECT_NEAR(20 * std::log10(level(split, seconds) / level(whole, seconds)), 0, 0.1) << seconds << " s";
    }
}

TEST(VoiceEngineRender, MaracasTakeTheHandClapsBus)
{
    const auto engine = builtEngine(rate);
    vo808::PanelSettings panel;
    panel.ma = true;
    engine->applyPanel(panel);
    std::vector<float> main(1200);
    engine->render(main.data(), 1200);
    CircuitSet& board = vo808::VoiceEngineInsides::circuits(*engine);
    EXPECT_EQ(board.rowRecord(2), 11);

    std::vector<PulseEvent> events;
    addHit(events, 10, 0x040, rate);
    const auto hit = renderEvents(*engine, events, 1200, 512);
    EXPECT_GT(peakToPeak(hit.buses[6]), 0.01);
    EXPECT_TRUE(board.voice(11).isAwake());
    EXPECT_FALSE(board.voice(6).isAwake());
    EXPECT_FALSE(engine->isQuiet());
}

TEST(VoiceEngineRender, FailingCircuitIsSilencedAndReportedOnce)
{
    // Two ways a part fails inside a hit: its solver reports a sample it could not
    // solve, or its state has gone to values that are no numbers.
    enum Failure
    {
        UnsolvedSample,
        BrokenState,
    };
    for (const Failure failure : {UnsolvedSample, BrokenState})
        for (const int workers : {-1, 3, 7})
        {
            SCOPED_TRACE(std::to_string(failure) + " / " + std::to_string(workers));
            std::unique_ptr<vo808::WorkerPool> pool;
            const auto engine = builtEngine(rate);
            if (workers >= 0)
            {
                pool = std::make_unique<vo808::WorkerPool>(workers, nullptr, nullptr);
                engine->setWorkerPool(pool.get());
            }
            std::vector<PulseEvent> events;
            addHit(events, 10, 0x001, rate);
            addHit(events, 600, 0x002, rate);
            const auto first = renderEvents(*engine, events, 300, 256);
            ASSERT_GT(peakToPeak(first.buses[0]), 0.01);

            // Break the resonator's solution the way a failing sample would.
            vo808::Voice& bass = vo808::CircuitSetParts::voice(vo808::VoiceEngineInsides::circuits(*engine), 0);
            vo808::circuit::CircuitRecord& resonator =
                vo808::circuit::CircuitParts::of(vo808::circuit::LinkedCircuitParts::circuit(
                    vo808::VoiceSleepBooks::part(bass, bass.parts().size() - 1)));
            if (failure == UnsolvedSample)
                resonator.state.stepFault = true;
            else
            {
                std::fill(resonator.state.ring.begin(), resonator.state.ring.end(), std::nan(""));
                std::fill(resonator.state.capacitorVoltages.begin(), resonator.state.capacitorVoltages.end(),
                          std::nan(""));
                std::fill(resonator.state.portVoltages.begin(), resonator.state.portVoltages.end(), std::nan(""));
            }

            auto later = events;
            for (auto& event : later)
                event.sample -= 300;
            testing::internal::CaptureStderr();
            const auto rendered = renderEvents(*engine, later, 1500, 256);
            const std::string messages = testing::internal::GetCapturedStderr();

            EXPECT_EQ(countMatches(messages, "silenced"), 1) << messages;
            EXPECT_NE(messages.find("bd:res"), std::string::npos) << messages;
            EXPECT_TRUE(vo808::VoiceEngineInsides::circuits(*engine).voice(0).isSilenced());
            for (const float value : rendered.main)
                ASSERT_TRUE(std::isfinite(value));
            for (const float value : rendered.buses[0])
                ASSERT_TRUE(std::isfinite(value));
            EXPECT_EQ(rendered.buses[0].back(), 0.0f);
            // The rest of the machine plays on.
            EXPECT_GT(peakToPeak(rendered.buses[1], 300), 0.01);
            EXPECT_GT(peakToPeak(rendered.main, 300), 0.01);
        }
}

TEST(VoiceEngineRender, ShortCallsGoSampleBySample)
{
    const auto engine = builtEngine(rate);
    std::vector<float> buffer(8);
    engine->render(buffer.data(), 7); // 14 internal samples
    EXPECT_EQ(vo808::StretchScheduleParts::stretchLength(vo808::VoiceEngineInsides::schedule(*engine)), 0);
    engine->render(buffer.data(), 8); // 16
    EXPECT_EQ(vo808::StretchScheduleParts::stretchLength(vo808::VoiceEngineInsides::schedule(*engine)), 16);
    engine->render(buffer.data(), 0);
    EXPECT_EQ(vo808::StretchScheduleParts::stretchLength(vo808::VoiceEngineInsides::schedule(*engine)), 16);
}

TEST(VoiceEngineRender, RenderingAllocatesNothing)
{
    for (const int workers : {-1, 2, 7})
    {
        SCOPED_TRACE(workers);
        std::unique_ptr<vo808::WorkerPool> pool;
        const auto engine = builtEngine(rate);
        if (workers >= 0)
        {
            pool = std::make_unique<vo808::WorkerPool>(workers, nullptr, nullptr);
            engine->setWorkerPool(pool.get());
        }
        ASSERT_TRUE(engine->setScopeProbe(0, "sd.out") || engine->setScopeProbe(0, "jack.sd"));
        std::vector<PulseEvent> events;
        for (int bit = 0; bit < 11; ++bit)
            addHit(events, 20 + 80 * bit, static_cast<std::uint16_t>((1u << bit) | (bit % 3 == 0 ? 0x800 : 0)), rate);
        auto later = events;
        for (auto& event : later)
            event.sample += 50;
        renderEvents(*engine, events, 1000, 300);

        std::vector<float> main(5000);
        testkit::startCountingAllocations();
        renderEvents(*engine, later, 1000, 37);
        engine->render(main.data(), 5000); // longer than the block buffers: in stretches
        engine->render(main.data(), 3);    // sample by sample
        const long allocations = testkit::stopCountingAllocations();
        // renderEvents' own result buffers: one per bus and the main one.
        EXPECT_EQ(allocations, 12);
    }
}
