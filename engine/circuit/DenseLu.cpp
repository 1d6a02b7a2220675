#include "engine/circuit/DenseLu.h"

#include "engine/circuit/DenseLuGeneral.h"
#include "engine/circuit/SizeDispatch.h"

#include <cmath>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace vo808::circuit {

namespace {

// One body serves every size: instantiated with a compile-time size it becomes the
// unrolled member of that size, with a run-time size the general loop. Sharing the
// text is what guarantees that every path performs the same operations in the same
// order (products rounded before they are subtracted; -ffp-contract=off forbids
// fused multiply-adds), and so gives the same bits.

// With Tracked, order (n labels) takes every row interchange along with the rows.
template <bool Tracked = false, typename Size>
inline __attribute__((always_inline)) bool factorBody(double* a, int* pivots, Size size, int* order = nullptr)
{
    const int n = size;
#pragma GCC unroll 16
    for (int j = 0; j < n; ++j)
    {
        double* rowJ = a + j * n;

        // The diagonal starts as the running maximum and only a strictly larger
        // magnitude replaces it: ties keep the upper row, and a NaN is never chosen
        // from below nor displaced from the diagonal.
        int pivot = j;
        double largest = std::fabs(rowJ[j]);
#pragma GCC unroll 16
        for (int i = j + 1; i < n; ++i)
        {
            const double magnitude = std::fabs(a[i * n + j]);
            if (magnitude > largest)
            {
                largest = magnitude;
                pivot = i;
            }
        }
        pivots[j] = pivot;
        if constexpr (Tracked)
            std::swap(order[j], order[pivot]);
        if (largest == 0.0)
            return false;

        if (pivot != j)
        {
            double* rowP = a + pivot * n;
#pragma GCC unroll 16
            for (int k = 0; k < n; ++k)
                std::swap(rowJ[k], rowP[k]);
        }

        if (j + 1 < n)
        {
            const double reciprocal = 1.0 / rowJ[j];
#pragma GCC unroll 16
            for (int i = j + 1; i < n; ++i)
            {
                double* rowI = a + i * n;
                const double multiplier = rowI[j] * reciprocal;
                rowI[j] = multiplier;
                // Skipping a zero multiplier keeps a 0 * inf in the pivot row from
                // turning the row into NaNs.
                if (multiplier == 0.0)
                    continue;
#pragma GCC unroll 16
                for (int k = j + 1; k < n; ++k)
                    rowI[k] = rowI[k] - multiplier * rowJ[k];
            }
        }
    }
    return true;
}

// The substitutions alone, on a right-hand side already in pivot order.
template <typename Size>
inline __attribute__((always_inline)) void substituteBody(const double* a, double* b, Size size);

template <typename Size>
inline __attribute__((always_inline)) void solveBody(const double* a, const int* pivots, double* b, Size size)
{
    const int n = size;
#pragma GCC unroll 16
    for (int j = 0; j < n; ++j)
    {
        const int pivot = pivots[j];
        if (pivot != j)
            std::swap(b[j], b[pivot]);
    }
    substituteBody(a, b, size);
}

template <typename Size>
inline __attribute__((always_inline)) void substituteBody(const double* a, double* b, Size size)
{
    const int n = size;

#pragma GCC unroll 16
    for (int i = 1; i < n; ++i)
    {
        const double* rowI = a + i * n;
        double sum = b[i];
#pragma GCC unroll 16
        for (int k = 0; k < i; ++k)
            sum = sum - rowI[k] * b[k];
        b[i] = sum;
    }

#pragma GCC unroll 16
    for (int i = n - 1; i >= 0; --i)
    {
        const double* rowI = a + i * n;
        double sum = b[i];
#pragma GCC unroll 16
        for (int k = i + 1; k < n; ++k)
            sum = sum - rowI[k] * b[k];
        b[i] = sum / rowI[i];
    }
}

// The unrolled members of size N, which luFactor and luSolve choose by withSize.
template <int N>
bool factorFixed(double* m, int* p)
{
    return factorBody(m, p, Fixed<N>{});
}

template <int N>
void solveFixed(const double* f, const int* p, double* b)
{
    solveBody(f, p, b, Fixed<N>{});
}

} // namespace

bool DenseLuGeneral::factor(double* matrix, int n, int* pivots)
{
    return factorBody(matrix, pivots, n);
}

void DenseLuGeneral::solve(const double* factors, int n, const int* pivots, double* b)
{
    solveBody(factors, pivots, b, n);
}

bool luFactor(double* matrix, int n, int* pivots)
{
    return withSize<SizesTo16>(n, [&](auto size) {
        constexpr int N = decltype(size)::value;
        if constexpr (N > 0)
            return factorFixed<N>(matrix, pivots);
        else
            return n <= 0 || DenseLuGeneral::factor(matrix, n, pivots);
    });
}

void luSolve(const double* factors, int n, const int* pivots, double* b)
{
    withSize<SizesTo16>(n, [&](auto size) {
        constexpr int N = decltype(size)::value;
        if constexpr (N > 0)
            solveFixed<N>(factors, pivots, b);
        else if (n > 0)
            DenseLuGeneral::solve(factors, n, pivots, b);
    });
}

namespace {

// The rows of b in order's order, solved in a local array (the sized bodies keep it
// in registers) and written to x.
template <int N>
inline __attribute__((always_inline)) void gatheredBody(const double* a, const int* order, const double* b, double* x)
{
    double y[N > 0 ? N : 1];
#pragma GCC unroll 16
    for (int m = 0; m < N; ++m)
        y[m] = b[order[m]];
    substituteBody(a, y, Fixed<N>{});
#pragma GCC unroll 16
    for (int m = 0; m < N; ++m)
        x[m] = y[m];
}

} // namespace

bool luFactorTracked(double* matrix, int n, int* order)
{
    int pivots[maxTrackedSize];
    // An empty matrix is factored; a larger one than maxTrackedSize is not handled here.
    return withSize<SizesTo16>(
        n, [&](auto size) __attribute__((always_inline)) {
            if constexpr (decltype(size)::value > 0)
                return factorBody<true>(matrix, pivots, size, order);
            else
                return n == 0;
        });
}

void luSolveGathered(const double* factors, int n, const int* order, const double* b, double* x)
{
    withSize<SizesTo16>(
        n, [&](auto size) __attribute__((always_inline)) {
            constexpr int N = decltype(size)::value;
            if constexpr (N > 0)
                gatheredBody<N>(factors, order, b, x);
        });
}

void luSolveMatrixInPlace(const double* factors, int n, const int* pivots, double* x, int m)
{
    if (m <= 0 || n <= 0)
        return;

    for (int i = 0; i < n; ++i)
    {
        const int pivot = pivots[i];
        if (pivot != i)
        {
            double* rowI = x + static_cast<std::ptrdiff_t>(i) * m;
            double* rowP = x + static_cast<std::ptrdiff_t>(pivot) * m;
            for (int c = 0; c < m; ++c)
                std::swap(rowI[c], rowP[c]);
        }
    }

    // Whole rows at a time, in the order luSolve visits the entries of one column,
    // so each column gets luSolve's bits. A zero factor is skipped: it changes no
    // finite value but would turn 0 * inf into a NaN.
    for (int i = 1; i < n; ++i)
    {
        double* rowI = x + static_cast<std::ptrdiff_t>(i) * m;
        for (int j = 0; j < i; ++j)
        {
            const double factor = factors[i * n + j];
            if (factor == 0.0)
                continue;
            const double* rowJ = x + static_cast<std::ptrdiff_t>(j) * m;
            for (int c = 0; c < m; ++c)
                rowI[c] = rowI[c] - factor * rowJ[c];
        }
    }

    for (int t = n - 1; t >= 0; --t)
    {
        double* rowT = x + static_cast<std::ptrdiff_t>(t) * m;
        for (int c = t + 1; c < n; ++c)
        {
            const double factor = factors[t * n + c];
            if (factor == 0.0)
                continue;
            const double* rowC = x + static_cast<std::ptrdiff_t>(c) * m;
            for (int k = 0; k < m; ++k)
                rowT[k] = rowT[k] - factor * rowC[k];
        }
        const double diagonal = factors[t * n + t];
        for (int k = 0; k < m; ++k)
            rowT[k] = rowT[k] / diagonal;
    }
}

} // namespace vo808::circuit
