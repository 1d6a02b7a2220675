#pragma once

// The voice benchmarks' common rig: an engine built with the unit's calibration,
// and a render of a step pattern in host-sized calls, timed call by call.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "bench/compare/Patterns.h"
#include "engine/voices/VoiceEngine.h"

namespace vo808::bench {

constexpr int hostBlock = 128;

inline std::unique_ptr<VoiceEngine> makeEngine(double rate)
{
    auto engine = std::make_unique<VoiceEngine>();
    engine->useCalibration(unitCalibration());
    engine->build(rate);
    return engine;
}

// The main output and the eleven voice outputs of one host call.
struct PatternBuffers
{
    std::vector<float> main = std::vector<float>(hostBlock);
    std::vector<std::vector<float>> buses = std::vector<std::vector<float>>(11, std::vector<float>(hostBlock));
};

// Renders samples host samples in calls of at most hostBlock. Step s starts at
// sample s * interval (from sample 0) and plays the instrument bits steps[s mod
// its length]: a step with bits raises the pulse and lowers it after the machine's
// 1.2 ms, a step of 0 plays nothing. beforeBlock(block number) runs, timed, before
// each call; afterBlock(buffers, length) runs, untimed, after it. Returns the
// longest time one call took, in seconds.
template <typename BeforeBlock, typename AfterBlock>
double renderSteps(VoiceEngine& engine, double rate, int samples, int interval, std::span<const std::uint16_t> steps,
                   PatternBuffers& buffers, BeforeBlock&& beforeBlock, AfterBlock&& afterBlock)
{
    const int pulse = static_cast<int>(rate * 0.0012);
    float* outputs[11];
    for (int bus = 0; bus < 11; ++bus)
        outputs[bus] = buffers.buses[static_cast<std::size_t>(bus)].data();
    double worst = 0;
    int block = 0;
    for (int position = 0; position < samples;)
    {
        const int phase = position % interval;
        const std::uint16_t bits = steps[static_cast<std::size_t>(position / interval) % steps.size()];
        if (phase == 0 && bits != 0)
            engine.setPulse(true, bits);
        else if (phase == pulse && bits != 0)
            engine.setPulse(false, 0);
        const int boundary = phase < pulse ? pulse : interval;
        const int length = std::min({hostBlock, boundary - phase, samples - position});
        const auto before = std::chrono::steady_clock::now();
        beforeBlock(block++);
        engine.render(buffers.main.data(), length, outputs);
        const auto after = std::chrono::steady_clock::now();
        worst = std::max(worst, std::chrono::duration<double>(after - before).count());
        afterBlock(buffers, length);
        position += length;
    }
    return worst;
}

// The same bits at every step.
template <typename BeforeBlock>
double renderPattern(VoiceEngine& engine, double rate, int samples, int interval, std::uint16_t bits,
                     PatternBuffers& buffers, BeforeBlock&& beforeBlock)
{
    const std::array<std::uint16_t, 1> step{bits};
    return renderSteps(engine, rate, samples, interval, step, buffers, beforeBlock, [](const PatternBuffers&, int) {});
}

inline double renderPattern(VoiceEngine& engine, double rate, int samples, int interval, std::uint16_t bits,
                            PatternBuffers& buffers)
{
    return renderPattern(engine, rate, samples, interval, bits, buffers, [](int) {});
}

// Renders whole host blocks without a pulse while keepGoing() holds and fewer than
// limit samples have been rendered; returns the samples rendered.
template <typename KeepGoing>
int renderWhile(VoiceEngine& engine, PatternBuffers& buffers, int limit, KeepGoing&& keepGoing)
{
    float* outputs[11];
    for (int bus = 0; bus < 11; ++bus)
        outputs[bus] = buffers.buses[static_cast<std::size_t>(bus)].data();
    int rendered = 0;
    while (rendered < limit && keepGoing())
    {
        engine.render(buffers.main.data(), hostBlock, outputs);
        rendered += hostBlock;
    }
    return rendered;
}

// One bar of sixteenth notes as instrument bits (bus order, 0x800 the accent): the
// dense and the realistic pattern of bench/compare/Patterns.h.
inline constexpr const std::array<std::uint16_t, 16>& densePattern = patterns::denseBar;
inline constexpr const std::array<std::uint16_t, 16>& realisticPattern = patterns::realisticBar;

} // namespace vo808::bench
