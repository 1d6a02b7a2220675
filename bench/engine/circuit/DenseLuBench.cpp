// Factorisation plus one substitution per size: the unrolled members (through the
// dispatching luFactor / luSolve) against the general loop that serves sizes above 16.

#include "engine/circuit/DenseLu.h"
#include "engine/circuit/DenseLuGeneral.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace vo808::circuit;

struct System
{
    std::vector<double> matrix;
    std::vector<double> rhs;
};

// Seeding with n gives both benchmarks the same system at a given size, so their timings differ
// only by the solver.
System makeSystem(int n)
{
    std::mt19937_64 random(static_cast<unsigned>(n));
    std::normal_distribution<double> normal;
    System system;
    system.matrix.resize(static_cast<std::size_t>(n * n));
    system.rhs.resize(static_cast<std::size_t>(n));
    for (double& x : system.matrix)
        x = normal(random);
    // Centres the diagonal on n while the other entries stay centred on 0; for n = 4 this touches
    // indices 0, 5, 10 and 15.
    for (int i = 0; i < n; ++i)
        system.matrix[static_cast<std::size_t>(i * n + i)] += n;
    for (double& x : system.rhs)
        x = normal(random);
    return system;
}

template <bool Specialised>
void factorAndSolve(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const System system = makeSystem(n);
    std::vector<double> matrix(system.matrix.size());
    std::vector<double> rhs(system.rhs.size());
    std::vector<int> pivots(static_cast<std::size_t>(n));
    for (auto _ : state)
    {
        // Factoring and solving work in place, so each pass restores both arrays from the constant
        // system; the copies are timed, equally for both variants.
        std::memcpy(matrix.data(), system.matrix.data(), matrix.size() * sizeof(double));
        std::memcpy(rhs.data(), system.rhs.data(), rhs.size() * sizeof(double));
        benchmark::ClobberMemory();
        // Chosen at compile time, so the timed loop carries no branch for it. The solve needs the
        // factors and pivots left by the factor call before it.
        if constexpr (Specialised)
        {
            luFactor(matrix.data(), n, pivots.data());
            luSolve(matrix.data(), n, pivots.data(), rhs.data());
        }
        else
        {
            DenseLuGeneral::factor(matrix.data(), n, pivots.data());
            DenseLuGeneral::solve(matrix.data(), n, pivots.data(), rhs.data());
        }
        // Lets the pointer escape, so that the clobber after it keeps the solution's writes from
        // being optimised away.
        benchmark::DoNotOptimize(rhs.data());
        benchmark::ClobberMemory();
    }
}

void specialised(benchmark::State& state)
{
    factorAndSolve<true>(state);
}
void general(benchmark::State& state)
{
    factorAndSolve<false>(state);
}

} // namespace

// Sizes 17 to 20 lie past the unrolled members.
BENCHMARK(specialised)->DenseRange(1, 20);
BENCHMARK(general)->DenseRange(1, 20);
