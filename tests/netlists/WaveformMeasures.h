#pragma once

// Measures of a rendered waveform for holding two simulators' renders of one
// circuit against each other: peaks, the ringing frequency, the decay time
// constant of the ringing, and the normalised RMS difference.

#include <cstddef>
#include <utility>
#include <vector>

namespace testkit {

// The largest magnitude of x - x[0] from sample from on: the swing away from the
// operating point.
double peakSwing(const std::vector<double>& x, std::size_t from);

// The RMS of the difference over the RMS of the reference's swing away from its
// operating point (its first sample), from sample from on.
double normalisedRmsError(const std::vector<double>& actual, const std::vector<double>& reference, std::size_t from);

// Times of the upward crossings of the mean of x over [from, to), linear between
// samples.
std::vector<double> upwardCrossings(const std::vector<double>& x, std::size_t from, std::size_t to, double rate);

// The ringing frequency over [from, to): the number of periods between the first
// and last upward crossing over their time; 0 with fewer than three crossings.
double ringingFrequency(const std::vector<double>& x, std::size_t from, std::size_t to, double rate);

// The decay time constant over [from, to): from the least-squares line through
// the log of the positive peaks about the mean (parabola-refined); 0 with fewer
// than three peaks.
double decayTimeConstant(const std::vector<double>& x, std::size_t from, std::size_t to, double rate);

// The envelope's decay time constant over [from, to) of a signal that does not
// ring: from the least-squares line through the log of the RMS in windows of
// windowSamples, about the last sample's level.
double envelopeTimeConstant(const std::vector<double>& x, std::size_t from, std::size_t to, std::size_t windowSamples,
                            double rate);

} // namespace testkit
