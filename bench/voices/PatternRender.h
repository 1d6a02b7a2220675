#pragma once

// The voice benchmarks' common rig: an engine built with the unit's calibration,
// and a render of a step pattern in host-sized calls, timed call by call.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/voices/VoiceEngine.h"

namespace vo808::bench {

constexpr int hostBlock = 128;

inline std::unique_ptr<VoiceEngine> makeEngine(double rate)
{
    auto engine = std::make_unique<VoiceEngine>();
    engine->calibration = unitCalibration();
    engine->build(rate);
    return engine;
}

// The main output and the eleven voice outputs of one host call.
struct PatternBuffers
{
    std::vector<float> main = std::vector<float>(hostBlock);
    std::vector<std::vector<float>> buses = std::vector<std::vector<float>>(11, std::vector<float>(hostBlock));
};

// Renders samples host samples in calls of at most hostBlock, raising a pulse with
// bits at each multiple of interval (from sample 0) and lowering it after the
// machine's 1.2 ms; beforeBlock(block number) runs, timed, before each call.
// Returns the longest time one call took, in seconds.
template <typename BeforeBlock>
double renderPattern(VoiceEngine& engine, double rate, int samples, int interval, std::uint16_t bits,
                     PatternBuffers& buffers, BeforeBlock&& beforeBlock)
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
        if (phase == 0)
            engine.stepPulse(true, bits);
        else if (phase == pulse)
            engine.stepPulse(false, 0);
        const int boundary = phase < pulse ? pulse : interval;
        const int length = std::min({hostBlock, boundary - phase, samples - position});
        const auto before = std::chrono::steady_clock::now();
        beforeBlock(block++);
        engine.processBlock(buffers.main.data(), length, outputs);
        const auto after = std::chrono::steady_clock::now();
        worst = std::max(worst, std::chrono::duration<double>(after - before).count());
        position += length;
    }
    return worst;
}

inline double renderPattern(VoiceEngine& engine, double rate, int samples, int interval, std::uint16_t bits,
                            PatternBuffers& buffers)
{
    return renderPattern(engine, rate, samples, interval, bits, buffers, [](int) {});
}

} // namespace vo808::bench
