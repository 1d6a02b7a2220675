/*
 * Runs one oscilloscope tick: copies the newest samples from the capture ring, picks where the
 * screen starts, reduces that window to column extremes and measures the signal. scopeTick calls
 * acquire, which sizes the work with scopeWindow, then passes the same copy to triggerStart,
 * drawTrace and the measuring functions. Results stay in ScopeSettings between ticks, so a tick
 * that finds nothing new leaves the previous trace standing. The clap timer is separate from the
 * acquisition.
 */
#include "view/panel/ScopeReadout.h"

#include <algorithm>
#include <cmath>

namespace vo808 {

namespace {

// The choice also fixes the unit of ScopeSettings::reading: milliseconds for Period, millivolts
// for AcVolts, volts for PeakToPeak. None sets the reading to 0.
enum class Measure
{
    None,
    Period,
    AcVolts,
    PeakToPeak
};

Measure measureOf(const juce::String& probe)
{
    if (probe == "tp2" || probe == "tp3" || probe == "o1" || probe == "o2")
        return Measure::Period;
    if (probe == "wn")
        return Measure::AcVolts;
    if (probe == "cp.o19")
        return Measure::PeakToPeak;
    return Measure::None;
}

// The first sample on screen, or -1 to hold the trace that is shown.
int triggerStart(ScopeSettings& scope, const std::vector<float>& buf, const ScopeInputs& in, const ScopeWindow& w,
                 float mid, float pp)
{
    const int n = w.count;
    const int newest = n - w.window;
    // The latest index an edge may have when it is placed one division from the left. The start is
    // then at most n - window, so the window never runs past the copy.
    const int last = n - w.window + w.division;

    if (scope.trigger >= 0 && scope.trigger <= 10)
    {
        // The newest rising edge of that voice's trigger bit.
        const std::uint32_t first = in.writeCount - static_cast<std::uint32_t>(n);
        const int bit = 1 << scope.trigger;
        // Ring positions are unsigned and count modulo 2^32, so the sums stay well defined when
        // the write counter wraps.
        auto bits = [&](int k) {
            return static_cast<int>(in.capture->read(ScopeCapture::bitsRing, first + static_cast<std::uint32_t>(k)));
        };
        // Searching backwards finds the newest edge first. An edge later than `last` still lacks
        // samples to its right and is left for a later tick. The lower bound keeps both k - 1 and
        // the returned start inside the copy.
        for (int k = last; k > w.division; --k)
        {
            if ((bits(k) & bit) == 0 || (bits(k - 1) & bit) != 0)
                continue;
            const std::uint32_t sample = first + static_cast<std::uint32_t>(k);
            // The ring's sample number identifies a hit across ticks, whereas its index k shrinks
            // as newer samples arrive.
            if (scope.lastTriggerSample == sample)
                return -1; // that hit is on screen already
            scope.lastTriggerSample = sample;
            return k - w.division;
        }
        return -1;
    }

    if (scope.trigger == -2 && last >= 0 && pp > 0.001f)
    {
        // The probe's own rise: the newest crossing of the middle from below the
        // hysteresis band, one division from the left edge.
        const float arm = mid - 0.1f * pp;
        bool armed = false;
        int edge = -1;
        // The signal must fall below `arm` before a crossing counts, so noise around the middle
        // does not trigger. For a signal from 0 to 1 V, it must drop under 0.4 V and then reach
        // 0.5 V. Later edges overwrite earlier ones.
        for (int k = 0; k <= last; ++k)
        {
            if (buf[static_cast<size_t>(k)] < arm)
                armed = true;
            else if (armed && buf[static_cast<size_t>(k)] >= mid)
            {
                armed = false;
                if (k > w.division)
                    edge = k;
            }
        }
        if (edge >= 0)
            return edge - w.division;
    }
    // Free running, and also the fallback when the probe's own signal has no usable edge. A voice
    // trigger without an edge holds the trace instead.
    return newest;
}

// Needs start >= 0 and start + window within buf, which triggerStart ensures for any start it does
// not return as -1.
void drawTrace(ScopeSettings& scope, const std::vector<float>& buf, int start, int window)
{
    const int width = scopeTraceWidth;
    scope.traceMin.resize(static_cast<size_t>(width));
    scope.traceMax.resize(static_cast<size_t>(width));
    float lowest = 0.0f;
    float highest = 0.0f;
    for (int x = 0; x < width; ++x)
    {
        const int a = start + (x * window) / width;
        // Columns share the window by integer division: with 480 samples on 264 columns, column 0
        // takes sample 0 and column 1 takes samples 1 and 2. The max keeps the range non-empty, as
        // minmax_element's result is dereferenced.
        const int b = std::max(start + ((x + 1) * window) / width, a + 1);
        const auto [lo, hi] = std::minmax_element(buf.begin() + a, buf.begin() + b);
        scope.traceMin[static_cast<size_t>(x)] = *lo;
        scope.traceMax[static_cast<size_t>(x)] = *hi;
        lowest = x == 0 ? *lo : std::min(lowest, *lo);
        highest = x == 0 ? *hi : std::max(highest, *hi);
    }
    scope.shownPeakToPeak = highest - lowest;
}

// Mean time between rising crossings of the middle, in milliseconds; 0 on a small
// signal or with fewer than three crossings.
double periodOf(const std::vector<float>& buf, float mid, float pp, double rate)
{
    const float arm = mid - 0.1f * pp;
    bool armed = false;
    double first = 0.0;
    double last = 0.0;
    int crossings = 0;
    for (size_t k = 0; k + 1 < buf.size(); ++k)
    {
        const float s0 = buf[k];
        const float s1 = buf[k + 1];
        if (s1 < arm)
            armed = true;
        else if (armed && s1 >= mid)
        {
            armed = false;
            // Interpolates the crossing between two samples: with s0 = -1, s1 = 3 and mid = 0, it
            // lies at k + 0.25.
            const double f = s1 > s0 ? (mid - s0) / (s1 - s0) : 1.0;
            last = static_cast<double>(k) + f;
            if (crossings == 0)
                first = last;
            ++crossings;
        }
    }
    if (pp > 0.5f && crossings >= 3)
        return (last - first) / (crossings - 1) / rate * 1000.0;
    return 0.0;
}

// Root mean square about the mean of the last 0.2 s, in millivolts.
double acMillivoltsOf(const std::vector<float>& buf, double rate)
{
    const size_t m = std::min(static_cast<size_t>(0.2 * rate), buf.size());
    if (m == 0)
        return 0.0;
    // The mean is taken out first so that a constant offset adds nothing to the reading.
    double mean = 0.0;
    for (size_t k = buf.size() - m; k < buf.size(); ++k)
        mean += buf[k];
    mean /= static_cast<double>(m);
    double sum = 0.0;
    for (size_t k = buf.size() - m; k < buf.size(); ++k)
        sum += (buf[k] - mean) * (buf[k] - mean);
    return std::sqrt(sum / static_cast<double>(m)) * 1000.0;
}

void acquire(ScopeSettings& scope, const ScopeInputs& in)
{
    // Written as a negated comparison so that a NaN rate is turned away too.
    if (in.capture == nullptr || !(in.rate > 0.0))
        return;
    const ScopeWindow w = scopeWindow(scope.timeBaseIndex, in.rate);
    if (in.writeCount == 0 || w.window > scopeLongestWindow || in.probe.isEmpty())
        return;

    // The n newest samples, oldest first. Entries behind the counter are complete:
    // the ring has one writer, and n is half its length.
    const int n = w.count;
    std::vector<float> buf(static_cast<size_t>(n));
    const std::uint32_t first = in.writeCount - static_cast<std::uint32_t>(n);
    float lo = 1.0e9f;
    float hi = -1.0e9f;
    for (int k = 0; k < n; ++k)
    {
        const float v = in.capture->read(0, first + static_cast<std::uint32_t>(k));
        buf[static_cast<size_t>(k)] = v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    const float mid = (hi + lo) / 2.0f;
    const float pp = hi - lo;

    // A negative start keeps the old trace, but the reading below is still refreshed. Period and
    // AC volts use the copied samples, while peak to peak follows the window on screen.
    const int start = triggerStart(scope, buf, in, w, mid, pp);
    if (start >= 0)
        drawTrace(scope, buf, start, w.window);

    switch (measureOf(in.probe))
    {
        case Measure::Period: scope.reading = periodOf(buf, mid, pp, in.rate); break;
        case Measure::AcVolts: scope.reading = acMillivoltsOf(buf, in.rate); break;
        case Measure::PeakToPeak: scope.reading = scope.shownPeakToPeak; break;
        case Measure::None: scope.reading = 0.0; break;
    }
}

} // namespace

ScopeWindow scopeWindow(int timeBaseIndex, double rate)
{
    const double msPerDivision = timeBaseSteps[juce::jlimit(0, timeBaseStepCount - 1, timeBaseIndex)];
    ScopeWindow w;
    // At 1 ms per division and 48 kHz this gives 480 samples, a division of 48 and a count of
    // 33600 + 960 = 34560.
    const double samples = msPerDivision * 10.0 * 0.001 * rate;
    // Windows far beyond the longest acquired one are only compared against it.
    w.window = samples > 1.0e9 ? 1000000000 : std::max(static_cast<int>(std::lround(samples)), scopeTraceWidth);
    w.count = static_cast<int>(std::min(static_cast<double>(static_cast<long long>(0.7 * rate)) + 2.0 * w.window,
                                        static_cast<double>(scopeLongestCopy)));
    w.division = w.window / 10;
    return w;
}

bool scopeTick(ScopeSettings& scope, const ScopeInputs& inputs)
{
    acquire(scope, inputs);

    // The unsigned difference survives a wrap of the millisecond clock: from 4294967000 to 304 is
    // 600, so a clap is due. Storing the current time means that a late tick does not cause a
    // burst of claps to catch up.
    if (scope.playClap && inputs.nowMs - scope.lastClapMs >= setUpClapPeriodMs)
    {
        scope.lastClapMs = inputs.nowMs;
        return true;
    }
    return false;
}

} // namespace vo808
