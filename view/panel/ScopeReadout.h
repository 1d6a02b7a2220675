#pragma once

// The SERVICE view's oscilloscope state and the work the view's timer does for it:
// the newest samples of the probed channel copied out of the processor's capture
// rings, the trigger point found, the window reduced to one minimum and one maximum
// per pixel column of the trace, the reading the probe calls for (PERIOD, AC VOLTS,
// PEAK-PEAK), and the clap that the C.P. OFFSET set-up plays every 600 ms.
//
// The work is a function of plain inputs (rings, write count, rate, probe name,
// settings and the clock), so it runs the same in the view and in tests.

#include "machine/ScopeCapture.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace vo808 {

// The scope's state, one per view: what the menus and the set-ups choose, and what
// the timer measured.
struct ScopeSettings
{
    int timeBaseIndex = 3;        // index into timeBaseSteps: 1 ms per division
    int voltsIndex = 4;           // index into the volts-per-division steps: 1 V
    int trigger = -2;             // -1 free running, -2 the probe's own rise, 0..10 that voice's trigger
    std::vector<float> traceMin;  // per pixel column of the trace, the lowest sample (volts)
    std::vector<float> traceMax;  // and the highest
    float shownPeakToPeak = 0.0f; // highest minus lowest sample of the window on screen
    double reading = 0.0;         // the measured value (ms, mV rms or V, by probe)
    // The ring's sample number of the voice-trigger edge on screen; none while no
    // edge is shown (every number, 0 included, can be an edge's).
    std::optional<std::uint32_t> lastTriggerSample;
    int setUpRow = -1;            // the trimmer set-up shown, -1 for none
    bool playClap = false;        // the C.P. OFFSET set-up wants claps
    std::uint32_t lastClapMs = 0; // millisecond counter of the last clap
    juce::String caption;         // the set-up's caption in place of the probe's own
};

// Time base steps in milliseconds per division; the screen is 10 divisions across.
inline constexpr double timeBaseSteps[] = {0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0, 200.0};
inline constexpr int timeBaseStepCount = 11;

// Pixel columns of the trace area.
inline constexpr int scopeTraceWidth = 264;
// Windows longer than this many samples are not acquired (the trace and the
// reading keep their last values).
inline constexpr int scopeLongestWindow = 43690;
// The most samples copied out of the ring per tick: half a ring.
inline constexpr int scopeLongestCopy = 65536;
// The clap of the C.P. OFFSET set-up: note, velocity, and its period on the clock.
inline constexpr int setUpClapNote = 39;
inline constexpr int setUpClapVelocity = 50;
inline constexpr std::uint32_t setUpClapPeriodMs = 600;

// The samples one tick works on, at internal rate `rate` and a time base.
struct ScopeWindow
{
    int window = 0;   // samples across the screen (at least the trace's width)
    int count = 0;    // samples copied: 0.7 s and two windows, at most scopeLongestCopy
    int division = 0; // samples per division
};
ScopeWindow scopeWindow(int timeBaseIndex, double rate);

// What one tick reads.
struct ScopeInputs
{
    const ScopeCapture* capture = nullptr; // the rings (ring 0 the probed channel, ring 2 the instrument bits)
    std::uint32_t writeCount = 0;          // the rings' write counter, read once
    double rate = 0.0;                     // the rings' sample rate (the voice engine's internal rate)
    juce::String probe;                    // channel 0's probe name
    std::uint32_t nowMs = 0;               // the millisecond clock
};

// One tick of the scope on `scope`: the acquisition (skipped, keeping trace and
// reading, while nothing was written, the window is too long or no probe is set),
// then the clap rule. True when a clap is due now: the caller queues it.
bool scopeTick(ScopeSettings& scope, const ScopeInputs& inputs);

} // namespace vo808
