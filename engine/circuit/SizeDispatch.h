#pragma once

// The one switch from a size known at run time to code unrolled for it.
//
// The dense kernels (the LU factorisation, the Newton iteration on the ports, the
// time step) are templates on a size N: with N > 0 the compiler unrolls them for a
// matrix of exactly N rows, with N = 0 they read the size at run time. withSize
// calls f(Fixed<N>{}) with N = n when n is one of the sizes a set unrolls, and with
// Fixed<0> otherwise, so that every caller picks its member by the same switch.
//
//   return withSize<PortSizes>(topology.portCount, [&](auto size) {
//       return newtonKernel<decltype(size)::value>(*this, record, p, v, i, maxIterations);
//   });

#include <type_traits>

namespace vo808::circuit {

template <int N>
using Fixed = std::integral_constant<int, N>;

// The port counts the solver's kernels are unrolled for: those of the unit's
// circuits. Every other count runs the general member.
struct PortSizes
{
    static constexpr bool unrolled(int n) { return (n >= 1 && n <= 11) || n == 13 || n == 16; }
};

// Every size from 1 to 16, as the dense LU factorisation unrolls them.
struct SizesTo16
{
    static constexpr bool unrolled(int n) { return n >= 1 && n <= 16; }
};

namespace sizeDispatchDetail {

template <typename Sizes, int N, typename F>
inline __attribute__((always_inline)) decltype(auto) callSized(F& f)
{
    if constexpr (Sizes::unrolled(N))
        return f(Fixed<N>{});
    else
        return f(Fixed<0>{});
}

} // namespace sizeDispatchDetail

template <typename Sizes, typename F>
inline __attribute__((always_inline)) decltype(auto) withSize(int n, F&& f)
{
    using sizeDispatchDetail::callSized;
    static_assert(!Sizes::unrolled(0) && !Sizes::unrolled(17), "sizes are unrolled from 1 to 16");
    switch (n)
    {
        case 1: return callSized<Sizes, 1>(f);
        case 2: return callSized<Sizes, 2>(f);
        case 3: return callSized<Sizes, 3>(f);
        case 4: return callSized<Sizes, 4>(f);
        case 5: return callSized<Sizes, 5>(f);
        case 6: return callSized<Sizes, 6>(f);
        case 7: return callSized<Sizes, 7>(f);
        case 8: return callSized<Sizes, 8>(f);
        case 9: return callSized<Sizes, 9>(f);
        case 10: return callSized<Sizes, 10>(f);
        case 11: return callSized<Sizes, 11>(f);
        case 12: return callSized<Sizes, 12>(f);
        case 13: return callSized<Sizes, 13>(f);
        case 14: return callSized<Sizes, 14>(f);
        case 15: return callSized<Sizes, 15>(f);
        case 16: return callSized<Sizes, 16>(f);
        default: return f(Fixed<0>{});
    }
}

} // namespace vo808::circuit
