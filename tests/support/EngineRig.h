#pragma once

// Builds voice engines for tests and renders scripted trigger pulses through them
// the way the machine does: the pulse is raised at its sample with its instrument
// bits, held for the machine's pulse length and lowered, every call split at those
// samples and otherwise into blocks of a chosen size.

#include "engine/voices/VoiceEngine.h"
#include "engine/voices/VoiceEngineInsides.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testkit {

// The rate the rendering tests run at unless they say otherwise.
inline constexpr double rate = 48000;

// An engine built at rate, with the unit's calibration (or the standard values),
// its switches set by setSwitches before the build.
inline std::unique_ptr<vo808::VoiceEngine>
builtEngine(double rate, bool unit = true, const std::function<void(vo808::EngineSwitches&)>& setSwitches = {})
{
    auto engine = std::make_unique<vo808::VoiceEngine>();
    if (unit)
        engine->useCalibration(vo808::unitCalibration());
    if (setSwitches)
    {
        vo808::EngineSwitches switches = vo808::VoiceEngineInsides::switches(*engine);
        setSwitches(switches);
        vo808::VoiceEngineInsides::setSwitches(*engine, switches);
    }
    engine->build(rate);
    return engine;
}

struct PulseEvent
{
    int sample = 0;
    bool high = false;
    std::uint16_t bits = 0;
};

// A hit: the pulse raised at sample with bits and lowered after the machine's
// pulse length (1.2 ms).
inline void addHit(std::vector<PulseEvent>& events, int sample, std::uint16_t bits, double rate)
{
    events.push_back({sample, true, bits});
    events.push_back({sample + static_cast<int>(rate * 0.0012), false, 0});
}

struct Rendered
{
    std::vector<float> main;
    std::array<std::vector<float>, 11> buses;
};

// Renders total host samples with the events (sorted by sample) in calls of at
// most block samples.
inline Rendered renderEvents(vo808::VoiceEngine& engine, const std::vector<PulseEvent>& events, int total, int block)
{
    Rendered result;
    result.main.assign(static_cast<std::size_t>(total), 0.0f);
    for (auto& bus : result.buses)
        bus.assign(static_cast<std::size_t>(total), 0.0f);
    std::size_t next = 0;
    for (int position = 0; position < total;)
    {
        while (next < events.size() && events[next].sample <= position)
        {
            engine.setPulse(events[next].high, events[next].bits);
            ++next;
        }
        int end = total;
        if (next < events.size())
            end = std::min(end, events[next].sample);
        const int length = std::min(block, end - position);
        float* outputs[11];
        for (int bus = 0; bus < 11; ++bus)
            outputs[bus] = result.buses[static_cast<std::size_t>(bus)].data() + position;
        engine.render(result.main.data() + position, length, outputs);
        position += length;
    }
    return result;
}

inline double peakToPeak(const std::vector<float>& values, std::size_t from = 0, std::size_t to = SIZE_MAX)
{
    to = std::min(to, values.size());
    if (from >= to)
        return 0.0;
    float low = values[from];
    float high = values[from];
    for (std::size_t i = from; i < to; ++i)
    {
        low = std::min(low, values[i]);
        high = std::max(high, values[i]);
    }
    return static_cast<double>(high) - static_cast<double>(low);
}

inline double largestDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    double largest = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        largest = std::max(largest, std::abs(static_cast<double>(a[i]) - static_cast<double>(b[i])));
    return largest;
}

} // namespace testkit
