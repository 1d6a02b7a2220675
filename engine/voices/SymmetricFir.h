#pragma once

// Doubles the rate of one signal: each input sample gives two output samples.
// The filter is the half-band design of a one-stage Decimator used as an
// interpolator: the odd output is the input delayed, the even output the
// symmetric FIR estimate half a sample before it.

#include <vector>

namespace vo808 {

class SymmetricFir
{
public:
    // Half-length n (clamped to at least 1); the taps come from a one-stage
    // Decimator with last half-length n (100 dB, 110 dB from n = 32).
    void design(int n);
    // The same with the attenuation given; design(8, 100.0) equals design(8).
    void design(int n, double attenuationDb);

    // One input sample x gives out[0] and out[1], in time order: the signal 7.5 and
    // 7 input samples back for n = 8 (2n - 1 output samples of delay). While the
    // same x (bit for bit) keeps arriving, the filter stops computing once its ring
    // holds nothing else and repeats its output pair. Only after a design.
    void process(double x, double out[2]);

    // The state process(x) would leave, without working out the output pair: for
    // stretches whose output is not needed. The next process computes in full.
    void push(double x);

    // Clears the ring, the position and the repeat count; the last input and
    // output pair are kept, and the next step computes in full.
    void reset();
    // Primes the filter with a resting value: reset, then 32 steps of x whose
    // outputs are discarded.
    void prime(double x);

    int halfLength() const { return n; }
    // c: twice the half-band taps h, c[i] weighting the inputs at distance
    // i + 1/2 on either side of the interpolated point.
    const std::vector<double>& coefficients() const { return c; }

private:
    void takeTaps(const std::vector<double>& h);
    // Writes x into the ring; false when the ring already held only x (more than
    // 2n equal inputs), which leaves it as it was.
    bool store(double x);

    std::vector<double> c;
    int n = 0;
    // The last 2n inputs, each written at p and p + 2n.
    std::vector<double> ring;
    int position = 0;
    double lastInput = 0.0;
    double lastOut[2] = {0.0, 0.0};
    bool lastOutValid = true; // false after push: lastOut is not the ring's output
    int repeatCount = 0;
};

} // namespace vo808
