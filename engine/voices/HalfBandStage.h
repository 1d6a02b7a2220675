#pragma once

// One decimate-by-2 stage: a Kaiser-windowed half-band FIR. Of the 4n - 1 taps
// of the full filter only the centre (fixed at 0.5) and the 2n taps at odd
// distances from it are non-zero, so each output costs one multiplication for
// the centre and 2n for the odd taps.

#include <vector>

namespace vo808 {

class HalfBandStage
{
public:
    // Kaiser window parameter for a stop-band attenuation in dB (meant for 21 dB
    // and more; the engine designs for 100 and 110 dB).
    static double kaiserBeta(double attenuationDb);
    // The zeroth-order modified Bessel function of the first kind, by its series.
    static double besselI0(double x);

    // Computes the taps for half-length n (clamped to at least 1) and clears the
    // history.
    void design(int n, double attenuationDb);

    // One step: the input pair (x0 the earlier sample) gives one output sample at
    // half the rate. While the same pair (bit for bit) keeps arriving, the stage
    // stops computing once its rings hold nothing else and repeats its output,
    // which is what computing would give. Only after a design.
    double process(double x0, double x1);

    // Clears the rings, the position and the repeat count. The last input pair and
    // output are kept; with the repeat count at 0 the next step computes in full.
    void reset();

    int halfLength() const { return n; }
    // The stage repeats its last output for the last pair again (its rings hold
    // nothing else), and that output.
    bool holding() const { return repeatCount > size; }
    double heldOutput() const { return lastOutput; }
    // h: the normalised odd-tap coefficients; h[i] belongs to the taps at distance
    // 2i + 1 on either side of the centre.
    const std::vector<double>& taps() const { return h; }

private:
    std::vector<double> h;
    std::vector<double> kernel; // 2n: the odd taps laid out symmetrically
    // The last 2n even-position (A) and odd-position (B) inputs, each written at p
    // and p + 2n, so the 2n newest always lie contiguous from the read position.
    std::vector<double> ringA;
    std::vector<double> ringB;
    int n = 0;
    int position = 0;
    int size = 0; // 2n
    double lastX0 = 0.0;
    double lastX1 = 0.0;
    double lastOutput = 0.0;
    int repeatCount = 0;
};

} // namespace vo808
