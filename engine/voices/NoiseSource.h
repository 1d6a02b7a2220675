#pragma once

// The board's white-noise source: a 64-bit Mersenne Twister feeding Marsaglia's
// polar method for normal values of mean 0 and deviation 1. Written out here
// rather than taken from std::normal_distribution, whose algorithm differs
// between standard libraries: a render must give the same samples on every
// machine and every run.

#include <cstdint>
#include <random>

namespace vo808 {

class NoiseSource
{
public:
    static constexpr std::uint64_t seed = 2056;

    NoiseSource() = default;

    // The next normal value. Each accepted pair of uniform values gives two: the
    // first is returned, the second held and returned by the next draw.
    double draw();

    // The generator, for checks against the standard's reference sequence.
    const std::mt19937_64& generator() const { return rng; }

private:
    // u in (-1, 1) from the top 53 bits of one output of the generator.
    static double uniform(std::uint64_t bits);

    std::mt19937_64 rng{seed};
    double held = 0.0;
    bool holding = false;
};

} // namespace vo808
