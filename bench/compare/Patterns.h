#pragma once

// The step patterns the engine is measured and checked with, and the way the
// machine cuts a render around its trigger pulses.
//
// A pattern is one bar of sixteen sixteenth-note steps, each a 12-bit instrument
// word (bits 0..10 bd sd lt mt ht rs cp cb cy oh ch, 0x800 the accent). A pulse of
// 1.2 ms (at least one host sample) is raised at each step that has instruments.
// How its samples are rendered is the cut: "sample" renders them one host sample
// at a time with the bits sent again before each (the machine processor as it
// was), "stretch" renders them as one stretch. Both give the same sound as long
// as the bits do not change within a pulse.
//
// Used by the comparison driver (which is compiled against older revisions as
// well, so this header needs nothing but the standard library) and by the tests
// that hold the engine to stored renders.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace vo808::patterns {

constexpr int stepsPerBar = 16;
using Bar = std::array<std::uint16_t, stepsPerBar>;

constexpr std::uint16_t bd = 1u << 0, sd = 1u << 1, lt = 1u << 2, mt = 1u << 3, ht = 1u << 4, rs = 1u << 5,
                        cp = 1u << 6, cb = 1u << 7, cy = 1u << 8, oh = 1u << 9, ch = 1u << 10, accent = 0x800;

// Every voice on every sixteenth, every other step accented.
inline constexpr Bar denseBar{0xFFF, 0x7FF, 0xFFF, 0x7FF, 0xFFF, 0x7FF, 0xFFF, 0x7FF,
                              0xFFF, 0x7FF, 0xFFF, 0x7FF, 0xFFF, 0x7FF, 0xFFF, 0x7FF};

// A plain groove: bass drum on the quarters, snare on 2 and 4, closed hat on the
// eighths, the open hat on the last eighth, clap on 4, accent on 1.
inline constexpr Bar realisticBar{bd | ch | accent, 0, ch, 0, bd | sd | ch,      0, ch, 0,
                                  bd | ch,          0, ch, 0, bd | sd | cp | ch, 0, oh, 0};

inline constexpr Bar idleBar{};

// The bar of a name ("dense", "realistic", "idle"); false for any other name.
inline bool barNamed(const std::string& name, Bar& bar)
{
    if (name == "dense")
        bar = denseBar;
    else if (name == "realistic")
        bar = realisticBar;
    else if (name == "idle")
        bar = idleBar;
    else
        return false;
    return true;
}

// One render call of the cut: length host samples, after the pulse actions.
struct Segment
{
    int length = 0;
    bool raise = false;  // setPulse(true, bits) before the call
    bool disarm = false; // setPulse(false, bits) before the call (a later pulse sample)
    bool lower = false;  // setPulse(false, 0) before the call (the pulse has ended)
    std::uint16_t bits = 0;
};

// The machine's pulse length in host samples.
inline int pulseSamples(double rate)
{
    const int samples = static_cast<int>(rate * 0.0012);
    return samples < 1 ? 1 : samples;
}

// The calls that render host samples [from, from + count) of the pattern played
// from sample 0 at bpm, inside host blocks of blockSize samples (a call never
// crosses a block boundary). sampleCut renders pulses sample by sample.
inline std::vector<Segment> cutPattern(const Bar& bar, double rate, double bpm, long from, long count, int blockSize,
                                       bool sampleCut)
{
    std::vector<Segment> segments;
    const double stepSamples = rate * 60.0 / bpm / 4.0;
    const int pulse = pulseSamples(rate);
    // The pulse state at a sample: the step whose pulse covers it, if any.
    const auto stepAt = [&](long sample, long& stepStart) -> int {
        const long step = static_cast<long>(std::floor(static_cast<double>(sample) / stepSamples));
        for (long s = step; s >= step - 1 && s >= 0; --s)
        {
            const long start = std::lround(static_cast<double>(s) * stepSamples);
            if (sample >= start && sample < start + pulse)
            {
                stepStart = start;
                return static_cast<int>(s % stepsPerBar);
            }
        }
        return -1;
    };
    bool pulseUp = false;
    for (long position = from; position < from + count;)
    {
        const long blockEnd = (position / blockSize + 1) * blockSize;
        long stepStart = 0;
        const int step = stepAt(position, stepStart);
        const std::uint16_t bits = step >= 0 ? bar[static_cast<std::size_t>(step)] : 0;
        Segment segment;
        if (step >= 0 && bits != 0)
        {
            const bool first = position == stepStart || !pulseUp;
            segment.raise = first;
            segment.disarm = !first && sampleCut;
            segment.bits = bits;
            pulseUp = true;
            const long pulseEnd = stepStart + pulse;
            long end = sampleCut ? position + 1 : pulseEnd;
            end = std::min({end, blockEnd, from + count});
            segment.length = static_cast<int>(end - position);
        }
        else
        {
            if (pulseUp)
                segment.lower = true;
            pulseUp = false;
            // Up to the next step start.
            const long nextStep = static_cast<long>(std::floor(static_cast<double>(position) / stepSamples)) + 1;
            long nextStart = std::lround(static_cast<double>(nextStep) * stepSamples);
            if (nextStart <= position)
                nextStart = position + 1;
            const long end = std::min({nextStart, blockEnd, from + count});
            segment.length = static_cast<int>(end - position);
        }
        segments.push_back(segment);
        position += segment.length;
    }
    return segments;
}

} // namespace vo808::patterns
