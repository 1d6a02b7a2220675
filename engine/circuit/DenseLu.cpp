#include "engine/circuit/DenseLu.h"

#include <cmath>
#include <type_traits>
#include <utility>

namespace vo808::circuit {

namespace {

// One body serves every size: instantiated with a compile-time size it becomes the
// unrolled member of that size, with a run-time size the general loop. Sharing the
// text is what guarantees that every path performs the same operations in the same
// order (products rounded before they are subtracted; -ffp-contract=off forbids
// fused multiply-adds), and so gives the same bits.
template <int N>
using Fixed = std::integral_constant<int, N>;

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

} // namespace

bool luFactorGeneral(double* matrix, int n, int* pivots)
{
    return factorBody(matrix, pivots, n);
}

void luSolveGeneral(const double* factors, int n, const int* pivots, double* b)
{
    solveBody(factors, pivots, b, n);
}

bool luFactor2(double* m, int* p)
{
    return factorBody(m, p, Fixed<2>{});
}
bool luFactor3(double* m, int* p)
{
    return factorBody(m, p, Fixed<3>{});
}
bool luFactor4(double* m, int* p)
{
    return factorBody(m, p, Fixed<4>{});
}
bool luFactor5(double* m, int* p)
{
    return factorBody(m, p, Fixed<5>{});
}
bool luFactor6(double* m, int* p)
{
    return factorBody(m, p, Fixed<6>{});
}
bool luFactor7(double* m, int* p)
{
    return factorBody(m, p, Fixed<7>{});
}
bool luFactor8(double* m, int* p)
{
    return factorBody(m, p, Fixed<8>{});
}
bool luFactor9(double* m, int* p)
{
    return factorBody(m, p, Fixed<9>{});
}
bool luFactor10(double* m, int* p)
{
    return factorBody(m, p, Fixed<10>{});
}
bool luFactor11(double* m, int* p)
{
    return factorBody(m, p, Fixed<11>{});
}
bool luFactor13(double* m, int* p)
{
    return factorBody(m, p, Fixed<13>{});
}
bool luFactor14(double* m, int* p)
{
    return factorBody(m, p, Fixed<14>{});
}
bool luFactor15(double* m, int* p)
{
    return factorBody(m, p, Fixed<15>{});
}
bool luFactor16(double* m, int* p)
{
    return factorBody(m, p, Fixed<16>{});
}

void luSolve2(const double* f, const int* p, double* b)
{
    solveBody(f, p, b, Fixed<2>{});
}
void luSolve3(const double* f, const int* p, double* b)
{
    solveBody(f, p, b, Fixed<3>{});
}
void luSolve4(const double* f, const int* p, double* b)
{
    solveBody(f, p, b, Fixed<4>{});
}
void luSolve5(const double* f, const int* p, double* b)
{
    solveBody(f, p, b, Fixed<5>{});
}
void luSolve6(const double* f, const int* p, double* b)
{
    solveBody(f, p, b, Fixed<6>{});
}
void luSolve7(const double* f, const int* p, double* b)
{
    solveBody(f, p, b, Fixed<7>{});
}
void luSolve8(const double* f, const int* p, double* b)
{
    solveBody(f, p, b, Fixed<8>{});
}
void luSolve9(const double* f, const int* p, double* b)
{
    solveBody(f, p, b, Fixed<9>{});
}
void luSolve10(const double* f, const int* p, double* b)
{
    solveBody(f, p, b, Fixed<10>{});
}
void luSolve11(const double* f, const int* p, double* b)
{
    solveBody(f, p, b, Fixed<11>{});
}
void luSolve13(const double* f, const int* p, double* b)
{
    solveBody(f, p, b, Fixed<13>{});
}
void luSolve16(const double* f, const int* p, double* b)
{
    solveBody(f, p, b, Fixed<16>{});
}

bool luFactor(double* matrix, int n, int* pivots)
{
    switch (n)
    {
        case 0: return true;
        case 1: return factorBody(matrix, pivots, Fixed<1>{});
        case 2: return luFactor2(matrix, pivots);
        case 3: return luFactor3(matrix, pivots);
        case 4: return luFactor4(matrix, pivots);
        case 5: return luFactor5(matrix, pivots);
        case 6: return luFactor6(matrix, pivots);
        case 7: return luFactor7(matrix, pivots);
        case 8: return luFactor8(matrix, pivots);
        case 9: return luFactor9(matrix, pivots);
        case 10: return luFactor10(matrix, pivots);
        case 11: return luFactor11(matrix, pivots);
        case 12: return factorBody(matrix, pivots, Fixed<12>{});
        case 13: return luFactor13(matrix, pivots);
        case 14: return luFactor14(matrix, pivots);
        case 15: return luFactor15(matrix, pivots);
        case 16: return luFactor16(matrix, pivots);
        default: return n < 0 ? true : luFactorGeneral(matrix, n, pivots);
    }
}

void luSolve(const double* factors, int n, const int* pivots, double* b)
{
    switch (n)
    {
        case 0: return;
        case 1: solveBody(factors, pivots, b, Fixed<1>{}); return;
        case 2: luSolve2(factors, pivots, b); return;
        case 3: luSolve3(factors, pivots, b); return;
        case 4: luSolve4(factors, pivots, b); return;
        case 5: luSolve5(factors, pivots, b); return;
        case 6: luSolve6(factors, pivots, b); return;
        case 7: luSolve7(factors, pivots, b); return;
        case 8: luSolve8(factors, pivots, b); return;
        case 9: luSolve9(factors, pivots, b); return;
        case 10: luSolve10(factors, pivots, b); return;
        case 11: luSolve11(factors, pivots, b); return;
        case 12: solveBody(factors, pivots, b, Fixed<12>{}); return;
        case 13: luSolve13(factors, pivots, b); return;
        case 14: solveBody(factors, pivots, b, Fixed<14>{}); return;
        case 15: solveBody(factors, pivots, b, Fixed<15>{}); return;
        case 16: luSolve16(factors, pivots, b); return;
        default:
            if (n > 0)
                luSolveGeneral(factors, n, pivots, b);
            return;
    }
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
    switch (n)
    {
        case 1: return factorBody<true>(matrix, pivots, Fixed<1>{}, order);
        case 2: return factorBody<true>(matrix, pivots, Fixed<2>{}, order);
        case 3: return factorBody<true>(matrix, pivots, Fixed<3>{}, order);
        case 4: return factorBody<true>(matrix, pivots, Fixed<4>{}, order);
        case 5: return factorBody<true>(matrix, pivots, Fixed<5>{}, order);
        case 6: return factorBody<true>(matrix, pivots, Fixed<6>{}, order);
        case 7: return factorBody<true>(matrix, pivots, Fixed<7>{}, order);
        case 8: return factorBody<true>(matrix, pivots, Fixed<8>{}, order);
        case 9: return factorBody<true>(matrix, pivots, Fixed<9>{}, order);
        case 10: return factorBody<true>(matrix, pivots, Fixed<10>{}, order);
        case 11: return factorBody<true>(matrix, pivots, Fixed<11>{}, order);
        case 12: return factorBody<true>(matrix, pivots, Fixed<12>{}, order);
        case 13: return factorBody<true>(matrix, pivots, Fixed<13>{}, order);
        case 14: return factorBody<true>(matrix, pivots, Fixed<14>{}, order);
        case 15: return factorBody<true>(matrix, pivots, Fixed<15>{}, order);
        case 16: return factorBody<true>(matrix, pivots, Fixed<16>{}, order);
        default: return n == 0; // an empty matrix is factored; a larger one is not handled here
    }
}

void luSolveGathered(const double* factors, int n, const int* order, const double* b, double* x)
{
    switch (n)
    {
        case 1: gatheredBody<1>(factors, order, b, x); return;
        case 2: gatheredBody<2>(factors, order, b, x); return;
        case 3: gatheredBody<3>(factors, order, b, x); return;
        case 4: gatheredBody<4>(factors, order, b, x); return;
        case 5: gatheredBody<5>(factors, order, b, x); return;
        case 6: gatheredBody<6>(factors, order, b, x); return;
        case 7: gatheredBody<7>(factors, order, b, x); return;
        case 8: gatheredBody<8>(factors, order, b, x); return;
        case 9: gatheredBody<9>(factors, order, b, x); return;
        case 10: gatheredBody<10>(factors, order, b, x); return;
        case 11: gatheredBody<11>(factors, order, b, x); return;
        case 12: gatheredBody<12>(factors, order, b, x); return;
        case 13: gatheredBody<13>(factors, order, b, x); return;
        case 14: gatheredBody<14>(factors, order, b, x); return;
        case 15: gatheredBody<15>(factors, order, b, x); return;
        case 16: gatheredBody<16>(factors, order, b, x); return;
        default: return;
    }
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

std::vector<double> luSolveMatrix(const double* factors, int n, const int* pivots, const double* b, int m)
{
    const std::size_t count = n > 0 && m > 0 ? static_cast<std::size_t>(n) * static_cast<std::size_t>(m) : 0;
    std::vector<double> x(b, b + count);
    luSolveMatrixInPlace(factors, n, pivots, x.data(), m);
    return x;
}

} // namespace vo808::circuit
