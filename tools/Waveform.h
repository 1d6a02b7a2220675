#pragma once

// A value over time as the command-line tools and the simulator comparisons read
// it: (seconds, value) points in increasing time, linear between them, held
// before the first point and after the last one.

#include <algorithm>
#include <utility>
#include <vector>

namespace vo808::tools {

using Waveform = std::vector<std::pair<double, double>>;

// The waveform's value at a time; 0 for an empty waveform. Two points at the
// same time make a step: the later one holds from that time on.
inline double waveformValue(const Waveform& waveform, double seconds)
{
    if (waveform.empty())
        return 0;
    if (seconds <= waveform.front().first)
        return waveform.front().second;
    if (seconds >= waveform.back().first)
        return waveform.back().second;
    const auto after =
        std::upper_bound(waveform.begin(), waveform.end(), seconds,
                         [](double t, const std::pair<double, double>& point) { return t < point.first; });
    const auto before = after - 1;
    const double span = after->first - before->first;
    if (span <= 0)
        return after->second;
    return before->second + (after->second - before->second) * ((seconds - before->first) / span);
}

} // namespace vo808::tools
