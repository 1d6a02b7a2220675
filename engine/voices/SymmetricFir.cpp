#include "engine/voices/SymmetricFir.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "engine/voices/Decimator.h"
#include "engine/voices/HalfBandStage.h"

namespace vo808 {

void SymmetricFir::design(int halfLength)
{
    Decimator oneStage;
    oneStage.design(1, std::max(halfLength, 1));
    takeTaps(oneStage.stage(0).taps());
}

void SymmetricFir::design(int halfLength, double attenuationDb)
{
    HalfBandStage stage;
    stage.design(std::max(halfLength, 1), attenuationDb);
    takeTaps(stage.taps());
}

void SymmetricFir::takeTaps(const std::vector<double>& h)
{
    n = static_cast<int>(h.size());
    c.resize(h.size());
    // Interpolating by 2 needs a gain of 2 on the taps: half the output samples of
    // the zero-stuffed signal are zeros.
    for (std::size_t i = 0; i < h.size(); ++i)
        c[i] = 2.0 * h[i];
    ring.assign(static_cast<std::size_t>(4 * n), 0.0);
    position = 0;
    repeatCount = 0;
}

bool SymmetricFir::store(double x)
{
    const int size = 2 * n;
    if (std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(lastInput))
    {
        if (repeatCount > size)
            return false; // more than 2n equal inputs: the ring holds only this value
        ++repeatCount;
    }
    else
    {
        lastInput = x;
        repeatCount = 1;
    }
    ring[static_cast<std::size_t>(position)] = x;
    ring[static_cast<std::size_t>(position + size)] = x;
    if (++position == size)
        position = 0;
    return true;
}

void SymmetricFir::push(double x)
{
    if (store(x))
        lastOutValid = false;
}

void SymmetricFir::reset()
{
    std::fill(ring.begin(), ring.end(), 0.0);
    position = 0;
    repeatCount = 0;
}

void SymmetricFir::prime(double x)
{
    reset();
    double discard[2];
    for (int k = 0; k < 32; ++k)
        process(x, discard);
}

void SymmetricFir::process(double x, double out[2])
{
    // An input that leaves the ring as it was gives the output it gave.
    if (!store(x) && lastOutValid)
    {
        out[0] = lastOut[0];
        out[1] = lastOut[1];
        return;
    }

    // W: the 2n newest inputs, oldest first; the interpolated point lies between
    // W[n - 1] and W[n].
    const double* w = ring.data() + position;
    double between = 0.0;
    for (int i = 0; i < n; ++i)
        between += c[static_cast<std::size_t>(i)] * (w[n + i] + w[n - 1 - i]);

    lastOut[0] = between;
    lastOut[1] = w[n];
    lastOutValid = true;
    out[0] = lastOut[0];
    out[1] = lastOut[1];
}

} // namespace vo808
