#pragma once

// The matrix-vector products of the time step, over matrices stored by columns
// with an even stride (ColumnMatrix), two rows at a time.
//
// Every product is out = offset + sum over operand segments of x_j * column_j,
// accumulated per row in a fixed order: the offset first, then the columns of the
// first segment in index order, then the second, then the third. Two-lane
// arithmetic does not change a single bit of that (no contraction, no reordering),
// it only halves the instruction count; the pad row of an odd-length column is
// computed along and is 0 as long as the pads of the operands are.

#include <cstring>
#include <initializer_list>

namespace vo808::circuit {

namespace columns {

typedef double Pair __attribute__((vector_size(16)));

inline Pair load(const double* from)
{
    Pair p;
    std::memcpy(&p, from, sizeof p);
    return p;
}

inline void store(double* to, Pair p)
{
    std::memcpy(to, &p, sizeof p);
}

inline Pair broadcast(double x)
{
    return Pair{x, x};
}

// Copies a few values (a step's outputs, port voltages, inputs) in line, one at a
// time: a call of the library's block move costs more than the copy at these
// lengths, and its wide loads would straddle the pairs a product has just stored
// (a load the store cannot be forwarded to waits for the store to retire).
inline void copyValues(double* to, const double* from, int count)
{
    for (int k = 0; k < count; ++k)
        to[k] = from[k];
}

// One segment of the operand: count values multiplying the columns starting at
// firstColumn.
struct Segment
{
    const double* values;
    int count;
    int firstColumn;
};

// Rows known at compile time (an even count): every accumulator stays in a register.
template <int Rows>
inline void fixedProduct(double* out, const double* offset, const double* matrix, int stride, Segment a, Segment b)
{
    static_assert(Rows % 2 == 0 && Rows > 0);
    constexpr int pairs = Rows / 2;
    Pair acc[pairs];
#pragma GCC unroll 16
    for (int q = 0; q < pairs; ++q)
        acc[q] = load(offset + 2 * q);
    for (const Segment& s : {a, b})
    {
        const double* column = matrix + static_cast<long>(s.firstColumn) * stride;
        for (int j = 0; j < s.count; ++j, column += stride)
        {
            const Pair x = broadcast(s.values[j]);
#pragma GCC unroll 16
            for (int q = 0; q < pairs; ++q)
                acc[q] += x * load(column + 2 * q);
        }
    }
#pragma GCC unroll 16
    for (int q = 0; q < pairs; ++q)
        store(out + 2 * q, acc[q]);
}

// out = (p - v) + sum over j < count of x_j * column_j for count = Rows or Rows - 1
// rows, the pad row starting from 0. The difference is formed in registers: stored
// one value at a time and read back as pairs it would stall every load on a
// store that cannot be forwarded. Same operations and order as fixedProduct with
// the difference as its offset.
template <int Rows>
inline void differenceProduct(double* out, const double* p, const double* v, int count, const double* matrix,
                              int stride, const double* x)
{
    static_assert(Rows % 2 == 0 && Rows > 0);
    constexpr int pairs = Rows / 2;
    Pair acc[pairs];
#pragma GCC unroll 16
    for (int q = 0; q < pairs; ++q)
    {
        if (2 * q + 1 < count)
            acc[q] = load(p + 2 * q) - load(v + 2 * q);
        else
            acc[q] = Pair{p[2 * q] - v[2 * q], 0.0};
    }
    const double* column = matrix;
#pragma GCC unroll 16
    for (int j = 0; j < count; ++j, column += stride)
    {
        const Pair xj = broadcast(x[j]);
#pragma GCC unroll 16
        for (int q = 0; q < pairs; ++q)
            acc[q] += xj * load(column + 2 * q);
    }
#pragma GCC unroll 16
    for (int q = 0; q < pairs; ++q)
        store(out + 2 * q, acc[q]);
}

// One block of Pairs row pairs from row r on, all columns accumulated with the
// block's accumulators held in registers: the columns are the outer loop, so the
// pairs' additions are independent of each other.
template <int Pairs, int Segments>
inline void pairBlock(double* out, const double* offset, const double* matrix, int stride, int r,
                      const Segment (&segments)[Segments])
{
    Pair acc[Pairs];
#pragma GCC unroll 8
    for (int q = 0; q < Pairs; ++q)
        acc[q] = load(offset + r + 2 * q);
    for (const Segment& s : segments)
    {
        const double* column = matrix + static_cast<long>(s.firstColumn) * stride + r;
        for (int j = 0; j < s.count; ++j, column += stride)
        {
            const Pair x = broadcast(s.values[j]);
#pragma GCC unroll 8
            for (int q = 0; q < Pairs; ++q)
                acc[q] += x * load(column + 2 * q);
        }
    }
#pragma GCC unroll 8
    for (int q = 0; q < Pairs; ++q)
        store(out + r + 2 * q, acc[q]);
}

// The same product in four-row lanes (AVX2), for processors that have them;
// defined in WideProducts.cpp for one, two and three segments. Each row takes the
// same operations in the same order as in blockedProduct, so the results are the
// same bits.
void blockedProductWide(double* out, const double* offset, const double* matrix, int stride, int rows,
                        const Segment (&segments)[1]) noexcept;
void blockedProductWide(double* out, const double* offset, const double* matrix, int stride, int rows,
                        const Segment (&segments)[2]) noexcept;
void blockedProductWide(double* out, const double* offset, const double* matrix, int stride, int rows,
                        const Segment (&segments)[3]) noexcept;

// Whether this processor runs blockedProductWide (set while the module loads;
// false before).
extern const bool wideProducts;

// Rows given at run time (an even count): blocks of 16 rows with all columns
// accumulated per block, then the remaining one to seven row pairs as one block.
// blockedProduct runs it in four-row lanes where the processor has them.
template <int Segments>
inline void blockedProductPairs(double* out, const double* offset, const double* matrix, int stride, int rows,
                                const Segment (&segments)[Segments])
{
    int r = 0;
    for (; r + 16 <= rows; r += 16)
        pairBlock<8>(out, offset, matrix, stride, r, segments);
    switch ((rows - r) / 2)
    {
        case 1: pairBlock<1>(out, offset, matrix, stride, r, segments); break;
        case 2: pairBlock<2>(out, offset, matrix, stride, r, segments); break;
        case 3: pairBlock<3>(out, offset, matrix, stride, r, segments); break;
        case 4: pairBlock<4>(out, offset, matrix, stride, r, segments); break;
        case 5: pairBlock<5>(out, offset, matrix, stride, r, segments); break;
        case 6: pairBlock<6>(out, offset, matrix, stride, r, segments); break;
        case 7: pairBlock<7>(out, offset, matrix, stride, r, segments); break;
        default: break;
    }
}

template <int Segments>
inline void blockedProduct(double* out, const double* offset, const double* matrix, int stride, int rows,
                           const Segment (&segments)[Segments])
{
    if (wideProducts)
        blockedProductWide(out, offset, matrix, stride, rows, segments);
    else
        blockedProductPairs(out, offset, matrix, stride, rows, segments);
}

} // namespace columns

} // namespace vo808::circuit
