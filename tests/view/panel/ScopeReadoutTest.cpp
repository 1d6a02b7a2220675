// The scope's acquisition on rings of known signals: the window, the trigger point,
// the trace, the readings and the set-up's clap.
#include "view/panel/ScopeReadout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <utility>

namespace testkit {
namespace {

using vo808::ScopeInputs;
using vo808::ScopeSettings;

constexpr double rate = 96000.0;

// Capture rings filled from functions of the absolute sample number.
struct Rings
{
    std::unique_ptr<vo808::ScopeCapture> capture = std::make_unique<vo808::ScopeCapture>();

    Rings() { capture->allocateRings(); }

    // The `count` samples before `end` of a ring.
    void fill(int ring, std::uint32_t end, std::uint32_t count, const std::function<float(std::uint32_t)>& value)
    {
        for (std::uint32_t k = end - count; k != end; ++k)
            capture->write(ring, k, value(k));
    }

    ScopeInputs inputs(std::uint32_t writeCount, const juce::String& probe, std::uint32_t nowMs = 0) const
    {
        ScopeInputs in;
        in.capture = capture.get();
        in.writeCount = writeCount;
        in.rate = rate;
        in.probe = probe;
        in.nowMs = nowMs;
        return in;
    }
};

// A square wave of the given period (seconds) between -amplitude/2 and
// +amplitude/2, rising at every whole period.
std::function<float(std::uint32_t)> square(double period, float amplitude)
{
    return [=](std::uint32_t k) {
        const double t = k / rate;
        return std::fmod(t, period) < period / 2 ? amplitude / 2 : -amplitude / 2;
    };
}

ScopeSettings settings(int timeBaseIndex, int trigger)
{
    ScopeSettings s;
    s.timeBaseIndex = timeBaseIndex;
    s.trigger = trigger;
    return s;
}

TEST(ScopeReadout, WindowsByTimeBaseAndRate)
{
    struct Case
    {
        int timeBase;
        double rate;
        int window, count, division;
    };
    const Case cases[] = {
        {3, 96000.0, 960, 65536, 96}, // 67,200 + 1,920 clamped to half a ring
        {0, 96000.0, 264, 65536, 26}, // 96 samples raised to the trace width
        {3, 48000.0, 480, 34560, 48},     {7, 96000.0, 19200, 65536, 1920},
        {8, 88200.0, 44100, 65536, 4410}, // longer than any window acquired
    };
    for (const auto& c : cases)
    {
        const auto w = vo808::scopeWindow(c.timeBase, c.rate);
        EXPECT_EQ(w.window, c.window) << c.timeBase << " at " << c.rate;
        EXPECT_EQ(w.count, c.count) << c.timeBase << " at " << c.rate;
        EXPECT_EQ(w.division, c.division) << c.timeBase << " at " << c.rate;
    }
}

TEST(ScopeReadout, NothingWrittenNoProbeOrTooLongAWindowKeepTraceAndReading)
{
    Rings rings;
    rings.fill(0, 200000, 65536, square(0.0019, 2.0f));
    struct Case
    {
        std::uint32_t writeCount;
        const char* probe;
        int timeBase;
        double rate;
    };
    const Case cases[] = {
        {0, "tp2", 3, rate}, {200000, "", 3, rate}, {200000, "tp2", 8, 88200.0}, // 50 ms per division at 88.2 kHz
    };
    for (const auto& c : cases)
    {
        auto s = settings(c.timeBase, -2);
        s.traceMin = {-7.0f};
        s.traceMax = {7.0f};
        s.shownPeakToPeak = 14.0f;
        s.reading = 3.0;
        auto in = rings.inputs(c.writeCount, c.probe);
        in.rate = c.rate;
        vo808::scopeTick(s, in);
        EXPECT_EQ(s.traceMin, std::vector<float>{-7.0f}) << c.probe << c.writeCount;
        EXPECT_EQ(s.traceMax, std::vector<float>{7.0f});
        EXPECT_EQ(s.shownPeakToPeak, 14.0f);
        EXPECT_EQ(s.reading, 3.0);
    }
}

TEST(ScopeReadout, PeriodOfASquareWaveNeedsASignalAndThreeCrossings)
{
    // A pulse train with `pulses` pulses 20,000 samples apart in the copied span.
    const auto pulses = [](int count) {
        return [count](std::uint32_t k) {
            const auto i = static_cast<int>(k) - (200000 - 65536);
            return i >= 5000 && i < 5000 + 20000 * count && (i - 5000) % 20000 < 4000 ? 1.0f : -1.0f;
        };
    };
    struct Case
    {
        const char* what;
        std::function<float(std::uint32_t)> signal;
        const char* probe;
        double ms;
        double tolerance;
    };
    const Case cases[] = {
        {"2 Vp-p every 1.9 ms", square(0.0019, 2.0f), "tp2", 1.9, 1000.0 / rate},
        {"the same on o2", square(0.0019, 2.0f), "o2", 1.9, 1000.0 / rate},
        {"0.4 Vp-p", square(0.0019, 0.4f), "tp2", 0.0, 0.0},
        {"two crossings", pulses(2), "tp3", 0.0, 0.0},
        {"three crossings", pulses(3), "tp3", 20000.0 / rate * 1000.0, 1.0e-6},
        {"a probe without a reading", square(0.0019, 2.0f), "bd.q1", 0.0, 0.0},
    };
    for (const auto& c : cases)
    {
        Rings rings;
        rings.fill(0, 200000, 65536, c.signal);
        auto s = settings(3, -2);
        s.reading = 99.0;
        vo808::scopeTick(s, rings.inputs(200000, c.probe));
        EXPECT_NEAR(s.reading, c.ms, c.tolerance) << c.what;
    }
}

TEST(ScopeReadout, AcVoltsOfTheLastFifthOfASecondAndPeakToPeakOfTheScreen)
{
    Rings rings;
    // 3 V with a 1 kHz sine of 0.2 V peak over the last 0.2 s, a larger one before.
    const std::uint32_t end = 300000;
    rings.fill(0, end, 65536, [end](std::uint32_t k) {
        const double t = k / rate;
        const double amplitude = end - k <= 19200 ? 0.2 : 2.0;
        return static_cast<float>(3.0 + amplitude * std::sin(2.0 * juce::MathConstants<double>::pi * 1000.0 * t));
    });
    auto noise = settings(3, -1);
    vo808::scopeTick(noise, rings.inputs(end, "wn"));
    EXPECT_NEAR(noise.reading, 200.0 / std::sqrt(2.0), 0.05);

    // Free running: the newest window, 0 to 1.5 V, against +-5 V before it.
    rings.fill(0, end, 65536, [end](std::uint32_t k) {
        return end - k <= 960 ? (k % 2 == 0 ? 1.5f : 0.0f) : (k % 2 == 0 ? 5.0f : -5.0f);
    });
    auto clap = settings(3, -1);
    vo808::scopeTick(clap, rings.inputs(end, "cp.o19"));
    EXPECT_FLOAT_EQ(clap.shownPeakToPeak, 1.5f);
    EXPECT_FLOAT_EQ(static_cast<float>(clap.reading), 1.5f);
    ASSERT_EQ(clap.traceMax.size(), 264u);
}

TEST(ScopeReadout, TheProbesOwnRisePutsTheNewestEdgeOneDivisionFromTheLeft)
{
    // 1 ms per division: window 960, one division 96, 65,536 samples copied; the
    // edge search ends 864 samples before the newest.
    const std::uint32_t end = 500000;
    const std::uint32_t first = end - 65536;
    Rings rings;
    rings.fill(0, end, 65536, [first](std::uint32_t k) {
        const auto i = static_cast<int>(k - first);
        // Three pulses, the first one shorter than the others.
        for (const auto& [edge, length] : {std::pair{30000, 300}, std::pair{60000, 500}, std::pair{65000, 500}})
            if (i >= edge && i < edge + length)
                return 2.0f;
        return 0.0f;
    });
    auto s = settings(3, -2);
    vo808::scopeTick(s, rings.inputs(end, "tp2"));
    ASSERT_EQ(s.traceMin.size(), 264u);
    // The edge at 60,000 (the one at 65,000 lies beyond the search) is sample 96 of
    // the screen: column 26 holds it and the samples before it.
    EXPECT_EQ(s.traceMax[25], 0.0f);
    EXPECT_EQ(s.traceMin[26], 0.0f);
    EXPECT_EQ(s.traceMax[26], 2.0f);
    EXPECT_EQ(s.traceMin[27], 2.0f);
    EXPECT_EQ(s.traceMin[110], 2.0f); // sample 400: only the newest pulse is that long
    EXPECT_EQ(s.traceMax[200], 0.0f);
    EXPECT_EQ(s.shownPeakToPeak, 2.0f);

    // A line flatter than a millivolt has no edge: the newest window, as free running.
    for (const int trigger : {-2, -1})
    {
        rings.fill(0, end, 65536, [](std::uint32_t k) { return static_cast<float>(k) * 1.0e-9f; });
        auto flat = settings(3, trigger);
        vo808::scopeTick(flat, rings.inputs(end, "tp2"));
        ASSERT_EQ(flat.traceMax.size(), 264u);
        EXPECT_EQ(flat.traceMax.back(), static_cast<float>(end - 1) * 1.0e-9f) << trigger;
        EXPECT_EQ(flat.traceMin.front(), static_cast<float>(end - 960) * 1.0e-9f) << trigger;
    }
}

TEST(ScopeReadout, AVoiceTriggerFreezesTheTraceUntilThatVoicesNextEdge)
{
    constexpr int cp = 6;
    Rings rings;
    // Channel 0 steps to the hit's number at each hit; the bits ring holds CP's
    // trigger for 100 samples from each hit and BD's elsewhere.
    auto writeHits = [&rings](std::uint32_t end, std::vector<std::uint32_t> hits) {
        rings.fill(0, end, 65536, [hits](std::uint32_t k) {
            float level = 0.0f;
            for (size_t h = 0; h < hits.size(); ++h)
                if (k >= hits[h])
                    level = static_cast<float>(h + 1);
            return level;
        });
        rings.fill(vo808::ScopeCapture::bitsRing, end, 65536, [hits](std::uint32_t k) {
            int bits = k % 1000 < 50 ? 1 : 0;
            for (const auto hit : hits)
                if (k >= hit && k < hit + 100)
                    bits |= 1 << cp;
            return static_cast<float>(bits);
        });
    };

    std::uint32_t end = 1000000;
    writeHits(end, {end - 30000});
    auto s = settings(3, cp);
    vo808::scopeTick(s, rings.inputs(end, "cp.o19"));
    ASSERT_EQ(s.traceMax.size(), 264u);
    EXPECT_EQ(s.lastTriggerSample, end - 30000);
    EXPECT_EQ(s.traceMax[25], 0.0f);
    EXPECT_EQ(s.traceMin[27], 1.0f);
    EXPECT_DOUBLE_EQ(s.reading, 1.0);

    // The same edge again holds the trace, whatever channel 0 shows now.
    rings.fill(0, end, 65536, [](std::uint32_t) { return 9.0f; });
    const auto shown = s.traceMax;
    vo808::scopeTick(s, rings.inputs(end, "cp.o19"));
    EXPECT_EQ(s.traceMax, shown);
    EXPECT_DOUBLE_EQ(s.reading, 1.0);

    // Without a CP edge in reach (only BD's) the trace stays too.
    end += 100000;
    writeHits(end, {});
    vo808::scopeTick(s, rings.inputs(end, "cp.o19"));
    EXPECT_EQ(s.traceMax, shown);

    // The next hit replaces it, one division from the left.
    end += 100000;
    writeHits(end, {end - 40000, end - 20000});
    vo808::scopeTick(s, rings.inputs(end, "cp.o19"));
    EXPECT_EQ(s.lastTriggerSample, end - 20000);
    EXPECT_EQ(s.traceMax[25], 1.0f);
    EXPECT_EQ(s.traceMin[27], 2.0f);
}

// The ring's sample numbers start at 0 and wrap: an edge at sample 0 (the first
// sample written, or the first after the counter wrapped) triggers like any other,
// on a fresh scope and after a menu or a set-up has forgotten the edge shown.
TEST(ScopeReadout, AVoiceEdgeAtRingSampleZeroTriggers)
{
    constexpr int cp = 6;
    Rings rings;
    const std::uint32_t end = 2000;
    rings.fill(0, end, end, [](std::uint32_t k) { return k < 1000 ? 1.0f : 2.0f; });
    rings.fill(vo808::ScopeCapture::bitsRing, end, end,
               [](std::uint32_t k) { return static_cast<float>(k < 100 ? 1 << cp : 0); });

    auto s = settings(3, cp);
    vo808::scopeTick(s, rings.inputs(end, "cp.o19"));
    ASSERT_EQ(s.traceMax.size(), 264u);
    EXPECT_EQ(s.lastTriggerSample, 0u);
    // Sample 0 one division (96 samples) from the left, its first column there.
    EXPECT_EQ(s.traceMin[26], 0.0f);
    EXPECT_EQ(s.traceMin[27], 1.0f);

    // The same edge again holds the trace; forgotten, it triggers once more.
    s.traceMax.clear();
    vo808::scopeTick(s, rings.inputs(end, "cp.o19"));
    EXPECT_TRUE(s.traceMax.empty());
    s.lastTriggerSample.reset();
    vo808::scopeTick(s, rings.inputs(end, "cp.o19"));
    EXPECT_EQ(s.traceMax.size(), 264u);
}

TEST(ScopeReadout, TheSetUpsClapComesEvery600MillisecondsOfTheClock)
{
    struct Case
    {
        bool playClap;
        std::uint32_t last, now;
        bool due;
    };
    const Case cases[] = {
        {false, 0, 5000, false},
        {true, 0, 599, false},
        {true, 0, 600, true},
        {true, 1000, 1599, false},
        {true, 1000, 1600, true},
        {true, 0xffffff00u, 0x158u, true}, // across the counter's wrap: 600 ms
        {true, 0xffffff00u, 0x157u, false},
    };
    Rings rings;
    for (const auto& c : cases)
    {
        auto s = settings(3, -2);
        s.playClap = c.playClap;
        s.lastClapMs = c.last;
        // Also with no probe and nothing written.
        EXPECT_EQ(vo808::scopeTick(s, rings.inputs(0, "", c.now)), c.due) << c.last << " " << c.now;
        EXPECT_EQ(s.lastClapMs, c.due ? c.now : c.last);
    }
}

} // namespace
} // namespace testkit
