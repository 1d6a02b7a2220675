// The time step's products over run-time row counts in four-row lanes (AVX2),
// chosen while the module loads on processors that have them; the two-row code of
// ColumnProducts.h runs everywhere else. Both accumulate each row from its offset
// through the columns of the segments in order, so they give the same bits.

#include "engine/solver/ColumnProducts.h"

// The 256-bit lanes pass only between functions compiled for AVX2; the warning
// about their calling convention elsewhere does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace vo808::circuit::columns {

namespace {

bool processorHasWideLanes() noexcept
{
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

#if defined(__x86_64__) && defined(__GNUC__)
typedef double Quad __attribute__((vector_size(32)));

// One block of Quads four-row lanes from row r on, and with Tail one two-row lane
// after them, all columns accumulated in one pass with the block's accumulators in
// registers.
template <int Quads, bool Tail, int Segments>
[[gnu::always_inline, gnu::target("avx2")]] inline void quadBlock(double* out, const double* offset,
                                                                  const double* matrix, int stride, int r,
                                                                  const Segment (&segments)[Segments])
{
    Quad acc[Quads > 0 ? Quads : 1];
    Pair tail = {0.0, 0.0};
#pragma GCC unroll 4
    for (int q = 0; q < Quads; ++q)
        std::memcpy(&acc[q], offset + r + 4 * q, sizeof(Quad));
    if constexpr (Tail)
        tail = load(offset + r + 4 * Quads);
    for (const Segment& s : segments)
    {
        const double* column = matrix + static_cast<long>(s.firstColumn) * stride + r;
        for (int j = 0; j < s.count; ++j, column += stride)
        {
            const double xj = s.values[j];
            const Quad x = {xj, xj, xj, xj};
#pragma GCC unroll 4
            for (int q = 0; q < Quads; ++q)
            {
                Quad c;
                std::memcpy(&c, column + 4 * q, sizeof c);
                acc[q] += x * c;
            }
            if constexpr (Tail)
                tail += broadcast(xj) * load(column + 4 * Quads);
        }
    }
#pragma GCC unroll 4
    for (int q = 0; q < Quads; ++q)
        std::memcpy(out + r + 4 * q, &acc[q], sizeof(Quad));
    if constexpr (Tail)
        store(out + r + 4 * Quads, tail);
}
#endif

} // namespace

const bool wideProducts = processorHasWideLanes();

#if defined(__x86_64__) && defined(__GNUC__)
namespace {

template <int Segments>
[[gnu::always_inline, gnu::target("avx2")]] inline void wideProduct(double* out, const double* offset,
                                                                    const double* matrix, int stride, int rows,
                                                                    const Segment (&segments)[Segments])
{
    int r = 0;
    for (; r + 16 <= rows; r += 16)
        quadBlock<4, false>(out, offset, matrix, stride, r, segments);
    // The rest, up to seven row pairs, in one pass over the columns.
    switch ((rows - r) / 2)
    {
        case 1: quadBlock<0, true>(out, offset, matrix, stride, r, segments); break;
        case 2: quadBlock<1, false>(out, offset, matrix, stride, r, segments); break;
        case 3: quadBlock<1, true>(out, offset, matrix, stride, r, segments); break;
        case 4: quadBlock<2, false>(out, offset, matrix, stride, r, segments); break;
        case 5: quadBlock<2, true>(out, offset, matrix, stride, r, segments); break;
        case 6: quadBlock<3, false>(out, offset, matrix, stride, r, segments); break;
        case 7: quadBlock<3, true>(out, offset, matrix, stride, r, segments); break;
        default: break;
    }
}

} // namespace

[[gnu::target("avx2")]] void blockedProductWide(double* out, const double* offset, const double* matrix, int stride,
                                                int rows, const Segment (&segments)[1]) noexcept
{
    wideProduct(out, offset, matrix, stride, rows, segments);
}

[[gnu::target("avx2")]] void blockedProductWide(double* out, const double* offset, const double* matrix, int stride,
                                                int rows, const Segment (&segments)[2]) noexcept
{
    wideProduct(out, offset, matrix, stride, rows, segments);
}

[[gnu::target("avx2")]] void blockedProductWide(double* out, const double* offset, const double* matrix, int stride,
                                                int rows, const Segment (&segments)[3]) noexcept
{
    wideProduct(out, offset, matrix, stride, rows, segments);
}
#else
// Never called where wideProducts is false.
void blockedProductWide(double*, const double*, const double*, int, int, const Segment (&)[1]) noexcept {}
void blockedProductWide(double*, const double*, const double*, int, int, const Segment (&)[2]) noexcept {}
void blockedProductWide(double*, const double*, const double*, int, int, const Segment (&)[3]) noexcept {}
#endif

} // namespace vo808::circuit::columns
