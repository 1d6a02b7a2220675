// The whole TR-808 processor playing: every voice on every sixteenth at 120 BPM
// through MIDI (an accent on each beat), in 512-sample blocks, at 44.1 and 48 kHz,
// with the voices on the audio thread alone (workers 0) or on the worker pool
// (the count the hardware gives). One iteration plays two bars after one bar of
// warm-up. Counters: rtf is the processing time over the audio's duration (below
// 1 is faster than real time); worst_block the longest block over its deadline
// (512 samples of audio); blocks_late how many blocks missed it.

#include <benchmark/benchmark.h>

#include "machine/VO808Processor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kBlock = 512;
// BD, SD, LT, MT, HT, RS, CP, CB, CY, OH, CH.
constexpr int kNotes[] = {36, 38, 41, 45, 48, 37, 39, 56, 49, 46, 42};

void playWholeMachine(benchmark::State& state)
{
    static const juce::ScopedJuceInitialiser_GUI juce;
    const double rate = static_cast<double>(state.range(0));
    const bool pool = state.range(1) != 0;
    if (pool)
        ::unsetenv("VO808_WORKERS");
    else
        ::setenv("VO808_WORKERS", "0", 1);
    auto processor = std::make_unique<VO808Processor>(nullptr, karvo::Artwork{});
    processor->prepareToPlay(rate, kBlock);
    state.counters["workers"] = processor->pool != nullptr ? processor->pool->threadCount() : 0;

    const double sixteenth = rate * 60.0 / 120.0 / 4.0; // samples
    long sample = 0;
    juce::AudioBuffer<float> buffer(2, kBlock);
    const auto playBlocks = [&](int blocks, double& worstSeconds, int& late) {
        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi;
            for (long step = static_cast<long>(std::ceil(sample / sixteenth));
                 static_cast<double>(step) * sixteenth < static_cast<double>(sample + kBlock); ++step)
            {
                const int at = static_cast<int>(std::llround(static_cast<double>(step) * sixteenth)) - static_cast<int>(sample);
                const int velocity = step % 4 == 0 ? 127 : 90;
                for (const int note : kNotes)
                    midi.addEvent(juce::MidiMessage(0x99, note, velocity), std::clamp(at, 0, kBlock - 1));
            }
            const auto start = std::chrono::steady_clock::now();
            processor->processBlock(buffer, midi);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            worstSeconds = std::max(worstSeconds, seconds);
            late += seconds > kBlock / rate;
            sample += kBlock;
        }
    };

    const int bar = static_cast<int>(std::ceil(2.0 * rate / kBlock));
    double worst = 0.0;
    int late = 0;
    playBlocks(bar, worst, late); // warm-up: first sounds, caches
    worst = 0.0;
    late = 0;
    double busy = 0.0;
    long blocks = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        playBlocks(2 * bar, worst, late);
        busy += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        blocks += 2 * bar;
    }
    const double audio = static_cast<double>(blocks) * kBlock / rate;
    state.counters["rtf"] = busy / audio;
    state.counters["worst_block"] = worst / (kBlock / rate);
    state.counters["blocks_late"] = late;
    state.counters["blocks"] = static_cast<double>(blocks);
    state.SetItemsProcessed(blocks * kBlock);
}

} // namespace

BENCHMARK(playWholeMachine)
    ->ArgNames({"rate", "pool"})
    ->Args({44100, 0})
    ->Args({44100, 1})
    ->Args({48000, 0})
    ->Args({48000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
