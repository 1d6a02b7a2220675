/*
 * Halves a sample rate with a windowed half-band low-pass. design computes the odd taps, mirrors
 * them into a kernel and empties two history rings; process writes one input pair into the rings
 * and sums the kernel against the even-position history. process relies on the sizes that design
 * sets, so design comes first. A count of identical pairs lets process skip the sum once the
 * history is uniform.
 */
#include "engine/voices/HalfBandStage.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace vo808 {

double HalfBandStage::kaiserBeta(double attenuationDb)
{
    // Kaiser's empirical fit in two branches: 100 dB gives 0.1102 * 91.3, about 10.06. Below 21 dB
    // the other branch would raise a negative base to 0.4 and give NaN.
    if (attenuationDb > 50.0)
        return 0.1102 * (attenuationDb - 8.7);
    return 0.5842 * std::pow(attenuationDb - 21.0, 0.4) + 0.07886 * (attenuationDb - 21.0);
}

double HalfBandStage::besselI0(double x)
{
    double sum = 1.0;
    double term = 1.0;
    for (int j = 2; j <= 98; j += 2)
    {
        // With j = 2m the term is ((x/2)^m / m!)^2, made from the one before by the factor
        // (x/j)^2, so no factorial has to be computed.
        const double q = x / j;
        term = term * (q * q);
        sum = sum + term;
        if (term < sum * 1e-12)
            break;
    }
    return sum;
}

void HalfBandStage::design(int halfLength, double attenuationDb)
{
    n = std::max(halfLength, 1);
    const double beta = kaiserBeta(attenuationDb);
    const double i0Beta = besselI0(beta);
    const double pi = std::numbers::pi;

    h.assign(static_cast<std::size_t>(n), 0.0);
    for (int i = 0; i < n; ++i)
    {
        const int k = 2 * i + 1;
        const double t = static_cast<double>(k) / (2.0 * n);
        const double window = besselI0(beta * std::sqrt(std::max(0.0, 1.0 - t * t))) / i0Beta;
        // The sine alternates between 1 and -1: k = 1 gives 1/pi, about 0.318, and k = 3 gives
        // about -0.106.
        const double ideal = std::sin(k * pi / 2.0) / (k * pi);
        h[static_cast<std::size_t>(i)] = window * ideal;
    }
    // Unity gain at DC: the centre tap stays 0.5 and the odd taps take the rest.
    double oddSum = 0.0;
    for (double tap : h)
        oddSum += tap;
    const double gain = 0.5 + 2.0 * oddSum;
    for (double& tap : h)
        tap /= gain;

    size = 2 * n;
    kernel.assign(static_cast<std::size_t>(size), 0.0);
    // For n = 2 the kernel reads h[1], h[0], h[0], h[1]: the largest distances lie at the ends.
    for (int i = 0; i < n; ++i)
    {
        kernel[static_cast<std::size_t>(n + i)] = h[static_cast<std::size_t>(i)];
        kernel[static_cast<std::size_t>(n - 1 - i)] = h[static_cast<std::size_t>(i)];
    }
    ringA.assign(static_cast<std::size_t>(2 * size), 0.0);
    ringB.assign(static_cast<std::size_t>(2 * size), 0.0);
    position = 0;
    repeatCount = 0;
}

void HalfBandStage::reset()
{
    std::fill(ringA.begin(), ringA.end(), 0.0);
    std::fill(ringB.begin(), ringB.end(), 0.0);
    position = 0;
    repeatCount = 0;
}

double HalfBandStage::process(double x0, double x1)
{
    // Bits are compared, not values, so 0.0 and -0.0 count as different and a NaN can match
    // itself.
    if (std::bit_cast<std::uint64_t>(x0) == std::bit_cast<std::uint64_t>(lastX0)
        && std::bit_cast<std::uint64_t>(x1) == std::bit_cast<std::uint64_t>(lastX1))
    {
        // More than 2n equal pairs: both rings hold only this pair's values, so
        // the output cannot change.
        if (repeatCount > size)
            return lastOutput;
        // The count stops at 2n + 1, so a long hold cannot overflow it.
        ++repeatCount;
    }
    else
    {
        lastX0 = x0;
        lastX1 = x1;
        repeatCount = 1;
    }

    ringA[static_cast<std::size_t>(position)] = x0;
    ringA[static_cast<std::size_t>(position + size)] = x0;
    ringB[static_cast<std::size_t>(position)] = x1;
    ringB[static_cast<std::size_t>(position + size)] = x1;
    // Once moved on, position names the oldest entry, and the second copies let 2n values be read
    // from there without wrapping.
    if (++position == size)
        position = 0;

    // The centre is the odd-position input n pairs back; the odd taps run over the
    // 2n newest even-position inputs, oldest first.
    const double centre = ringB[static_cast<std::size_t>(position + n - 1)];
    const double* window = ringA.data() + position;
    const double* k = kernel.data();
    double odd = 0.0;
    for (int j = 0; j < size; ++j)
        odd += window[j] * k[j];

    lastOutput = 0.5 * centre + odd;
    return lastOutput;
}

} // namespace vo808
