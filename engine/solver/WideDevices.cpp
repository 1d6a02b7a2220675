// The junctions of a circuit's transistors and diodes in vector lanes. Every
// transistor has three or four junctions and a circuit a handful of devices, too
// few for lanes of whole devices; the exponentials of all junctions, the bulk of the
// work, fill the lanes well. Each lane performs the operations of limitedExp and
// inlineExp (DeviceEquations.h, ElementaryFunctions.h) in their order, with selects
// where those branch; the devices then combine their junctions one by one.

#include "engine/solver/WideDevices.h"

#include "engine/solver/DeviceEquations.h"

#include <cstring>

// The 256-bit lanes pass only between functions compiled for AVX2; the warning
// about their calling convention elsewhere does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace vo808::circuit {

namespace {

constexpr int lanes = JunctionColumns::lanes;

typedef double Pair __attribute__((vector_size(16)));
typedef long long PairBits __attribute__((vector_size(16)));
typedef double Quad __attribute__((vector_size(32)));
typedef long long QuadBits __attribute__((vector_size(32)));

// The lanes table[index[0]], table[index[1]] ...; four lanes from two halves, so
// that they pass in registers and not through memory.
template <typename Lanes, typename Index>
[[gnu::always_inline]] inline Lanes gatherLanes(const double* table, const Index& index)
{
    if constexpr (sizeof(Lanes) == sizeof(Pair))
        return Pair{table[index[0]], table[index[1]]};
    else
        return __builtin_shufflevector(Pair{table[index[0]], table[index[1]]}, Pair{table[index[2]], table[index[3]]},
                                       0, 1, 2, 3);
}

// The junctions of lanes (two or four) of a group: current and conductance.
template <typename Lanes, typename Bits>
[[gnu::always_inline]] inline void junctionLanes(const std::int32_t* ports, const double* rows, const double* v,
                                                 double* currents, double* conductances)
{
    using namespace elementary;
    const Lanes voltage = gatherLanes<Lanes>(v, ports);
    Lanes polarity;
    Lanes invNVt;
    Lanes is;
    std::memcpy(&polarity, rows, sizeof(Lanes));
    std::memcpy(&invNVt, rows + lanes, sizeof(Lanes));
    std::memcpy(&is, rows + 2 * lanes, sizeof(Lanes));
    const Lanes x = (polarity * voltage) * invNVt;
    const Lanes zero{};
    const Bits above = x > 80;
    const Bits below = x < -40;

    // inlineExp, of x where limitedExp takes it and of a bound elsewhere (whose
    // exponential is not used), so that no lane forms a subnormal or overflowing
    // number, which would cost the processor a slow assist.
    const Lanes xe = above ? zero + 80 : (below ? zero - 40 : x);
    const Lanes shifted = xe * sixtyFourOverLn2 + roundingShift;
    const Lanes kd = shifted - roundingShift;
    const Lanes shift = zero + roundingShift;
    // The casts between Lanes and Bits reinterpret the lanes' bits, as GCC's vector
    // casts do; they convert no values.
    const Bits n = reinterpret_cast<Bits>(shifted) - reinterpret_cast<Bits>(shift);
    const Lanes r = (xe - kd * ln2Over64High) - kd * ln2Over64Low;
    const Lanes p = r + r * r * (0.5 + r * (1.0 / 6 + r * (1.0 / 24 + r * (1.0 / 120 + r * (1.0 / 720)))));
    const Bits j = n & 63;
    const Lanes entry = gatherLanes<Lanes>(twoToTheJOver64, j);
    // Adding k to the entry's exponent field multiplies it by 2^k exactly; (n & ~63)
    // << 46 is (n >> 6) << 52 without an arithmetic shift of 64-bit lanes.
    const Lanes scale = reinterpret_cast<Lanes>(reinterpret_cast<Bits>(entry) + ((n & ~63LL) << 46));
    const Lanes e = scale + scale * p;

    // limitedExp: the tangent above 80, 0 below -40.
    const Lanes tangent = expLimitSlope * (x - 79);
    const Lanes slopeAbove = zero + expLimitSlope;
    const Lanes value = above ? tangent : (below ? zero : e);
    const Lanes slope = above ? slopeAbove : (below ? zero : e);

    const Lanes current = is * (value - 1);
    const Lanes conductance = is * slope * invNVt;
    std::memcpy(currents, &current, sizeof(Lanes));
    std::memcpy(conductances, &conductance, sizeof(Lanes));
}

// Every group of the columns, in lanes of Lanes (two or four).
template <typename Lanes, typename Bits>
[[gnu::always_inline]] inline void junctionGroups(const JunctionColumns& columns, JunctionValues& values,
                                                  const double* v)
{
    constexpr int width = sizeof(Lanes) / sizeof(double);
    const std::int32_t* ports = columns.ports.data();
    const double* rows = columns.rows.data();
    double* currents = values.currents.data();
    double* conductances = values.conductances.data();
    for (int g = 0; g < columns.groups; ++g)
    {
        const double* groupRows = rows + g * JunctionColumns::rowCount * lanes;
#pragma GCC unroll 2
        for (int lane = 0; lane < lanes; lane += width)
        {
            const int k = g * lanes + lane;
            junctionLanes<Lanes, Bits>(ports + k, groupRows + lane, v, currents + k, conductances + k);
        }
    }
}

// The junctions in lanes of Lanes, then each transistor and diode from its
// junctions, in one function: a circuit has a device or two, and the calls between
// the steps would cost as much as the combination.
template <typename Lanes, typename Bits>
[[gnu::always_inline]] inline void junctionDevices(const std::vector<BjtDevice>& bjts,
                                                   const std::vector<DiodeDevice>& diodes,
                                                   const JunctionColumns& columns, JunctionValues& values,
                                                   int rowStride, const double* v, double* i, double* jacobian)
{
    junctionGroups<Lanes, Bits>(columns, values, v);
    const double* c = values.currents.data();
    const double* g = values.conductances.data();
    for (const BjtDevice& bjt : bjts)
    {
        const int p = bjt.firstPort;
        evalBjtFromJunctions(bjt, c, g, v + p, i + p, jacobian + static_cast<long>(p) * rowStride + p, rowStride);
    }
    for (const DiodeDevice& diode : diodes)
    {
        const int p = diode.port;
        evalDiodeFromJunction(diode, c, g, v + p, i + p, jacobian + static_cast<long>(p) * rowStride + p);
    }
}

} // namespace

void evalJunctionDevicesNarrow(const std::vector<BjtDevice>& bjts, const std::vector<DiodeDevice>& diodes,
                               const JunctionColumns& columns, JunctionValues& values, int rowStride, const double* v,
                               double* i, double* jacobian) noexcept
{
    junctionDevices<Pair, PairBits>(bjts, diodes, columns, values, rowStride, v, i, jacobian);
}

#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target("avx2")]] void evalJunctionDevicesWide(const std::vector<BjtDevice>& bjts,
                                                     const std::vector<DiodeDevice>& diodes,
                                                     const JunctionColumns& columns, JunctionValues& values,
                                                     int rowStride, const double* v, double* i,
                                                     double* jacobian) noexcept
{
    junctionDevices<Quad, QuadBits>(bjts, diodes, columns, values, rowStride, v, i, jacobian);
}
#else
void evalJunctionDevicesWide(const std::vector<BjtDevice>& bjts, const std::vector<DiodeDevice>& diodes,
                             const JunctionColumns& columns, JunctionValues& values, int rowStride, const double* v,
                             double* i, double* jacobian) noexcept
{
    evalJunctionDevicesNarrow(bjts, diodes, columns, values, rowStride, v, i, jacobian);
}
#endif

} // namespace vo808::circuit
