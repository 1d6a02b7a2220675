/*
 * Reduces sampled waveforms to single figures and keeps no state between calls. Ringing frequency
 * is counted from the crossings that upwardCrossings finds, while the two decay measures collect
 * (seconds, log level) pairs and pass them to slopeOf. An exponential decay is a straight line in
 * the log with slope -1/tau, so they return the negative reciprocal of that slope. Ranges are
 * half-open, and sample indices become seconds through rate.
 */
#include "tests/netlists/WaveformMeasures.h"

#include <algorithm>
#include <cmath>

namespace testkit {

namespace {

double meanOf(const std::vector<double>& x, std::size_t from, std::size_t to)
{
    // The range must not be empty, since its length is the divisor; the callers return early on
    // ranges too short to measure.
    double sum = 0;
    for (std::size_t k = from; k < to; ++k)
        sum += x[k];
    return sum / static_cast<double>(to - from);
}

// The slope of the least-squares line through (t, y).
double slopeOf(const std::vector<std::pair<double, double>>& points)
{
    double st = 0, sy = 0, stt = 0, sty = 0;
    const double n = static_cast<double>(points.size());
    for (const auto& [t, y] : points)
    {
        st += t;
        sy += y;
        stt += t * t;
        sty += t * y;
    }
    // The points need at least two different times or the denominator is zero. For (0, 1) and (1,
    // -1) this gives (2 * -1 - 1 * 0) / (2 * 1 - 1) = -2.
    return (n * sty - st * sy) / (n * stt - st * st);
}

} // namespace

double peakSwing(const std::vector<double>& x, std::size_t from)
{
    double peak = 0;
    for (std::size_t k = from; k < x.size(); ++k)
        peak = std::max(peak, std::fabs(x[k] - x.front()));
    return peak;
}

double normalisedRmsError(const std::vector<double>& actual, const std::vector<double>& reference, std::size_t from)
{
    double error = 0;
    double power = 0;
    const std::size_t to = std::min(actual.size(), reference.size());
    for (std::size_t k = from; k < to; ++k)
    {
        error += (actual[k] - reference[k]) * (actual[k] - reference[k]);
        power += (reference[k] - reference.front()) * (reference[k] - reference.front());
    }
    // Both sums cover the same samples, so the count cancels and no mean is needed. The reference
    // has to leave its first value within the range, as its swing is the divisor.
    return std::sqrt(error / power);
}

std::vector<double> upwardCrossings(const std::vector<double>& x, std::size_t from, std::size_t to, double rate)
{
    to = std::min(to, x.size());
    std::vector<double> times;
    if (to <= from + 1)
        return times;
    const double mean = meanOf(x, from, to);
    for (std::size_t k = from + 1; k < to; ++k)
    {
        const double a = x[k - 1] - mean;
        const double b = x[k] - mean;
        // A sample exactly on the mean counts once, as the end of a crossing, and a - b is never
        // zero here. With a = -1 and b = 3 the crossing lies a quarter of a step after sample k -
        // 1.
        if (a < 0 && b >= 0)
            times.push_back((static_cast<double>(k - 1) + a / (a - b)) / rate);
    }
    return times;
}

double ringingFrequency(const std::vector<double>& x, std::size_t from, std::size_t to, double rate)
{
    const std::vector<double> crossings = upwardCrossings(x, from, to, rate);
    if (crossings.size() < 3)
        return 0;
    return static_cast<double>(crossings.size() - 1) / (crossings.back() - crossings.front());
}

double decayTimeConstant(const std::vector<double>& x, std::size_t from, std::size_t to, double rate)
{
    to = std::min(to, x.size());
    if (to < from + 3)
        return 0;
    const double mean = meanOf(x, from, to);
    std::vector<std::pair<double, double>> peaks;
    for (std::size_t k = from + 1; k + 1 < to; ++k)
    {
        const double a = x[k - 1] - mean;
        const double b = x[k] - mean;
        const double c = x[k + 1] - mean;
        // The uneven comparisons count a two-sample flat top once, and b > 0 keeps the logarithm
        // defined.
        if (b > a && b >= c && b > 0)
        {
            const double denominator = a - 2 * b + c;
            const double offset = denominator != 0 ? 0.5 * (a - c) / denominator : 0.0;
            // The vertex of the parabola through the three samples: a = 1, b = 3, c = 2 give an
            // offset of 1/6 sample and a height of about 3.04.
            const double value = b - 0.25 * (a - c) * offset;
            peaks.emplace_back((static_cast<double>(k) + offset) / rate, std::log(value));
        }
    }
    if (peaks.size() < 3)
        return 0;
    return -1 / slopeOf(peaks);
}

double envelopeTimeConstant(const std::vector<double>& x, std::size_t from, std::size_t to, std::size_t windowSamples,
                            double rate)
{
    to = std::min(to, x.size());
    // The last sample stands for the settled level, so the range should run until the decay is
    // over.
    const double rest = x[to - 1];
    std::vector<std::pair<double, double>> levels;
    // A final partial window is dropped; windowSamples must be positive for start to advance.
    for (std::size_t start = from; start + windowSamples <= to; start += windowSamples)
    {
        double sum = 0;
        for (std::size_t k = start; k < start + windowSamples; ++k)
            sum += (x[k] - rest) * (x[k] - rest);
        const double rms = std::sqrt(sum / static_cast<double>(windowSamples));
        // A window lying exactly at rest has no logarithm and is left out of the fit.
        if (rms > 0)
            levels.emplace_back((static_cast<double>(start) + 0.5 * static_cast<double>(windowSamples)) / rate,
                                std::log(rms));
    }
    if (levels.size() < 3)
        return 0;
    return -1 / slopeOf(levels);
}

} // namespace testkit
