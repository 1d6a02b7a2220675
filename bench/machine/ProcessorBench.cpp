// The whole TR-808 processor playing a pattern through MIDI at 120 BPM in host
// blocks of 128 samples, at 48 kHz: the dense pattern (every voice on every
// sixteenth) and the realistic one (bench/compare/Patterns.h), with the voices on
// the audio thread alone (workers 0) or on a pool of 2, 4 or 7 workers. One
// iteration plays two bars after one bar of warm-up.
//
// Counters: rtf is the processing time over the audio's duration (below 1 is
// faster than real time); worst_block the longest block over its deadline (128
// samples of audio); blocks_late how many blocks missed it. The label holds an
// FNV-1a hash of every output sample, equal between two runs exactly when their
// renders are.

#include <benchmark/benchmark.h>

#include "bench/compare/Patterns.h"
#include "machine/VO808Processor.h"
#include "machine/VO808ProcessorInsides.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr int blockSize = 128;
constexpr double sampleRate = 48000;
// The notes of bits 0..10 (BD, SD, LT, MT, HT, RS, CP, CB, CY, OH, CH).
constexpr int voiceNotes[] = {36, 38, 41, 45, 48, 37, 39, 56, 49, 46, 42};

void playPattern(benchmark::State& state, const char* pattern)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const int workers = static_cast<int>(state.range(0));
    const std::optional<int> configured = vo808::machineSwitches.workers;
    vo808::machineSwitches.workers = workers;
    auto processor = std::make_unique<VO808Processor>(nullptr, karvo::Artwork{});
    vo808::machineSwitches.workers = configured;
    processor->prepareToPlay(sampleRate, blockSize);
    state.counters["workers"] = VO808ProcessorInsides::workerPool(*processor) != nullptr
                                    ? VO808ProcessorInsides::workerPool(*processor)->threadCount()
                                    : 0;

    vo808::patterns::Bar bar;
    vo808::patterns::barNamed(pattern, bar);
    const double sixteenth = sampleRate * 60.0 / 120.0 / 4.0; // samples
    long sample = 0;
    std::uint64_t hash = 1469598103934665603ull;
    juce::AudioBuffer<float> buffer(2, blockSize);
    const auto playBlocks = [&](int blocks, double& worstSeconds, int& late) {
        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi;
            for (long step = static_cast<long>(std::ceil(static_cast<double>(sample) / sixteenth));
                 static_cast<double>(step) * sixteenth < static_cast<double>(sample + blockSize); ++step)
            {
                const int at =
                    static_cast<int>(std::llround(static_cast<double>(step) * sixteenth)) - static_cast<int>(sample);
                const std::uint16_t word = bar[static_cast<std::size_t>(step % vo808::patterns::stepsPerBar)];
                const int velocity = (word & vo808::patterns::accent) != 0 ? 127 : 90;
                for (int bit = 0; bit < 11; ++bit)
                    if ((word & (1u << bit)) != 0)
                        midi.addEvent(juce::MidiMessage(0x99, voiceNotes[bit], velocity),
                                      std::clamp(at, 0, blockSize - 1));
            }
            const auto start = std::chrono::steady_clock::now();
            processor->processBlock(buffer, midi);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            worstSeconds = std::max(worstSeconds, seconds);
            late += seconds > blockSize / sampleRate;
            for (int k = 0; k < blockSize; ++k)
            {
                std::uint32_t bits;
                const float value = buffer.getSample(0, k);
                std::memcpy(&bits, &value, sizeof bits);
                hash = (hash ^ bits) * 1099511628211ull;
            }
            sample += blockSize;
        }
    };

    const int bar2 = static_cast<int>(std::ceil(2.0 * sampleRate / blockSize));
    double worst = 0.0;
    int late = 0;
    playBlocks(bar2, worst, late); // warm-up: first sounds, caches
    worst = 0.0;
    late = 0;
    double busy = 0.0;
    long blocks = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        playBlocks(2 * bar2, worst, late);
        busy += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        blocks += 2 * bar2;
    }
    const double audio = static_cast<double>(blocks) * blockSize / sampleRate;
    state.counters["rtf"] = busy / audio;
    state.counters["worst_block"] = worst / (blockSize / sampleRate);
    state.counters["blocks_late"] = late;
    state.counters["blocks"] = static_cast<double>(blocks);
    char label[32];
    std::snprintf(label, sizeof label, "hash=%016llx", static_cast<unsigned long long>(hash));
    state.SetLabel(label);
    state.SetItemsProcessed(blocks * blockSize);
}

void playDense(benchmark::State& state)
{
    playPattern(state, "dense");
}

void playRealistic(benchmark::State& state)
{
    playPattern(state, "realistic");
}

} // namespace

BENCHMARK(playDense)
    ->ArgName("workers")
    ->Arg(0)
    ->Arg(2)
    ->Arg(4)
    ->Arg(7)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(playRealistic)
    ->ArgName("workers")
    ->Arg(0)
    ->Arg(2)
    ->Arg(4)
    ->Arg(7)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
