#pragma once

// exp and tanh for the device equations, inline and without libm's calls.
//
// The device equations take an exponential for every junction of every Newton
// iteration; through the library each one is a call through the PLT into a routine
// that also checks for overflow and sets errno, about as much work again as the
// exponential itself. These versions are written with plain additions and
// multiplications only (contraction is off in every build), so that they give the
// same bits on every x86-64 processor. exp is within 2 units in the last place of
// the library's, tanh within 4 (the tests hold them to that).
//
// exp: x = (k * 64 + j) * ln2 / 64 + r with |r| <= ln2 / 128, so
// e^x = 2^k * 2^(j/64) * e^r, with 2^(j/64) from a table of correctly rounded values
// and e^r - 1 from its Taylor polynomial, whose first term left out is below 2^-60.

#include <cmath>
#include <cstdint>
#include <cstring>

namespace vo808::circuit {

namespace elementary {

// 2^(j/64), j = 0 ... 63, each the double nearest to the exact value.
inline constexpr double twoToTheJOver64[64] = {
    0x1.0000000000000p+0, 0x1.02c9a3e778061p+0, 0x1.059b0d3158574p+0, 0x1.0874518759bc8p+0, 0x1.0b5586cf9890fp+0,
    0x1.0e3ec32d3d1a2p+0, 0x1.11301d0125b51p+0, 0x1.1429aaea92de0p+0, 0x1.172b83c7d517bp+0, 0x1.1a35beb6fcb75p+0,
    0x1.1d4873168b9aap+0, 0x1.2063b88628cd6p+0, 0x1.2387a6e756238p+0, 0x1.26b4565e27cddp+0, 0x1.29e9df51fdee1p+0,
    0x1.2d285a6e4030bp+0, 0x1.306fe0a31b715p+0, 0x1.33c08b26416ffp+0, 0x1.371a7373aa9cbp+0, 0x1.3a7db34e59ff7p+0,
    0x1.3dea64c123422p+0, 0x1.4160a21f72e2ap+0, 0x1.44e086061892dp+0, 0x1.486a2b5c13cd0p+0, 0x1.4bfdad5362a27p+0,
    0x1.4f9b2769d2ca7p+0, 0x1.5342b569d4f82p+0, 0x1.56f4736b527dap+0, 0x1.5ab07dd485429p+0, 0x1.5e76f15ad2148p+0,
    0x1.6247eb03a5585p+0, 0x1.6623882552225p+0, 0x1.6a09e667f3bcdp+0, 0x1.6dfb23c651a2fp+0, 0x1.71f75e8ec5f74p+0,
    0x1.75feb564267c9p+0, 0x1.7a11473eb0187p+0, 0x1.7e2f336cf4e62p+0, 0x1.82589994cce13p+0, 0x1.868d99b4492edp+0,
    0x1.8ace5422aa0dbp+0, 0x1.8f1ae99157736p+0, 0x1.93737b0cdc5e5p+0, 0x1.97d829fde4e50p+0, 0x1.9c49182a3f090p+0,
    0x1.a0c667b5de565p+0, 0x1.a5503b23e255dp+0, 0x1.a9e6b5579fdbfp+0, 0x1.ae89f995ad3adp+0, 0x1.b33a2b84f15fbp+0,
    0x1.b7f76f2fb5e47p+0, 0x1.bcc1e904bc1d2p+0, 0x1.c199bdd85529cp+0, 0x1.c67f12e57d14bp+0, 0x1.cb720dcef9069p+0,
    0x1.d072d4a07897cp+0, 0x1.d5818dcfba487p+0, 0x1.da9e603db3285p+0, 0x1.dfc97337b9b5fp+0, 0x1.e502ee78b3ff6p+0,
    0x1.ea4afa2a490dap+0, 0x1.efa1bee615a27p+0, 0x1.f50765b6e4540p+0, 0x1.fa7c1819e90d8p+0,
};

inline constexpr double sixtyFourOverLn2 = 0x1.71547652b82fep+6;
// ln2 / 64 in two parts; the high part has 38 significant bits, so that k times it
// is exact for every |k| below 2^15.
inline constexpr double ln2Over64High = 0x1.62e42fefa0000p-7;
inline constexpr double ln2Over64Low = 0x1.cf79abc9e3b3ap-46;
// Adding it rounds to an integer held in the low bits of the mantissa.
inline constexpr double roundingShift = 0x1.8p52;

inline std::uint64_t bitsOf(double x)
{
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

inline double fromBits(std::uint64_t bits)
{
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// The reduction shared by exp and expm1: scale = 2^k * 2^(j/64) and p = e^r - 1.
struct Reduced
{
    double scale;
    double p;
};

inline Reduced reduce(double x)
{
    const double shifted = x * sixtyFourOverLn2 + roundingShift;
    const double kd = shifted - roundingShift;
    const auto n = static_cast<std::int64_t>(bitsOf(shifted) - bitsOf(roundingShift));
    const double r = (x - kd * ln2Over64High) - kd * ln2Over64Low;
    const double p = r + r * r * (0.5 + r * (1.0 / 6 + r * (1.0 / 24 + r * (1.0 / 120 + r * (1.0 / 720)))));
    // Adding k to the table entry's exponent field multiplies it by 2^k exactly.
    const std::uint64_t exponent = static_cast<std::uint64_t>(n >> 6) << 52;
    const double scale = fromBits(bitsOf(twoToTheJOver64[n & 63]) + exponent);
    return {scale, p};
}

} // namespace elementary

// e^x for |x| <= 700 (the callers bound their arguments well inside); a NaN stays one.
inline double inlineExp(double x)
{
    const elementary::Reduced e = elementary::reduce(x);
    return e.scale + e.scale * e.p;
}

// tanh(x) for every x; a NaN stays one.
inline double inlineTanh(double x)
{
    const double a = std::fabs(x);
    double t;
    if (a > 20)
        t = 1; // tanh(20) rounds to 1
    else if (a < 0.125)
    {
        // The odd Taylor series; the first term left out is below 2^-60 of tanh(a).
        const double s = a * a;
        double q = -929569.0 / 638512875;
        q = 21844.0 / 6081075 + s * q;
        q = -1382.0 / 155925 + s * q;
        q = 62.0 / 2835 + s * q;
        q = -17.0 / 315 + s * q;
        q = 2.0 / 15 + s * q;
        q = -1.0 / 3 + s * q;
        t = a + a * s * q;
    }
    else
    {
        // (e^2a - 1) / (e^2a + 1); the scale 2^k * 2^(j/64) minus 1 is exact up to
        // 2^52, so e^2a - 1 loses nothing to cancellation.
        const elementary::Reduced e = elementary::reduce(2 * a);
        const double m = (e.scale - 1) + e.scale * e.p;
        t = m / (m + 2);
    }
    return std::copysign(t, x);
}

} // namespace vo808::circuit
