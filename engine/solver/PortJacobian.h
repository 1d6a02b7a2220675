#pragma once

// The Newton matrix of a circuit's ports, A = I - Z G (Z the record's port impedance
// portFromPort, G the device Jacobian), and its solve.
//
// factorJacobian drops every port whose column of Z G is negligible, keeps the
// others (the active ports) and factors their matrix; the factors, the active set
// and the coupling rows (row j = column j of -Z G) stay in the Discretisation record,
// so that Newton can reuse them in later iterations and later steps (a chord
// iteration). solveJacobian turns a residual F into the step d with A d = F: the
// active ports are solved on their own, and a dropped port gets its residual less
// the coupling of the active ports' steps into it (its column of A taken as a unit
// column).
//
// One member per port count N = 1..11, 13, 16 runs its port loops at a fixed length
// and forms the matrix in natural port order when no port is dropped; N = 0 is the
// generic member for every other count (its factorisation always works in active
// order, and its solve always gathers and scatters).
//
// The sized members factor with luFactorTracked: activePivots then holds, per factor
// row, the port whose residual that row takes (the row interchanges composed with
// the active order), and the solve gathers the residuals in that order instead of
// applying interchanges one by one. The generic member keeps the interchange list.
//
// Record members used: portFromPortTransposed (row l = column l of Z), couplingScale
// (per column of Z its largest magnitude), jacobianWork (coupling rows), activePorts,
// activeSlot, activeCount, activeJacobian (the factors), activePivots and
// activeFactorised.

#include "engine/circuit/CircuitParts.h"
#include "engine/circuit/DenseLu.h"
#include "engine/solver/ColumnProducts.h"

#include <cmath>

// Forces a lambda inline (GCC's attribute, named so that clang-format reads the
// lambda as C++).
#define KESTRUM_ALWAYS_INLINE __attribute__((always_inline))

namespace vo808::circuit {

namespace portJacobian {

// A port whose column estimate or coupling row is at most this is dropped.
inline constexpr double negligible = 1e-4;

// With ports dropped, the solve completes each dropped port from the coupling rows
// of the active ports. Here, once per factorisation, the dropped ports go into
// activePorts after the active ones (a -1 ends the list) and their coefficients,
// C[activePorts[m]][r] for m < k, into the factors' array after the k x k factors
// (k * k + (n - k) * k entries fit in its n * n): the solve then reads them in
// order instead of gathering them anew at every iteration.
inline void packDroppedPorts(int n, int k, const double* coupling, int* activePorts, const int* activeSlot,
                             double* factors)
{
    int t = k;
    double* packed = factors + static_cast<long>(k) * k;
    for (int r = 0; r < n; ++r)
    {
        if (activeSlot[r] >= 0)
            continue;
        activePorts[t++] = r;
        for (int m = 0; m < k; ++m)
            packed[m] = coupling[static_cast<long>(activePorts[m]) * n + r];
        packed += k;
    }
    for (; t < n; ++t)
        activePorts[t] = -1;
}

// The common end of both factorisations, once the k active ports are listed: their
// slots, then their matrix S formed and factored. N > 0 with no port dropped takes
// the matrix in natural port order to the sized LU code; otherwise S is formed in
// active order and the dropped ports are packed for the solve.
template <int N>
inline bool factorActive(Discretisation& record, int n, int k)
{
    const double* coupling = record.jacobianWork.data();
    int* activePorts = record.activePorts.data();
    int* activeSlot = record.activeSlot.data();
    double* s = record.activeJacobian.data();
    int* pivots = record.activePivots.data();
    record.activeCount = k;
    for (int m = 0; m < k; ++m)
        activeSlot[activePorts[m]] = m;

    bool factored;
    if constexpr (N > 0)
    {
        if (k == N)
        {
#pragma GCC unroll 16
            for (int r = 0; r < N; ++r)
#pragma GCC unroll 16
                for (int c = 0; c < N; ++c)
                    s[r * N + c] = (r == c ? 1.0 : 0.0) + coupling[c * N + r];
#pragma GCC unroll 16
            for (int m = 0; m < N; ++m)
                pivots[m] = m;
            factored = luFactorTracked(s, N, pivots);
            if (factored)
                record.activeFactorised = true;
            return factored;
        }
    }
    for (int m = 0; m < k; ++m)
    {
        const int pm = activePorts[m];
        for (int q = 0; q < k; ++q)
        {
            const int pq = activePorts[q];
            s[m * k + q] = (pm == pq ? 1.0 : 0.0) + coupling[static_cast<long>(pq) * n + pm];
        }
    }
    if constexpr (N > 0)
    {
        // The gather order composed with the active ports: the solve reads each
        // factor row's residual straight from its port.
        for (int m = 0; m < k; ++m)
            pivots[m] = activePorts[m];
        factored = luFactorTracked(s, k, pivots);
    }
    else
    {
        factored = luFactor(s, k, pivots);
    }
    packDroppedPorts(n, k, coupling, activePorts, activeSlot, s);
    if (factored)
        record.activeFactorised = true;
    return factored;
}

// The factorisation for N ports, N known here. The same decisions and the same
// arithmetic as the general loop of factorJacobian (which serves N = 0), written for
// two lanes: a coupling row is formed two entries at a time (the same operation on
// each entry), and the running maxima are selections rather than branches.
// What both factorisations read and write: the device Jacobian G, the column
// scales w of Z, Z by columns, the coupling rows and the active set.
struct FactorWork
{
    const double* G;
    const double* w;
    const double* zColumns;
    double* coupling;
    int* activePorts;
    int* activeSlot;

    FactorWork(const Circuit& circuit, Discretisation& record)
        : G(circuit.solverScratch().jacobian.data()), w(record.couplingScale.data()),
          zColumns(record.portFromPortTransposed.data()), coupling(record.jacobianWork.data()),
          activePorts(record.activePorts.data()), activeSlot(record.activeSlot.data())
    {
    }
};

template <int N>
bool factorSized(Circuit& circuit, Discretisation& record)
{
    auto& parts = CircuitParts::of(circuit);
    using columns::Pair;
    constexpr int pairs = N / 2;
    constexpr bool odd = (N & 1) != 0;
    // Plain locals rather than a structured binding: the lambdas below capture
    // them, which clang accepts for bindings only from C++20.
    const FactorWork work(circuit, record);
    const double* const G = work.G;
    const double* const w = work.w;
    const double* const zColumns = work.zColumns;
    double* const coupling = work.coupling;
    int* const activePorts = work.activePorts;
    int* const activeSlot = work.activeSlot;

    // Ports in index order are the devices' ports in device order; the blocks give
    // each port its device's rows.
    const std::int32_t* blockFirst = parts.topology.portBlockFirst.data();
    const std::uint8_t* blockSize = parts.topology.portBlockSize.data();
    const std::uint8_t* blockSlew = parts.topology.portBlockSlew.data();
    int k = 0;
    for (int j = 0; j < N; ++j)
    {
        const int b = blockSize[j];
        if (b == 0)
            continue;
        const int first = blockFirst[j];
        const bool slew = blockSlew[j] != 0;
        // A device has one to a few ports: its rows are visited by a switch on
        // the count (a loop of a run-time length this short costs more in its
        // own bookkeeping than in the work).
        const auto forEachRow = [first, b](auto&& visit) KESTRUM_ALWAYS_INLINE {
            switch (b)
            {
                case 1: visit(first); break;
                case 2:
                    visit(first);
                    visit(first + 1);
                    break;
                case 3:
                    visit(first);
                    visit(first + 1);
                    visit(first + 2);
                    break;
                default:
                    for (int l = first; l < first + b; ++l)
                        visit(l);
                    break;
            }
        };

        double estimate = 0;
        forEachRow([&](int l) KESTRUM_ALWAYS_INLINE {
            const double t = std::fabs(G[l * N + j]) * w[l];
            estimate = t > estimate ? t : estimate;
        });
        if (estimate <= negligible && !slew)
        {
            activeSlot[j] = -1;
            continue;
        }

        Pair acc[pairs > 0 ? pairs : 1];
        double tail = 0;
        bool any = false;
        forEachRow([&](int l) KESTRUM_ALWAYS_INLINE {
            const double g = G[l * N + j];
            if (g == 0.0)
                return;
            const double* z = zColumns + static_cast<long>(l) * N;
            const Pair gg = columns::broadcast(g);
            if (!any)
            {
#pragma GCC unroll 8
                for (int q = 0; q < pairs; ++q)
                    acc[q] = -columns::load(z + 2 * q) * gg;
                if constexpr (odd)
                    tail = -z[N - 1] * g;
                any = true;
            }
            else
            {
#pragma GCC unroll 8
                for (int q = 0; q < pairs; ++q)
                    acc[q] = acc[q] - columns::load(z + 2 * q) * gg;
                if constexpr (odd)
                    tail = tail - z[N - 1] * g;
            }
        });
        if (!any)
        {
#pragma GCC unroll 8
            for (int q = 0; q < pairs; ++q)
                acc[q] = Pair{0.0, 0.0};
            tail = 0.0;
        }

        double* row = coupling + static_cast<long>(j) * N;
#pragma GCC unroll 8
        for (int q = 0; q < pairs; ++q)
            columns::store(row + 2 * q, acc[q]);
        if constexpr (odd)
            row[N - 1] = tail;
        // The largest magnitude of the row, from the registers, per lane and then
        // across: a maximum that passes over NaNs is the same value in any order.
        Pair top = {0.0, 0.0};
#pragma GCC unroll 8
        for (int q = 0; q < pairs; ++q)
        {
            const Pair magnitude = {std::fabs(acc[q][0]), std::fabs(acc[q][1])};
            top = magnitude > top ? magnitude : top;
        }
        double largest = top[1] > top[0] ? top[1] : top[0];
        if constexpr (odd)
        {
            const double magnitude = std::fabs(tail);
            largest = magnitude > largest ? magnitude : largest;
        }

        if (largest > negligible || (slew && any))
            activePorts[k++] = j;
        else
            activeSlot[j] = -1;
    }
    return factorActive<N>(record, N, k);
}

} // namespace portJacobian

// Factors the Newton matrix at the circuit's present device Jacobian into the
// record. False on a zero pivot: the record's active set and factors are then
// overwritten and activeFactorised is left as it was, for the caller to clear.
template <int N>
bool factorJacobian(Circuit& circuit, Discretisation& record)
{
    auto& parts = CircuitParts::of(circuit);
    if constexpr (N > 0)
        return portJacobian::factorSized<N>(circuit, record);
    const int n = parts.topology.portCount;
    const auto [G, w, zColumns, coupling, activePorts, activeSlot] = portJacobian::FactorWork(circuit, record);

    int k = 0;
    for (const Device& device : parts.topology.devices)
    {
        const int b = device.portCount;
        if (b <= 0)
            continue;
        const int first = device.firstPort;
        const bool slew = device.model->kind == SlewLimiter;
        for (int j = first; j < first + b; ++j)
        {
            // b times this bounds every entry of column j of Z G.
            double estimate = 0;
            for (int l = first; l < first + b; ++l)
            {
                const double t = std::fabs(G[l * n + j]) * w[l];
                if (t > estimate)
                    estimate = t;
            }
            if (estimate <= portJacobian::negligible && !slew)
            {
                activeSlot[j] = -1;
                continue;
            }

            double* row = coupling + static_cast<long>(j) * n;
            bool any = false;
            for (int l = first; l < first + b; ++l)
            {
                const double g = G[l * n + j];
                if (g == 0.0)
                    continue;
                const double* z = zColumns + static_cast<long>(l) * n;
                if (!any)
                {
#pragma GCC unroll 16
                    for (int x = 0; x < n; ++x)
                        row[x] = -z[x] * g;
                    any = true;
                }
                else
                {
#pragma GCC unroll 16
                    for (int x = 0; x < n; ++x)
                        row[x] = row[x] - z[x] * g;
                }
            }
            if (!any)
            {
#pragma GCC unroll 16
                for (int x = 0; x < n; ++x)
                    row[x] = 0.0;
            }

            double largest = 0;
#pragma GCC unroll 16
            for (int x = 0; x < n; ++x)
            {
                const double magnitude = std::fabs(row[x]);
                if (magnitude > largest)
                    largest = magnitude;
            }
            if (largest > portJacobian::negligible || (slew && any))
                activePorts[k++] = j;
            else
                activeSlot[j] = -1;
        }
    }
    return portJacobian::factorActive<0>(record, n, k);
}

// rhs (the circuit's N port residuals) becomes the Newton step, with the
// factorisation the record holds.
template <int N>
void solveJacobian(Circuit& circuit, const Discretisation& record, double* rhs)
{
    auto& parts = CircuitParts::of(circuit);
    constexpr bool sized = N > 0;
    const int n = sized ? N : parts.topology.portCount;
    const int k = record.activeCount;
    if (k == 0)
        return;
    const double* s = record.activeJacobian.data();
    const int* pivots = record.activePivots.data();
    if constexpr (sized)
    {
        if (k == n)
        {
            luSolveGathered(s, N, pivots, rhs, rhs);
            return;
        }
    }

    // The dropped ports and their coupling coefficients, as the factorisation packed
    // them (portJacobian::packDroppedPorts).
    const int* activePorts = record.activePorts.data();
    double* y = parts.scratch.newtonDelta.data();
    if constexpr (sized)
    {
        luSolveGathered(s, k, pivots, rhs, y);
    }
    else
    {
        for (int m = 0; m < k; ++m)
            y[m] = rhs[activePorts[m]];
        luSolve(s, k, pivots, y);
    }
    const double* packed = s + static_cast<long>(k) * k;
    for (int t = k; t < n; ++t, packed += k)
    {
        const int r = activePorts[t];
        if (r < 0)
            break;
        double value = rhs[r];
        for (int m = 0; m < k; ++m)
            value = value - packed[m] * y[m];
        rhs[r] = value;
    }
    for (int m = 0; m < k; ++m)
        rhs[activePorts[m]] = y[m];
}

// The member for the circuit's port count, for callers outside the Newton kernels
// (the DC operating point goes through Circuit::solvePorts instead).
bool factorPortJacobian(Circuit& circuit, Discretisation& record);
void solvePortJacobian(Circuit& circuit, const Discretisation& record, double* rhs);

} // namespace vo808::circuit
