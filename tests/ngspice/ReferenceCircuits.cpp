/*
 * Supplies the fixed inputs for comparing the solver with a reference simulator, and wraps an
 * input as a stimulus. The sine and step builders turn amplitudes and edge times into (time,
 * value) points on a 96 kHz grid, and the transient table stores the finished waveforms. Each
 * table is built on the first call and handed out by reference, so callers share one copy that
 * they must not change.
 */
#include "tests/ngspice/ReferenceCircuits.h"

#include <cmath>

namespace testkit {

using namespace vo808;

namespace {

// A run at 192000 Hz still finds these points on its samples, being twice this rate; a one-period
// edge then spans two steps.
constexpr double rate = 96000;

// A sine sampled at every sample time from 0 to seconds.
Waveform sine(double amplitude, double hertz, double seconds)
{
    Waveform waveform;
    // Rounding keeps a product just below a whole number from losing the last sample: 0.005 s
    // gives 480, hence 481 points with both ends.
    const long samples = std::lround(seconds * rate);
    for (long k = 0; k <= samples; ++k)
    {
        const double t = k / rate;
        waveform.emplace_back(t, amplitude * std::sin(2 * M_PI * hertz * t));
    }
    return waveform;
}

// A level that steps between low and high on the sample grid: each edge rises
// over exactly one sample period, from the sample at or after the edge time.
Waveform steps(double low, double high, const std::vector<double>& edgeSeconds)
{
    Waveform waveform{{0.0, low}};
    double level = low;
    for (const double edge : edgeSeconds)
    {
        // An edge at 0.0011 s is sample 105.6, so the level holds to sample 106 and is changed at
        // 107. Edges must ascend and land at least two samples apart to keep the times strictly
        // increasing.
        const double start = std::ceil(edge * rate) / rate;
        const double next = level == low ? high : low;
        waveform.emplace_back(start, level);
        waveform.emplace_back(start + 1 / rate, next);
        level = next;
    }
    return waveform;
}

} // namespace

const std::vector<DcCase>& dcReferenceCases()
{
    static const std::vector<DcCase> cases = {
        {"linear_network.cir", "in", {0.0, 1.5, -2.0}},
        {"diode_clipper.cir", "in", {-5.0, -0.4, 0.0, 0.3, 0.6, 5.0}},
        {"npn_common_emitter.cir", "in", {-1.0, 0.0, 1.0}},
        {"pnp_stage.cir", "in", {0.0, 5.0, 12.0}},
        {"jfet_regions.cir", "in", {0.0, -0.6, -3.0}},
        {"ota.cir", "in", {-1.0, 0.0, 0.5, 2.0}},
        {"comparator.cir", "in", {0.0, 2.5, 2.506, 2.514, 2.518, 2.53, 4.0, 8.0}},
        {"opamp_limiter.cir", "in", {0.5, 1.1, 2.0, -2.0}},
    };
    return cases;
}

const std::vector<TransientCase>& transientReferenceCases()
{
    static const std::vector<TransientCase> cases = {
        {"rc_diode_clipper.cir", "in", rate, 0.005, sine(3.0, 1000, 0.005)},
        {"bjt_amplifier.cir", "in", rate, 0.006, steps(0.0, 0.05, {0.001, 0.003})},
        {"damped_resonator.cir", "in", rate, 0.03, steps(0.0, 1.0, {0.001, 0.0011})},
        {"opamp_integrator.cir", "in", rate, 0.004,
         [] {
             // Rests at 0 V, then a +-1.5 V square of 1 kHz from 0.5 ms.
             Waveform w = steps(0.0, 1.5, {0.0005});
             // Here low is +1.5, so the first edge falls. Its opening point at time 0 is dropped
             // below, since it would run backwards after the points already in w.
             const Waveform square = steps(1.5, -1.5, {0.001, 0.0015, 0.002, 0.0025, 0.003, 0.0035});
             w.insert(w.end(), square.begin() + 1, square.end());
             return w;
         }()},
    };
    return cases;
}

std::string referenceNetlistPath(const std::string& file)
{
    return std::string(KESTRUM_TEST_DATA) + "/ngspice/" + file;
}

Stimulus constantStimulus(const std::string& input, double value)
{
    Stimulus stimulus;
    stimulus.inputs[input] = {{0.0, value}};
    return stimulus;
}

Stimulus waveformStimulus(const std::string& input, const Waveform& waveform)
{
    Stimulus stimulus;
    stimulus.inputs[input] = waveform;
    return stimulus;
}

} // namespace testkit
